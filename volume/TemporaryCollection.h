// The window's way of recovering one file: its clusters are collected first
// into an unnamed temporary file (platform/output/OutputFile.h, StagedFile's
// unnamed kind), not into memory, so a file of any size needs no more than
// a staging buffer; then the user chooses where it goes, and it is copied
// there.
#pragma once

#include "platform/output/OutputFile.h"
#include "volume/Recovery.h"
#include "volume/RecoveryPlan.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace kestrine {

struct TemporaryCollection {
    // The collected bytes; null when no temporary file could be had.
    std::unique_ptr<StagedFile> file;
    // Stopped: cancelled, or the temporary file could not take more.
    Collection collected = Collection::Stopped;
    std::uint64_t size = 0; // the entry's size: the recovered file's length
    // The clusters collected and what a check of their bytes found: the
    // free-cluster walk's, or those the fragment search verified instead.
    RecoveryPlan plan;
    // Under planning.KeepGoing: the bytes collected as zeros because their
    // sectors could not be read; the plan's verdict is then at most "damaged".
    UnreadableBytes unreadable;
};

// Plans the deleted file's recovery (`planning`: the fragment search and the
// deleted entries it steps around) and collects the plan's clusters into a
// new temporary file. `cancel`,
// once set, stops the collection at the next cluster; `collectedBytes`
// counts the bytes taken so far. A failed read raises EDiskAccess (under
// planning.KeepGoing only one of the FAT or the directories). The
// temporary folder is judged by `guard` as any target is.
TemporaryCollection CollectToTemporaryFile(FAT& volume, const EntryData& data, const SaveGuard& guard,
                                           const PlanOptions& planning = {}, const std::atomic<bool>* cancel = nullptr,
                                           std::atomic<std::uint64_t>* collectedBytes = nullptr);

// Writes a whole or partially destroyed collection to `path`: its bytes,
// then zero bytes up to its size, with `times`, through a staged file beside
// the target that takes its name once complete (as RecoverIntoFile does).
// Under Replace::Allowed an existing file is replaced; under Replace::Never
// it is left alone. What `guard` refuses is not written.
WriteResult WriteTemporaryCollection(const TemporaryCollection& collection, const std::string& path, Replace replace,
                                     const SaveGuard& guard, const FileTimes& times = {});

} // namespace kestrine
