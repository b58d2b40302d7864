// What a recovery will write, decided before anything is written: the
// clusters of the free-cluster walk, the verdict of a check of their bytes
// by the file's type, and, when that check finds them damaged, the
// clusters a search for the file's fragments found instead. The writer
// then takes exactly the plan's runs.
#pragma once

#include "content/Verdict.h"
#include "volume/ClusterRuns.h"
#include "volume/DeletedClaims.h"
#include "volume/FragmentSearch.h"
#include "volume/Recovery.h"
#include "volume/UnreadableSectors.h"

#include <chrono>
#include <string>

namespace kestrine {

// How a fragment search ended.
enum class SearchOutcome {
    NotRun,   // the walk's bytes were not found damaged, or the search was not asked for
    Found,    // a sequence of clusters whose bytes the check verified
    NotFound, // every sequence within the bounds was tried; none verified
    GaveUp,   // the work bound (or the deadline, the outer limit) was reached first
    // Not run: the free clusters from the file's first on are fewer than
    // its size needs, so no sequence of them can hold it; the walk, which
    // took them all, stands.
    LargerThanFreeSpace,
    // Not run, or stopped, for unreadable sectors (PlanOptions::KeepGoing):
    // zero bytes where a sector could not be read are no evidence of what
    // the file held, so no sequence is judged over them.
    Unreadable,
};

struct PlanOptions {
    // Search for the fragments of a file whose walk gives damaged bytes;
    // false keeps the free-cluster walk alone (its verdict is still had).
    bool Search = true;
    // The volume's deleted entries, shared by every file of one command;
    // null: the search goes without them.
    DeletedClaims* Claims = nullptr;
    // How much work the search may do for one file (SearchBounds): the
    // clusters its walks step over, and the bytes its checks read, the
    // latter at most SearchBytesFor the file's size. These decide where a
    // search ends, the same on every machine.
    std::uint64_t SearchWork = kSearchSteps;
    std::uint64_t SearchBytes = kSearchBytesChecked;
    // The outer limit on one file's search, its checks included: only a
    // very slow machine or a failing disk reaches it before the work bound.
    std::chrono::milliseconds SearchBudget{120'000};
    // Read past unreadable sectors (UnreadableSectors.h): the check reads
    // them as zero bytes instead of failing, and the plan says which bytes
    // of the file they are. The recovery then writes them as zeros.
    bool KeepGoing = false;
};

struct RecoveryPlan {
    // Not empty: the file may not be written, and why (SizeRefusal: its size
    // is larger than the volume). Nothing was read for such a plan.
    std::string Refusal;
    ClusterRuns Runs;                // the clusters to write, in the file's order
    bool PartiallyDestroyed = false; // the runs hold fewer clusters than the size needs
    Verdict Checked;                 // of the bytes those runs give, cut at the size
    bool FromSearch = false;         // the runs are the search's, not the walk's
    // The runs step over where other deleted files sit (no check could
    // judge the walk, and a claim on its clusters stood): what it stepped
    // over, in words; empty otherwise.
    std::string SteppedOver;
    // The claims of other deleted entries on the runs' clusters that were
    // weighed and set aside, and why (DeletedClaims::Weigh); empty when none.
    std::string ClaimsSetAside;
    // GaveUp: at the deadline rather than at the work bound.
    bool SearchAtDeadline = false;
    SearchOutcome Search = SearchOutcome::NotRun;
    // Under KeepGoing: the bytes of the file the check could not read; the
    // verdict is then at most "damaged" (WithUnreadable).
    UnreadableBytes Unreadable;
    // exFAT: how the clusters were found when it is not the run the entry
    // names, free ("its FAT chain, left in place on deletion", ...); empty
    // otherwise, and always on FAT.
    std::string Found;
};

// Plans the recovery of the deleted file `data`: refuses at once a size
// larger than the volume (Refusal, nothing read); reads the FAT (on exFAT
// the bitmap: a contiguous file is its run, a fragmented one its stale
// chain where that holds, and neither is searched further), and the
// file's bytes for the check (and the search's candidates). A failed read
// raises EDiskAccess, except one of the file's data under KeepGoing: the
// file's clusters are then read past their unreadable sectors, and no
// fragment search is made for a file that has any (nor goes on past a
// candidate cluster that cannot be read).
//
// The check weighs the type the entry's name says (CheckContent), and with
// options.Claims the claims of other deleted entries on the clusters are
// weighed (DeletedClaims::Weigh): where one stands, the bytes from that
// cluster on are another file's, so the verdict is at most "damaged" there
// (and the search looks for the file's own clusters); a file no check can
// judge steps over where the other deleted files sit instead (SteppedOver).
// A file whose first cluster holds another file's bytes (by its name or a
// claim) is not searched: every sequence the search tries begins with it.
RecoveryPlan PlanRecovery(FAT& volume, const EntryData& data, const PlanOptions& options = {});

// How the collection of a plan's runs ended, as the user is told: a plan
// that already knew the file to be partly another's (an exFAT run with
// clusters in use again, which is written whole) makes a whole collection
// partially destroyed.
Collection OutcomeOf(Collection collected, const RecoveryPlan& plan);

// "verified (PNG)", "verified (PNG), clusters 2-9,14-15 found by the
// fragment search", "damaged at byte 4096 (PNG: ...); the fragment search
// gave up at its work bound" (or "after 120 s", at its deadline), "... ; the fragment search found no sequence that
// verifies", "damaged at byte 4096 (PNG: unreadable sectors); no fragment
// search over unreadable sectors", "...; no fragment search: its size is
// larger than the free space from its first cluster on"; a refused plan's
// refusal ("its size is larger than the volume (...)"). Claims set aside
// and clusters stepped over follow: "verified (text); cluster 14 also began
// the older deleted file ?AP.TMP".
std::string PlanText(const RecoveryPlan& plan, const PlanOptions& options = {});

} // namespace kestrine
