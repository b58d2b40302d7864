// Digital Forensics XML (DFXML) as fiwalk writes it, for the tools that
// read it: a <dfxml> document with <creator> and <source> metadata, then a
// <volume> holding one <fileobject> per file or directory entry, each with
// its name, size, allocation, times, the byte runs its data takes on the
// image and its hash digests. kestrine-cli ls --format dfxml and recover
// --all --report write through this one writer.
//
//   DfxmlWriter xml(out, {"card.img", "kestrine-cli ls --format dfxml card.img"});
//   xml.BeginVolume({0, 512, 2048, "fat16"});
//   xml.Write(fileObject);
//   xml.Finish();   // closes </volume> and </dfxml>
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrine::cli {

// Text made safe for XML 1.0 element content and attribute values: & < > "
// ' as entities, CR, LF and tab as character references (attribute values
// and CR would otherwise be normalised away by readers); a byte sequence
// that is not UTF-8, and the control characters XML 1.0 cannot hold even as
// references (below 0x20 other than tab, LF and CR; U+FFFE, U+FFFF), as
// U+FFFD.
std::string XmlEscape(std::string_view utf8);

// Where the listed volume is: what <source> and <creator> say.
struct DfxmlSource {
    std::string ImageFile;   // the image or device as the command was given it
    std::string CommandLine; // the command that wrote the document
};

// The <volume> the file objects belong to (fiwalk's fields of it).
struct DfxmlVolume {
    std::uint64_t Offset = 0; // bytes from the start of the image: the partition's start
    std::uint32_t BlockSize = 0;
    std::uint32_t ClusterSize = 0;
    std::string FileSystem; // "fat12", "fat16", "fat32" or "exfat"
};

// One run of bytes the file's data takes, in the file and on the volume and
// the image (img_offset = fs_offset + the volume's offset).
struct DfxmlByteRun {
    std::uint64_t FileOffset = 0;
    std::uint64_t FsOffset = 0;
    std::uint64_t ImgOffset = 0;
    std::uint64_t Length = 0;
};

// One <fileobject>. Empty texts and absent values are left out.
struct DfxmlFileObject {
    std::string Filename;              // the full path from the volume's root, UTF-8
    std::optional<std::uint64_t> Size; // <filesize>
    bool Allocated = true;             // <alloc> 1 for a live entry, 0 for a deleted one
    std::string Inode;                 // <inode>: the entry's address, "DIRCLUSTER:SLOT"
    char NameType = 'r';               // <name_type>: 'r' a file, 'd' a directory
    std::string Mtime;                 // ISO 8601 with the zone's offset
    std::string Crtime;
    std::string Atime;
    std::vector<DfxmlByteRun> ByteRuns;
    // <hashdigest type="md5">...: the kind as DFXML names it ("md5",
    // "sha1", "sha256") and the lower-case hex digest.
    std::vector<std::pair<std::string, std::string>> Hashes;
    // Further elements of the writer's own, written after the standard ones
    // as <name>text</name>; `name` must be an XML name (letters, digits,
    // '_', '-', '.', not starting with a digit), which Write checks.
    std::vector<std::pair<std::string, std::string>> Extra;
};

// Writes one DFXML document to `out`, element by element as the caller
// hands them on, so that a listing of any size needs no memory of it.
class DfxmlWriter {
public:
    // Writes the XML declaration, <dfxml>, <metadata>, <creator> and <source>.
    DfxmlWriter(std::ostream& out, const DfxmlSource& source);
    DfxmlWriter(const DfxmlWriter&) = delete;
    DfxmlWriter& operator=(const DfxmlWriter&) = delete;

    // Opens the <volume> the following file objects belong to. Optional: a
    // file object may stand directly under <dfxml>.
    void BeginVolume(const DfxmlVolume& volume);

    // One <fileobject>. Throws std::invalid_argument for an Extra name
    // that is no XML name.
    void Write(const DfxmlFileObject& file);

    // Closes the volume, if one is open, and the document. Nothing may be
    // written after it.
    void Finish();

private:
    std::ostream& out_;
    bool inVolume_ = false;
    bool finished_ = false;
};

} // namespace kestrine::cli
