// kestrine-cli: the command line over the same volume code as the window.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kestrine::cli {

// Runs one command line (without the program name) and returns its exit
// code. Everything meant for the user goes to `out` and `err`.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace kestrine::cli
