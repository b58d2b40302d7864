// Advice to the kernel about our own memory. A recovery holds the whole
// file in one buffer of up to 4 GiB that is written once, front to back;
// touching it page by page in 4 KiB pages costs more than reading the data
// (each first touch is a page fault, and under a hypervisor a dearer one).
#pragma once

#include <cstddef>

namespace kestrine {

// Asks for transparent huge pages on the whole 2 MiB blocks inside
// [data, data + bytes). Only advice: where the kernel has no huge pages, or
// the range holds no whole block, nothing changes. The memory's content
// and use are unaffected.
void AdviseHugePages(void* data, std::size_t bytes);

} // namespace kestrine
