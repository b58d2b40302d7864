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

} // namespace kestrine
