// Finding the entry a command's PATH names: its directory is walked from
// the root, and its name matches an entry's short or long name (a deleted
// one's lost first letter given as '?' or as any letter). When several
// match, --cluster's first cluster tells them apart.
#pragma once

#include "volume/EntryRow.h"
#include "volume/FAT.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrine::cli {

// Which entries PATH may name: deleted ones only (recover), or live and
// deleted with a live one of that name first (cat).
enum class NamedKinds { DeletedOnly, LiveFirst };

// The one entry PATH names. Throws CommandError: exit 1 when PATH names no
// file (empty, or ending in a separator), 4 when no entry matches or
// several do that `cluster` does not tell apart (they are listed).
EntryRow EntryAtPath(FAT& volume, const std::string& path, std::optional<std::uint32_t> cluster, NamedKinds kinds);

} // namespace kestrine::cli
