/*
 * Starts and stops the child processes behind a private D-Bus system bus, and runs programs as an
 * unprivileged user. The PrivateSystemBus constructor has to finish before StartUdisks, since it
 * sets the bus address that the mock inherits. Both launch their child with start and poll it with
 * waitUntil; the destructor ends the children before it restores the environment. RunAsNobody
 * launches through start as well, so its program sees the private bus while one lives. Owning
 * udisks2's name and switching to nobody need root.
 */
#include "tests/support/SystemBus.h"

#include "platform/sources/UdisksDevice.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace kestrine::test {

namespace {

// Debian's python3, the one python3-dbusmock installs into.
constexpr const char* kPython = "/usr/bin/python3";

// Starts argv with its stdout and stderr into the named files.
pid_t start(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    // The pointers reach into argv's strings, which outlive the call; the list must end with a
    // null pointer.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns the error number instead of setting errno, and looks a bare program
    // name up in PATH.
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot run " + argv[0]);
    return pid;
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void stop(pid_t& pid)
{
    // A pid of -1 means no child; passed to kill, it would signal every process this one may.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    waitFor(pid);
    pid = -1;
}

// Waits for `ready` to hold; false when the child `pid` ends first. The
// child either gets ready or ends, however long a loaded machine takes: the
// wait is bounded by that, not by a clock.
bool waitUntil(pid_t pid, bool (*ready)(const fs::path&), const fs::path& at)
{
    for (;;) {
        if (ready(at))
            return true;
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child still runs.
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// A system bus as the machine's is configured, less what needs a machine:
// it runs as whoever started it, listens in the test's folder, and lets
// every user call udisks2.
std::string systemLikeConfig(const fs::path& socket)
{
    // In a policy the last rule that matches wins, so the broad denials stand before their
    // exceptions; the root policy applies after the default one and lets root alone own udisks2's
    // name.
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)" +
           socket.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.UDisks2"/>
  </policy>
  <policy user="root">
    <allow own="org.freedesktop.UDisks2"/>
  </policy>
</busconfig>
)";
}

std::string jsonString(const std::string& s)
{
    // Escapes quotes and backslashes only, so s must hold no control characters.
    std::string quoted = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

} // namespace

std::string PrivateSystemBusUnavailable()
{
    const std::pair<std::vector<std::string>, const char*> needed[] = {
        {{"dbus-daemon", "--version"}, "dbus-daemon is not installed"},
        {{kPython, "-c", "import dbusmock"}, "python3-dbusmock is not installed"},
        {{"setpriv", "--version"}, "setpriv is not installed"},
    };
    for (const auto& [argv, why] : needed) {
        try {
            RunTool(argv);
        } catch (const std::exception&) {
            return std::string(why) + " (scripts/install-deps installs it)";
        }
    }
    return {};
}

PrivateSystemBus::PrivateSystemBus()
{
    // The socket's folder is open to the unprivileged user the tests run as.
    fs::permissions(dir_.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    const fs::path config = dir_.Path() / "system.conf", socket = dir_.Path() / "system_bus_socket";
    // The temporary stream closes at the end of the statement, so the daemon finds the file
    // complete.
    std::ofstream(config) << systemLikeConfig(socket);
    // --nofork keeps the daemon under the pid we hold; --print-address=1 writes to its stdout,
    // here the address file, whose first bytes tell waitUntil that the bus is up.
    daemon_ = start({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"},
                    dir_.Path() / "address", dir_.Path() / "daemon.log");
    if (!waitUntil(
            daemon_, [](const fs::path& at) { return !ReadWholeFile(at).empty(); }, dir_.Path() / "address")) {
        stop(daemon_);
        throw std::runtime_error("dbus-daemon did not start: " + ReadWholeFile(dir_.Path() / "daemon.log"));
    }
    const std::string address = "unix:path=" + socket.string();
    // getenv's text may not outlast setenv, so it is copied; the flag tells an unset variable from
    // an empty one.
    if (const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
        hadAddress_ = true;
        previousAddress_ = previous;
    }
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
}

PrivateSystemBus::~PrivateSystemBus()
{
    // The mock goes first, while its bus still runs.
    stop(udisks_);
    stop(daemon_);
    if (hadAddress_)
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", previousAddress_.c_str(), 1);
    else
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

void PrivateSystemBus::StartUdisks(const std::string& device, const Answer& answer)
{
    const std::string parameters = "{\"device\": " + jsonString(device) + ", \"opens\": " + jsonString(answer.opens) +
                                   ", \"mode\": " + (answer.readWrite ? "\"read-write\"" : "\"read-only\"") + "}";
    const fs::path log = dir_.Path() / "udisks.log";
    // Once per object: udisks_ holds a single pid, the one the destructor stops.
    udisks_ = start({kPython, "-m", "dbusmock", "--template", KESTRINE_SOURCE_DIR "/tests/support/udisks2_mock.py",
                     "-p", parameters},
                    log, log);
    if (!waitUntil(udisks_, [](const fs::path&) { return UdisksReachable(); }, {})) {
        stop(udisks_);
        throw std::runtime_error("the udisks2 mock did not come up: " + ReadWholeFile(log));
    }
}

// loop_ is declared before mode_, so it is ready when the node's mode is read.
UnreadableLoopDevice::UnreadableLoopDevice(const fs::path& image)
    : loop_(image), mode_(fs::status(loop_.Path()).permissions())
{
    fs::permissions(loop_.Path(), fs::perms::owner_read | fs::perms::owner_write);
}

UnreadableLoopDevice::~UnreadableLoopDevice()
{
    // With an error code permissions does not throw on a failed change; an exception leaving a
    // destructor would end the process.
    std::error_code ec;
    fs::permissions(loop_.Path(), mode_, ec);
}

ProcessResult RunAsNobody(const std::vector<std::string>& argv)
{
    TempDir logs;
    // The -- ends setpriv's options, so that those in argv reach the program.
    std::vector<std::string> command = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
    command.insert(command.end(), argv.begin(), argv.end());
    ProcessResult result;
    // start opens the output files before setpriv drops root, so the program writes through
    // inherited descriptors to files it could not open itself.
    result.code = waitFor(start(command, logs.Path() / "out", logs.Path() / "err"));
    result.out = ReadWholeFile(logs.Path() / "out");
    result.err = ReadWholeFile(logs.Path() / "err");
    return result;
}

} // namespace kestrine::test
