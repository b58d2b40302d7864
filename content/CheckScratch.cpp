#include "content/CheckScratch.h"

#include <new>

namespace kestrine {

void* CheckScratch::Buffer(std::size_t index, std::size_t bytes)
{
    if (index >= buffers_.size())
        buffers_.resize(index + 1);
    Held& held = buffers_[index];
    if (held.bytes < bytes) {
        // Left uninitialised: the pages are only touched, and so only
        // faulted in, as a check reaches them.
        held.memory.reset();
        held.bytes = 0;
        const std::size_t units = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
        held.memory.reset(new (std::nothrow) std::max_align_t[units]);
        if (!held.memory)
            return nullptr;
        held.bytes = units * sizeof(std::max_align_t);
    }
    return held.memory.get();
}

} // namespace kestrine
