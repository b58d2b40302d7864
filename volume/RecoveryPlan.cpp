#include "volume/RecoveryPlan.h"

#include "content/CheckContent.h"
#include "volume/FragmentSearch.h"
#include "volume/Messages.h"
#include "volume/Recovery.h"

namespace kestrine {

namespace {

// Weighs the claims of other deleted entries on the plan's runs; where one
// stands, the runs from there on are another file's bytes.
void weighClaims(FAT& volume, const EntryData& data, const PlanOptions& options, RecoveryPlan& plan)
{
    const WeighedClaims weighed = options.Claims->Weigh(plan.Runs, data.Size, data, plan.Checked);
    plan.ClaimsSetAside = weighed.SetAside;
    if (!weighed.OthersFrom)
        return;
    const std::uint64_t from = *weighed.OthersFrom * volume.BytesPerCluster();
    // No check can tell this file's clusters from another's: step over
    // where every other deleted file sits, each as if written in one piece.
    if (plan.Checked.Kind == VerdictKind::Unchecked && from > 0 && options.Search && plan.Unreadable.Empty()) {
        const WalkedRuns around = FreeClusterRunsAround(volume, data, options.Claims->OtherExtents(data));
        plan.SteppedOver = "the walk stepped over the other deleted files' clusters (" + weighed.Stands + ")";
        plan.Runs = around.Runs;
        plan.PartiallyDestroyed = around.PartiallyDestroyed;
        ClusterRunsSource source(volume, plan.Runs, data.Size);
        plan.Checked = CheckContent(source, {}, data.NamedType);
        plan.ClaimsSetAside.clear();
        return;
    }
    // From the first byte on, what the check recognised is the other file.
    if (plan.Checked.Kind != VerdictKind::Damaged || plan.Checked.DamagedAt > from)
        plan.Checked = DamagedAt(from == 0 ? std::string() : plan.Checked.Type, from, weighed.Stands);
}

} // namespace

RecoveryPlan PlanRecovery(FAT& volume, const EntryData& data, const PlanOptions& options)
{
    volume.RequireMounted();
    const ReadAheadScope operation(volume);
    RecoveryPlan plan;
    plan.Refusal = SizeRefusal(volume, data.Size);
    if (!plan.Refusal.empty()) {
        plan.PartiallyDestroyed = true;
        return plan;
    }
    DeletedRuns deleted = volume.Format().DeletedFileRuns(volume, data);
    WalkedRuns walked = std::move(deleted.Walked);
    const bool layoutKnown = deleted.LayoutKnown; // the file system named the clusters
    plan.Found = std::move(deleted.Found);
    {
        ClusterRunsSource source(volume, walked.Runs, data.Size);
        if (options.KeepGoing)
            source.KeepGoing(&plan.Unreadable);
        plan.Checked = WithUnreadable(CheckContent(source, {}, data.NamedType), plan.Unreadable);
    }
    plan.Runs = std::move(walked.Runs);
    plan.PartiallyDestroyed = walked.PartiallyDestroyed;
    if (options.Claims != nullptr && !layoutKnown)
        weighClaims(volume, data, options, plan);
    // A first cluster that holds another file's bytes (the name or a claim
    // says so: no type is left to the verdict) cannot be mended: every
    // sequence the search tries begins with it. A check's own failure at
    // byte 0 can be a member or chunk there whose end lies further on.
    const bool firstIsOthers = plan.Checked.DamagedAt == 0 && plan.Checked.Type.empty();
    if (!options.Search || layoutKnown || plan.Checked.Kind != VerdictKind::Damaged || firstIsOthers)
        return plan;
    if (!plan.Unreadable.Empty()) {
        plan.Search = SearchOutcome::Unreadable;
        return plan;
    }
    // The walk took every free cluster from the first on and ran out: every
    // sequence the search could try would run out too.
    if (plan.PartiallyDestroyed) {
        plan.Search = SearchOutcome::LargerThanFreeSpace;
        return plan;
    }

    FragmentSearchResult found;
    try {
        found = SearchFragments(volume, data, plan.Runs, plan.Checked, options.Claims,
                                {std::chrono::steady_clock::now() + options.SearchBudget, options.SearchWork,
                                 SearchBytesFor(data.Size, options.SearchBytes)});
    } catch (const EDiskAccess&) {
        // A candidate cluster that cannot be read ends the search; the
        // walk's clusters stand, read past their own unreadable sectors.
        if (!options.KeepGoing)
            throw;
        plan.Search = SearchOutcome::Unreadable;
        return plan;
    }
    switch (found.Ended) {
    case FragmentSearchResult::Outcome::Found:
        plan.Runs = found.Runs;
        plan.Checked = found.Checked;
        plan.FromSearch = true;
        plan.SteppedOver.clear();
        plan.ClaimsSetAside = found.SetAside;
        plan.PartiallyDestroyed = ClusterTotal(plan.Runs) < ClustersNeeded(data.Size, volume.BytesPerCluster());
        plan.Search = SearchOutcome::Found;
        break;
    case FragmentSearchResult::Outcome::NotFound: plan.Search = SearchOutcome::NotFound; break;
    case FragmentSearchResult::Outcome::GaveUp:
        plan.Search = SearchOutcome::GaveUp;
        plan.SearchAtDeadline = found.AtDeadline;
        break;
    }
    return plan;
}

Collection OutcomeOf(Collection collected, const RecoveryPlan& plan)
{
    return collected == Collection::Whole && plan.PartiallyDestroyed ? Collection::PartiallyDestroyed : collected;
}

std::string PlanText(const RecoveryPlan& plan, const PlanOptions& options)
{
    if (!plan.Refusal.empty())
        return plan.Refusal;
    std::string text = VerdictText(plan.Checked);
    if (!plan.Found.empty())
        text += "; " + plan.Found;
    if (plan.Search == SearchOutcome::Found)
        text += ", clusters " + RunsText(plan.Runs) + " found by the fragment search";
    if (!plan.SteppedOver.empty())
        text += "; " + plan.SteppedOver;
    if (!plan.ClaimsSetAside.empty())
        text += "; " + plan.ClaimsSetAside;
    switch (plan.Search) {
    case SearchOutcome::NotRun:
    case SearchOutcome::Found: break;
    case SearchOutcome::NotFound: text += "; the fragment search found no sequence that verifies"; break;
    case SearchOutcome::Unreadable: text += "; no fragment search over unreadable sectors"; break;
    case SearchOutcome::LargerThanFreeSpace:
        text += std::string("; no fragment search: ") + kSizeLargerThanFreeSpace + " from its first cluster on";
        break;
    case SearchOutcome::GaveUp: {
        if (!plan.SearchAtDeadline) {
            text += "; the fragment search gave up at its work bound";
            break;
        }
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options.SearchBudget).count();
        text += "; the fragment search gave up after " + std::to_string(seconds) + " s";
        break;
    }
    }
    return text;
}

} // namespace kestrine
