// libFuzzer target: any bytes, taken as a volume image on an in-memory
// drive, mounted, walked and recovered from, and as a disk image whose
// partition table is read and whose FAT partitions are walked alike. A crash, a leak, undefined
// behaviour or a walk that does not end is a fault in the volume code.
#include "tests/fuzz/VolumeWalk.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kestrine::fuzz::WalkDiskImage({data, size});
    return 0;
}
