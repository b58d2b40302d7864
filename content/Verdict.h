// What a check of a recovered file's content found. Recovery collects
// clusters by rule, not by knowledge: a file that was fragmented, or whose
// clusters were reused, comes back with the right size and wrong bytes.
// A check by the file's type (recognised from its content, not its name)
// tells the two apart where the type allows it.
#pragma once

#include <cstdint>
#include <string>

namespace kestrine {

enum class VerdictKind {
    Unchecked, // no check for this type, or the check could not finish
    Verified,  // a check for its type passed over the whole file
    Damaged,   // the check failed; DamagedAt says where
};

struct Verdict {
    VerdictKind Kind = VerdictKind::Unchecked;
    // The type the content was recognised as ("JPEG", "PNG", "GIF", "ZIP",
    // "PDF", "MP4", "MP3", "text"); empty when it was not recognised.
    std::string Type;
    // Damaged: the offset of the first byte the check could not accept. A
    // fragment that ends before it is most likely whole.
    std::uint64_t DamagedAt = 0;
    // A few words on why, for a person ("bad CRC in chunk IDAT", "gave up
    // after 10 s"); may be empty.
    std::string Reason;
    // Damaged only by what follows a whole file: the type's structure came
    // to its end (a JPEG's end marker after the whole picture, a PNG's
    // IEND) at DamagedAt, and the bytes after it are not this file's. A
    // carver takes such a file as DamagedAt bytes long.
    bool EndedWhole = false;

    bool IsVerified() const { return Kind == VerdictKind::Verified; }
};

// "verified (JPEG)", "damaged at byte 40960 (JPEG: bad Huffman code)",
// "unchecked", "unchecked (MP3: gave up after 10 s)".
std::string VerdictText(const Verdict& verdict);

// The verdict's word alone, for a column: "verified", "damaged", "unchecked".
const char* VerdictWord(VerdictKind kind);

Verdict Verified(std::string type);
Verdict DamagedAt(std::string type, std::uint64_t offset, std::string reason = {});
Verdict Unchecked(std::string type = {}, std::string reason = {});
// Damaged at `end` by bytes that follow the structure's end (EndedWhole).
Verdict DataAfterEnd(std::string type, std::uint64_t end, std::string reason);

} // namespace kestrine
