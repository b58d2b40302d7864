/*
 * Builds the verdicts that the checks return and words them for people; the builders fill Verdict
 * by position, so they depend on its field order.
 */
#include "content/Verdict.h"

#include <utility>

namespace kestrine {

const char* VerdictWord(VerdictKind kind)
{
    switch (kind) {
    case VerdictKind::Verified: return "verified";
    case VerdictKind::Damaged: return "damaged";
    // Shares the return below, which also covers a value outside the enumerators.
    case VerdictKind::Unchecked: break;
    }
    return "unchecked";
}

std::string VerdictText(const Verdict& verdict)
{
    std::string text = VerdictWord(verdict.Kind);
    if (verdict.Kind == VerdictKind::Damaged)
        text += " at byte " + std::to_string(verdict.DamagedAt);
    // Type "ZIP" with reason "bad CRC-32 of a member" at 30 reads "damaged at byte 30 (ZIP: bad
    // CRC-32 of a member)"; with both empty, no brackets appear.
    if (!verdict.Type.empty() || !verdict.Reason.empty()) {
        text += " (";
        text += verdict.Type;
        if (!verdict.Type.empty() && !verdict.Reason.empty())
            text += ": ";
        text += verdict.Reason;
        text += ')';
    }
    return text;
}

Verdict Verified(std::string type) { return {VerdictKind::Verified, std::move(type), 0, {}, false}; }

Verdict DamagedAt(std::string type, std::uint64_t offset, std::string reason)
{
    return {VerdictKind::Damaged, std::move(type), offset, std::move(reason), false};
}

Verdict DataAfterEnd(std::string type, std::uint64_t end, std::string reason)
{
    Verdict verdict = DamagedAt(std::move(type), end, std::move(reason));
    // Kind stays Damaged, so VerdictText words this like other damage; only this flag tells them
    // apart.
    verdict.EndedWhole = true;
    return verdict;
}

Verdict Unchecked(std::string type, std::string reason)
{
    return {VerdictKind::Unchecked, std::move(type), 0, std::move(reason), false};
}

} // namespace kestrine
