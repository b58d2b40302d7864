// Memory that a check keeps from one check to the next. The fragment search
// checks one file many times over, each time with other clusters after a
// shared start, and a progressive JPEG's check holds the whole picture's
// coefficients (36 MB for 12 megapixels): fresh memory on every check
// costs more in the kernel's page faults than the decode itself. A scratch
// held by the search lends the same memory to each of its checks.
//
// A scratch serves one check at a time; its buffers hold whatever the last
// check left in them, and the check that borrows one clears what it uses.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace kestrine {

class CheckScratch {
public:
    // The `index`th buffer, at least `bytes` long and aligned for any type;
    // null when the memory cannot be had. Its contents are undefined.
    void* Buffer(std::size_t index, std::size_t bytes);

private:
    struct Held {
        std::unique_ptr<std::max_align_t[]> memory;
        std::size_t bytes = 0;
    };
    std::vector<Held> buffers_;
};

} // namespace kestrine
