// A private system bus for the tests that reach udisks2: a dbus-daemon of
// the test's own, configured as a system bus is (each user may connect, only
// root may own udisks2's name), with udisks2 mocked on it by
// python3-dbusmock (tests/support/udisks2_mock.py). While it lives,
// DBUS_SYSTEM_BUS_ADDRESS names it, for this process and the programs it
// starts; the machine's own system bus is never touched.
#pragma once

#include "tests/support/FatImage.h"
#include "tests/support/Mounts.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrine::test {

// Why this machine gives no private bus with udisks2 mocked on it, nor a
// way to run a program as an unprivileged user (dbus-daemon, Debian's
// python3 with dbusmock or setpriv missing); empty when it does.
std::string PrivateSystemBusUnavailable();

class PrivateSystemBus {
public:
    PrivateSystemBus();
    ~PrivateSystemBus();
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    // What OpenDevice answers: `opens` opened read-only or read-write, or,
    // with `opens` empty, polkit's refusal.
    struct Answer {
        std::string opens;
        bool readWrite = false;
    };
    // Puts udisks2 on the bus, knowing the block device `device`; returns
    // once its name is owned.
    void StartUdisks(const std::string& device, const Answer& answer);

private:
    TempDir dir_;
    pid_t daemon_ = -1;
    pid_t udisks_ = -1;
    std::string previousAddress_;
    bool hadAddress_ = false;
};

// A loop device over `image` whose node only root may read, as a disk's
// node is to a user outside the disk group. Its mode is given back after.
class UnreadableLoopDevice {
public:
    explicit UnreadableLoopDevice(const std::filesystem::path& image);
    ~UnreadableLoopDevice();
    UnreadableLoopDevice(const UnreadableLoopDevice&) = delete;
    UnreadableLoopDevice& operator=(const UnreadableLoopDevice&) = delete;
    const std::string& Path() const { return loop_.Path(); }

private:
    LoopDevice loop_;
    std::filesystem::perms mode_;
};

struct ProcessResult {
    int code = -1; // the exit code; -1 when it ended otherwise
    std::string out, err;
};

// Runs a program as nobody:nogroup with no supplementary groups (setpriv),
// in this process's environment.
ProcessResult RunAsNobody(const std::vector<std::string>& argv);

} // namespace kestrine::test
