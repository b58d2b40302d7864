// Checking a recovered file by its type. The type comes from the content's
// first bytes (its magic), never from the name: a deleted entry's name
// survives when its data did not, and the other way round.
#pragma once

#include "content/ContentSource.h"
#include "content/Verdict.h"

#include <span>
#include <string>
#include <string_view>

namespace kestrine {

// The type the first bytes of a file announce ("JPEG", "PNG", "GIF", "ZIP",
// "PDF", "MP4", "MP3"), or "" when none does; text is told by CheckText
// itself, from more than the first bytes.
std::string RecogniseType(std::span<const std::uint8_t> head);

// The type `source` begins as, on the evidence each type needs: its magic,
// and for MP3 frames that go on as MP3 (BeginsAsMp3: two sync bits are found
// in random bytes one time in 2,048). "" for none: text is told by its
// check, from more than the first bytes.
std::string BeginsAs(ContentSource& source);

// The type a file's name extension suggests (case-insensitive: "jpg",
// "JPEG" → "JPEG"; "docx" → "ZIP"; "txt" → "text"), or "" for an extension
// no check knows. The extension is a hint for choosing among candidate
// clusters, never a verdict's type.
std::string TypeForExtension(std::string_view extension);

// Recognises the type and runs its check over the whole of `source`; a type
// without a check, or content no type claims, is Unchecked. Never reads
// past source.Size(); gives up (Unchecked) when `budget` runs out.
Verdict CheckContent(ContentSource& source, const CheckBudget& budget = {});

// The same check, weighed against the type the file's name says
// (`namedType`, TypeForExtension's; empty for none). Bytes that do not
// begin as the type a name with a check says are another file's: damaged
// at byte 0, "the name says JPEG; it does not begin as one". Two
// exceptions: a name that says text, which any bytes may be, and bytes
// whose own type's check passes (a file named for the wrong type), which
// keep that verdict.
Verdict CheckContent(ContentSource& source, const CheckBudget& budget, std::string_view namedType);

} // namespace kestrine
