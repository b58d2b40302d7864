// `kestrine-cli image`: a failing card (or any source) copied into a raw
// image with a ddrescue map, by the core's DiskImager (platform/imaging/DiskImager.h).
#pragma once

#include <ostream>
#include <string>

namespace kestrine::cli {

struct ImageOptions {
    std::string source;
    std::string image;
    std::string map;       // default: the image's name with ".map" added
    bool force = false;    // start an existing image afresh when it has no map
    bool progress = false; // an updating progress line on stderr (when it is a terminal)
};

int RunImage(const ImageOptions& options, std::ostream& out, std::ostream& err);

} // namespace kestrine::cli
