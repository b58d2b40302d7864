/*
 * Turns a command's choices into plan options, and words what is said of unreadable bytes and of a
 * size that is refused.
 */
#include "cli/Recovering.h"

#include "cli/ExitCodes.h"
#include "cli/Source.h"
#include "volume/Messages.h"
#include "volume/Recovery.h"

#include <chrono>

namespace kestrine::cli {

PlanOptions PlanningFor(const PlanningChoices& choices, DeletedClaims& claims)
{
    PlanOptions planning;
    planning.Search = !choices.plain;
    planning.SearchBudget = std::chrono::seconds(choices.searchSeconds);
    // Only the address is kept, so `claims` must outlive every use of the returned options.
    planning.Claims = &claims;
    planning.KeepGoing = choices.keepGoing;
    return planning;
}

bool SayUnreadable(const std::string& name, const UnreadableBytes& unreadable, std::ostream& err)
{
    if (unreadable.Empty())
        return false;
    err << "kestrine-cli: " << name << ": unreadable " << UnreadableText(unreadable);
    if (!unreadable.Reason.empty())
        err << " (" << unreadable.Reason << ")";
    err << '\n';
    return true;
}

void RefuseSizeBeyondVolume(const FAT& volume, const std::string& name, const EntryData& data)
{
    // An empty text from SizeRefusal means the size is accepted; any other becomes the end of the
    // error message.
    if (const std::string refusal = SizeRefusal(volume, data.Size); !refusal.empty())
        throw CommandError{kExitNoSuchEntry, name + ": " + kNotWrittenMessage + ": " + refusal};
}

} // namespace kestrine::cli
