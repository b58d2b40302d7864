#pragma once

#include "volume/FAT.h"

#include <ostream>

namespace kestrine::cli {

// `kestrine-cli info`: the geometry of a mounted volume, one `name: value`
// line each.
void PrintVolumeInfo(const FAT& volume, std::ostream& out);

} // namespace kestrine::cli
