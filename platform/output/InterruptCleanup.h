// Files to remove should the program be stopped by a signal: the partial
// recovered files that are being written under hidden names would
// otherwise stay behind, taking room and looking like lost data.
#pragma once

#include <string>

namespace kestrine {

// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove every file
// still registered, then end the program as the signal would have. Called
// once by a program; until then registering does nothing visible.
void InstallInterruptCleanup();

// Registers `path` for removal; returns a ticket for ForgetOnInterrupt, or
// -1 when no place is left (a handful of files are written at a time) or
// the path is too long to keep.
int RemoveOnInterrupt(const std::string& path);

// The file was placed or removed: it is no longer the handler's to remove.
void ForgetOnInterrupt(int ticket);

// While one lives, the first SIGINT, SIGTERM or SIGHUP does not end the
// program: it is kept, for long work (an imaging) to see at its next step,
// stop there and save what it must (its map) before the program ends as the
// signal would have (EndAsCaught). A second signal ends the program at
// once, as without it: a read that hangs on a dying card can still be left.
// Only with InstallInterruptCleanup's handlers; one at a time.
class DeferInterrupts {
public:
    DeferInterrupts();
    ~DeferInterrupts();
    DeferInterrupts(const DeferInterrupts&) = delete;
    DeferInterrupts& operator=(const DeferInterrupts&) = delete;

    // The signal kept since this began; 0 for none.
    static int Caught();
    // Ends the program as the signal kept would have, the registered files
    // removed first. Returns only when no signal was kept.
    static void EndAsCaught();
};

} // namespace kestrine
