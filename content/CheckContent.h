// Checking a recovered file by its type. The type comes from the content's
// first bytes (its magic), never from the name: a deleted entry's name
// survives when its data did not, and the other way round.
#pragma once

#include "content/ContentSource.h"
#include "content/Verdict.h"

#include <span>
#include <string>

namespace kestrine {

// The type the first bytes of a file announce ("JPEG", "PNG", "GIF", "ZIP",
// "PDF", "MP4", "MP3"), or "" when none does; text is told by CheckText
// itself, from more than the first bytes.
std::string RecogniseType(std::span<const std::uint8_t> head);

// The type a file's name extension suggests (case-insensitive: "jpg",
// "JPEG" → "JPEG"; "docx" → "ZIP"; "txt" → "text"), or "" for an extension
// no check knows. The extension is a hint for choosing among candidate
// clusters, never a verdict's type.
std::string TypeForExtension(std::string_view extension);

// Recognises the type and runs its check over the whole of `source`; a type
// without a check, or content no type claims, is Unchecked. Never reads
// past source.Size(); gives up (Unchecked) when `budget` runs out.
Verdict CheckContent(ContentSource& source, const CheckBudget& budget = {});

} // namespace kestrine
