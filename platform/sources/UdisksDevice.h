// Reading a block device that this user may not open, through udisks2: the
// storage daemon on the system bus opens the device on the user's behalf,
// read-only, after polkit allowed it (asking for a password where the
// machine's policy says so), and passes back the descriptor. So Kestrine
// never needs to run as root.
#pragma once

#include "base/Expected.h"

#include <string>

namespace kestrine {

// Asks udisks2 for a read-only descriptor of the block device at
// `devicePath`. Returns the descriptor (O_CLOEXEC, owned by the caller), or
// the reason there is none: no system bus, no udisks2 on it, the device
// unknown to it, polkit's refusal, or a descriptor that is not the asked
// device opened read-only (whatever answers on the bus is checked, not
// trusted). Waits up to two minutes for the answer, time for a person to
// answer a password dialog; fails at once where there is no bus.
Expected<int, std::string> OpenThroughUdisks(const std::string& devicePath);

// Whether udisks2 answers on the system bus now: one question to the bus,
// whether the org.freedesktop.UDisks2 name has an owner.
bool UdisksReachable();

} // namespace kestrine
