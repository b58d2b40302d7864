// What the commands that write a deleted file's bytes (recover, recover
// --all, cat) share: how its recovery is planned, what is said of the
// sectors that could not be read, and the refusal of a size no volume
// holds.
#pragma once

#include "volume/FAT.h"
#include "volume/RecoveryPlan.h"
#include "volume/UnreadableSectors.h"

#include <ostream>
#include <string>

namespace kestrine::cli {

// What a command was told of planning a deleted file's recovery.
struct PlanningChoices {
    bool plain = false;           // the free-cluster walk alone, no fragment search
    unsigned searchSeconds = 120; // the outer limit on the fragment search's time for one file
    bool keepGoing = false;       // read past unreadable sectors, writing zeros for them
};

// How the recoveries of one command are planned: with the fragment search
// (and the volume's deleted entries, gathered once) unless --plain, and
// past unreadable sectors with --keep-going.
PlanOptions PlanningFor(const PlanningChoices& choices, DeletedClaims& claims);

// What a command that reads a file past unreadable sectors (recover, recover
// --all, and any other that writes a file's bytes with --keep-going) says
// of them on `err`, when there are any: "kestrine-cli: NAME: unreadable
// bytes 4096-8191, 12288-12799 (Input/output error)". True when it said so:
// the command then ends with kExitPartiallyDestroyed.
bool SayUnreadable(const std::string& name, const UnreadableBytes& unreadable, std::ostream& err);

// Refuses (exit 4) a file whose size is larger than the volume, before
// anything is read or written for it: "NAME: not written: its size is
// larger than the volume (...)".
void RefuseSizeBeyondVolume(const FAT& volume, const std::string& name, const EntryData& data);

} // namespace kestrine::cli
