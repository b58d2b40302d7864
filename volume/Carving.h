// Files with no entry at all: carving. A file whose entry is gone (its
// folder's cluster written over, the card formatted and its old root
// rewritten) still has its bytes where they were, and a file's first bytes
// say its type for most of what cards hold: photos, archives and their
// documents, PDFs, videos. FAT drivers begin every file at a cluster's
// start, so a file is looked for only there.
//
// A carved file begins at a free cluster whose first bytes are a checked
// type's signature; it takes the free clusters from there
// on, as a deleted file does, and ends where its type's structure ends:
// - JPEG, PNG, GIF: where the check finds the structure ended whole (the
//   end marker after the whole picture, IEND, the trailer) with other
//   bytes after it;
// - ZIP and its documents: an end of central directory record, with its
//   comment;
// - PDF: an %%EOF with its end of line, the last one whose file verifies;
// - MP4, MOV, 3GP: the end of the top-level box tree.
// Only a file whose check verifies over exactly those bytes is kept: a
// signature is a few bytes, which other data holds now and then. A picture
// (JPEG, PNG, GIF) whose check fails part-way was written in pieces around
// another file: the fragment search (volume/FragmentSearch.h) finds its
// next pieces as for a deleted file, with its end where the structure ends.
//
// A file's clusters end at the next cluster where another signature or a
// found entry (live, deleted, or in a lost folder) begins: that cluster is
// another file's start. A file carved where a found entry of its size
// begins is that entry's, listed already; where one of another size
// begins, that entry is an older file written over (its own bytes are
// gone), and the carved file is kept. A found entry whose name says a type
// the carver knows while its first cluster does not begin as one was
// written over too: its cluster is no other file's start, and may be the
// next piece of a file carved.
#pragma once

#include "content/Verdict.h"
#include "volume/ClusterRuns.h"
#include "volume/DataAreaPass.h"
#include "volume/FAT.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrine {

// An entry the walks from the root and into the lost folders found.
struct FoundEntry {
    std::uint32_t FirstCluster = 0;
    std::uint64_t Size = 0;
    std::string NamedType{}; // EntryData::NamedType
    auto operator<=>(const FoundEntry&) const = default;
};

struct CarvedFile {
    std::uint32_t Cluster = 0; // its first cluster
    std::uint64_t Size = 0;    // where its structure ends
    std::string Type;          // "JPEG", "PNG", "GIF", "ZIP", "PDF", "MP4"
    Verdict Checked;           // Verified
    // Its clusters, as far as its size needs: free clusters from its first
    // on, or the pieces the fragment search found.
    ClusterRuns Runs;
};

// The type whose signature `head` (a cluster's first bytes) begins with,
// of the types a carver takes; "" for none. MP3 and text are not taken:
// two sync bits and readable bytes begin too much that is no file.
std::string CarvableType(std::span<const std::uint8_t> head);

// The name a carved file goes by: "f" and its first cluster in nine digits,
// and its type's extension ("f000012345.jpg").
std::string CarvedName(const CarvedFile& file);

// Carves at each of `starts` (lowest first) that no file carved before
// holds, beside the entries found (`found`, sorted): the files whose check
// verified and that no found entry names, lowest first. A failed read
// raises EDiskAccess.
std::vector<CarvedFile> CarveFiles(FAT& volume, const std::vector<SignatureStart>& starts,
                                   const std::vector<FoundEntry>& found);

} // namespace kestrine
