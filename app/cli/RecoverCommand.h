// `kestrine-cli recover`: one deleted file, written to a new file.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace kestrine::cli {

struct RecoverOptions {
    std::string source;
    std::string path;   // the deleted file's directory path and name
    std::string output; // default: the offered name in the current directory
    bool force = false; // replace an existing output file
    std::optional<std::uint32_t> cluster; // picks one of several files of that name
};

int RunRecover(const RecoverOptions& options, std::ostream& out, std::ostream& err);

} // namespace kestrine::cli
