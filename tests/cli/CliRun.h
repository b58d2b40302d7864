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

// Recover's words as they were before verdicts were added to them: the
// verdict at the end of each line of --all (after two spaces) and in its
// summary (after "; "), and the line recover prints it on, left out. The
// tests of names, sizes and outcomes read these; the verdicts have tests
// of their own.
inline std::string WithoutVerdicts(const std::string& text)
{
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        bool verdictLine = false;
        for (const char* word : {"verified", "damaged at", "unchecked"}) {
            if (line.starts_with("kestrine-cli: ") && line.find(std::string(": ") + word, 12) != std::string::npos)
                verdictLine = true;
            if (const std::size_t at = line.find(std::string("  ") + word); at != std::string::npos)
                line.erase(at);
        }
        if (const std::size_t at = line.find("; ");
            at != std::string::npos && line.find(" verified, ", at) != std::string::npos)
            line.erase(at);
        if (!verdictLine)
            out += line + '\n';
    }
    return out;
}

} // namespace kestrine::test
