// The unnamed kind of StagedFile: see OutputFile.h.
#include "platform/output/OutputFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace kestrine {

namespace {

// The temporary folder: $TMPDIR when it names one absolutely, else /tmp.
std::string temporaryFolder()
{
    const char* named = std::getenv("TMPDIR");
    return named != nullptr && named[0] == '/' ? std::string(named) : std::string("/tmp");
}

} // namespace

StagedFile::StagedFile(Unnamed, const SaveGuard& guard) : guard_(guard)
{
    const std::string folder = temporaryFolder();
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        // Reached where O_TMPFILE fails, as on file systems without it. mkostemp fills in the X's
        // in place, and unlinking at once leaves the descriptor as the file's only hold.
        std::string named = folder + "/.kestrine-XXXXXX";
        fd_ = ::mkostemp(named.data(), O_CLOEXEC);
        if (fd_ >= 0)
            ::unlink(named.c_str());
    }
    if (fd_ < 0) {
        opened_ = {WriteOutcome::CannotOpen, std::strerror(errno), {}};
        return;
    }
    // Judged by descriptor, since the file has no name. On refusal, closing frees the file, and
    // fd_ goes back to -1 so that the closed number is not used again.
    if (const SaveVerdict verdict = guard_.CheckOpened(fd_, folder); !verdict.Allowed()) {
        opened_ = Refused(verdict);
        ::close(std::exchange(fd_, -1));
    }
}

} // namespace kestrine
