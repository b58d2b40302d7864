// kestrine-cli: the command-line program.
#include "cli/Cli.h"
#include "platform/output/InterruptCleanup.h"

#include <iostream>

int main(int argc, char** argv)
{
    // Only iostreams write here; unsynchronised they buffer as they should,
    // which matters when a listing prints hundreds of thousands of fields.
    std::ios::sync_with_stdio(false);
    // Ctrl-C during a recovery leaves no partial file behind.
    kestrine::InstallInterruptCleanup();
    std::vector<std::string> args(argv + 1, argv + argc);
    return kestrine::cli::RunCli(args, std::cout, std::cerr);
}
