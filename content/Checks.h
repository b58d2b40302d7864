// The checks of each type, one file each. Every check reads `source` only
// below its Size(), stops when the budget expires (returning Unchecked with
// the type and "gave up after …"), and reports the first offset it could
// not accept as DamagedAt: for a file whose first fragment was recovered
// right and the rest wrong, that offset lies just past the first fragment,
// which is what the fragment search needs to know.
#pragma once

#include "content/ContentSource.h"
#include "content/Verdict.h"

#include <cstdint>
#include <optional>

namespace kestrine {

Verdict CheckJpeg(ContentSource& source, const CheckBudget& budget); // decoded to the end marker (libjpeg-turbo)
Verdict CheckPng(ContentSource& source, const CheckBudget& budget);  // every chunk's CRC, up to IEND
Verdict CheckGif(ContentSource& source, const CheckBudget& budget);  // blocks up to the trailer
Verdict CheckZip(ContentSource& source, const CheckBudget& budget);  // central directory, each member's CRC
Verdict CheckPdf(ContentSource& source, const CheckBudget& budget);  // xref offsets land on objects; %%EOF
Verdict CheckMp4(ContentSource& source, const CheckBudget& budget);  // the box tree covers the file
Verdict CheckMp3(ContentSource& source, const CheckBudget& budget);  // frame headers chained

// A PNG's chunks are checked one after another, each by its own CRC, so a
// check whose bytes are the same as an earlier check's up to the chunk
// whose CRC failed there can start at that chunk: CheckPngFrom reads only
// from `chunkStart` on and gives the verdict CheckPng would give over the
// whole source. `chunkStart` is PngResumePoint of the earlier verdict; a
// start within the signature checks from the beginning.
Verdict CheckPngFrom(ContentSource& source, const CheckBudget& budget, std::uint64_t chunkStart);

// Where a failed PNG check may be resumed: the start of the chunk whose CRC
// failed, every chunk before it (IHDR first) having passed; none for any
// other verdict.
std::optional<std::uint64_t> PngResumePoint(const Verdict& verdict);

// Whether `source` begins as MP3 on evidence random bytes rarely give: an
// ID3v2 tag, or three frame headers of one stream chained from byte 0 (or
// fewer that end the file exactly), or a free-format header.
bool BeginsAsMp3(ContentSource& source);

// Valid UTF-8, or a single-byte code page, with no NUL byte. Content that
// does not look like text at its start is not claimed: Unchecked, no type.
Verdict CheckText(ContentSource& source, const CheckBudget& budget);

} // namespace kestrine
