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

// Each line cut to its first `fields` tab-separated fields: the TSV's
// columns as a script written before later columns were added reads them.
// Text without tabs stays as it is.
inline std::string FirstTsvFields(const std::string& text, std::size_t fields = 8)
{
    std::string out;
    std::size_t field = 0;
    bool cut = false;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(c);
            field = 0;
            cut = false;
        } else if (c == '\t' && ++field == fields) {
            cut = true;
        } else if (!cut) {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace kestrine::test
