// kestrine-cli: the command-line program.
#include "app/cli/Cli.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return kestrine::cli::RunCli(args, std::cout, std::cerr);
}
