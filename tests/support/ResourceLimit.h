// A resource limit for as long as the object lives: how the tests make a
// write fail part way (RLIMIT_FSIZE, as a full disk would) or an allocation
// fail (RLIMIT_AS). A file-size limit also ignores SIGXFSZ, so that the
// write fails with EFBIG instead of ending the process.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace kestrine::test {

class ResourceLimit {
public:
    ResourceLimit(int resource, rlim_t value) : resource_(resource)
    {
        if (resource_ == RLIMIT_FSIZE)
            oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(resource_, &old_);
        struct rlimit limit = old_;
        limit.rlim_cur = value;
        ::setrlimit(resource_, &limit);
    }
    ~ResourceLimit()
    {
        ::setrlimit(resource_, &old_);
        if (resource_ == RLIMIT_FSIZE)
            std::signal(SIGXFSZ, oldHandler_);
    }
    ResourceLimit(const ResourceLimit&) = delete;
    ResourceLimit& operator=(const ResourceLimit&) = delete;

private:
    int resource_;
    struct rlimit old_ {};
    void (*oldHandler_)(int) = SIG_DFL;
};

} // namespace kestrine::test
