// A file that records are added to as a long run goes (the report of
// `recover --all`): made new, never replacing a file that is there, judged
// by the save guard as opened, and each record handed to the system at once,
// so that a run that is stopped leaves a file of what it did.
#pragma once

#include "platform/output/OutputFile.h"

#include <string>
#include <string_view>

namespace kestrine {

class RecordFile {
public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Creates `path` exclusively. AlreadyExists for a name taken (a link
    // too, dangling or not), CannotOpen with the system's words, or the
    // guard's refusal, in which case the file made is removed again.
    WriteResult Create(const std::string& path, const SaveGuard& guard);

    // Writes the text whole; false on failure, with the system's words in
    // Error().
    bool Write(std::string_view text);
    const std::string& Error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

} // namespace kestrine
