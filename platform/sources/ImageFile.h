// Opening an image or a block device for reading, whatever form the image
// has: an Expert Witness image (E01/Ex01) is known by its content, whatever
// its name; a raw image cut into numbered pieces by the first piece's name
// (card.001 with card.002 beside it), as nothing inside the pieces tells;
// anything else is read as it is, a plain file or device.
#pragma once

#include "platform/sources/Backing.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrine {

enum class ImageForm {
    Plain,    // the file or device itself, a FileBacking
    Ewf,      // an Expert Witness image, through libewf
    SplitRaw, // numbered pieces of a raw image
};

struct OpenedImage {
    std::unique_ptr<Backing> backing; // null when it cannot be opened
    std::string error;                // then why: "Permission denied", "libewf: ..."
    ImageForm form = ImageForm::Plain;
    // The bytes an E01 or a split image holds; 0 for a plain file or
    // device, whose size its descriptor tells.
    std::uint64_t size = 0;
};

// Opens `path` read-only. What FileBacking::Open refuses (a directory, a
// FIFO...) is refused the same way, with its errno's text; an E01 that
// libewf refuses is refused with libewf's reason.
OpenedImage OpenImage(const std::string& path);

// The files that hold the image at `path`: the E01's or split image's
// segment files, or `path` alone. None of them may ever be written to.
std::vector<std::string> ImageFiles(const std::string& path);

} // namespace kestrine
