// Runs kestrine-cli in-process and keeps what it printed.
#pragma once

#include "cli/Cli.h"

#include <sstream>
#include <string>
#include <vector>

namespace kestrine::test {

struct CliRun {
    int code;
    std::string out, err;
};

inline CliRun RunCliCapture(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    const int code = cli::RunCli(args, out, err);
    return {code, out.str(), err.str()};
}

} // namespace kestrine::test
