// A folder that files are written into, held open by its descriptor and
// judged by the save guard as opened. Every folder, staging file and name
// below it is made relative to that descriptor (mkdirat, openat,
// renameat2), so what is written goes where the guard looked, even if the
// folder's path is renamed, or swapped for a link, in the meantime: no path
// is looked up twice.
#pragma once

#include "platform/output/OutputFile.h"
#include "platform/output/SaveGuard.h"

#include <string>
#include <utility>

namespace kestrine {

class GuardedFolder {
public:
    GuardedFolder() = default;
    ~GuardedFolder();
    GuardedFolder(GuardedFolder&& other) noexcept;
    GuardedFolder& operator=(GuardedFolder&& other) noexcept;
    GuardedFolder(const GuardedFolder&) = delete;
    GuardedFolder& operator=(const GuardedFolder&) = delete;

    // The folder the user named, following the links in its path as any
    // program would. A folder that does not exist is refused by the guard
    // as the nearest folder above it is, else CannotOpen.
    static GuardedFolder Open(const std::string& path, const SaveGuard& guard);
    // The folder `name` in this one, made first where missing. A link there
    // is not followed: a link below a folder the user named may lead
    // anywhere, the examined drive too.
    GuardedFolder Child(const std::string& name, const SaveGuard& guard) const;

    // Written when the folder is open and the guard allows writing into
    // it; else CannotOpen with the system's words, or the guard's refusal.
    const WriteResult& Opened() const { return opened_; }
    bool IsOpen() const { return opened_.outcome == WriteOutcome::Written; }
    int Descriptor() const { return fd_; }
    // Its path as it was reached, for messages.
    const std::string& Shown() const { return shown_; }
    // Whether Child made it.
    bool Made() const { return made_; }

private:
    GuardedFolder(int fd, std::string shown, const SaveGuard& guard);

    int fd_ = -1;
    WriteResult opened_{WriteOutcome::CannotOpen, {}, {}};
    std::string shown_;
    bool made_ = false;
};

// The folder part and the name of a target path: "a/b/c.txt" is "a/b" and
// "c.txt", "c.txt" is "." and "c.txt", "/c.txt" is "/" and "c.txt".
std::pair<std::string, std::string> SplitTarget(const std::string& path);

} // namespace kestrine
