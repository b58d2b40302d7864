#include "platform/sources/ImageFile.h"

#include "platform/sources/EwfBacking.h"
#include "platform/sources/SplitRawBacking.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace kestrine {

namespace {

bool isRegular(const FileBacking& file)
{
    struct stat st {};
    return ::fstat(file.Descriptor(), &st) == 0 && S_ISREG(st.st_mode);
}

OpenedImage refused(std::string error)
{
    OpenedImage image;
    image.error = std::move(error);
    return image;
}

// The pieces of a split image, each opened and measured now: a piece that
// cannot be opened refuses the whole image, named with its reason. Every
// piece but the last must hold as many bytes as the first, as a piece cut
// short or grown would shift every byte after it.
OpenedImage openSplit(std::unique_ptr<FileBacking> first, const std::vector<std::string>& paths)
{
    std::vector<SplitRawBacking::Segment> segments;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        int error = 0;
        std::unique_ptr<FileBacking> file = i == 0 ? std::move(first) : FileBacking::Open(paths[i], error);
        if (!file)
            return refused("its piece " + paths[i] + ": " + std::strerror(error != 0 ? error : EIO));
        struct stat st {};
        if (::fstat(file->Descriptor(), &st) != 0 || !S_ISREG(st.st_mode))
            return refused("its piece " + paths[i] + ": is not a regular file, so no piece of a split image");
        const auto length = static_cast<std::uint64_t>(st.st_size);
        if (i > 0 && i + 1 < paths.size() && length != segments.front().length)
            return refused("its piece " + paths[i] + " holds " + std::to_string(length) +
                           " bytes where every piece but the last holds the first's " +
                           std::to_string(segments.front().length));
        segments.push_back({std::move(file), length});
    }
    auto split = std::make_unique<SplitRawBacking>(std::move(segments));
    OpenedImage image;
    image.size = split->Size();
    image.form = ImageForm::SplitRaw;
    image.backing = std::move(split);
    return image;
}

} // namespace

OpenedImage OpenImage(const std::string& path)
{
    // Opened as a plain file first: what is no image file or block device
    // is refused here, before anything else reads it (a FIFO would block a
    // reader), and a device is always read as it is.
    int error = 0;
    std::unique_ptr<FileBacking> file = FileBacking::Open(path, error);
    if (!file)
        return refused(std::strerror(error != 0 ? error : EIO));
    if (!isRegular(*file)) {
        OpenedImage image;
        image.backing = std::move(file);
        return image;
    }
    if (EwfBacking::HasSignature(path)) {
        Expected<std::unique_ptr<EwfBacking>, std::string> ewf = EwfBacking::Open(path);
        if (!ewf)
            return refused(std::move(ewf).error());
        OpenedImage image;
        image.size = (*ewf)->Size();
        image.form = ImageForm::Ewf;
        image.backing = *std::move(ewf);
        return image;
    }
    const std::vector<std::string> pieces = SplitRawBacking::SegmentPaths(path);
    if (const std::string missing = SplitRawBacking::MissingPiece(path, pieces.size()); !missing.empty())
        return refused("its piece " + missing + " is missing (a piece numbered after it is there)");
    if (pieces.size() > 1)
        return openSplit(std::move(file), pieces);
    OpenedImage image;
    image.backing = std::move(file);
    return image;
}

std::vector<std::string> ImageFiles(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {path};
    if (EwfBacking::HasSignature(path))
        return EwfBacking::SegmentPaths(path);
    return SplitRawBacking::SegmentPaths(path);
}

} // namespace kestrine
