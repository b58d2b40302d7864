#include "platform/sources/UdisksDevice.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace kestrine {

namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kManager = "/org/freedesktop/UDisks2/Manager";
constexpr const char* kBlockDevices = "/org/freedesktop/UDisks2/block_devices/";

// Looking things up answers at once; opening may wait for a person to type
// a password into polkit's dialog.
constexpr std::uint64_t kLookupMicroseconds = 5'000'000;
constexpr std::uint64_t kOpenMicroseconds = 120'000'000;

struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

struct CallError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~CallError() { sd_bus_error_free(&error); }
    std::string Text(int result) const
    {
        if (error.message != nullptr && *error.message != '\0')
            return error.message;
        return error.name != nullptr ? error.name : std::strerror(-result);
    }
};

// A connection of its own for each question: nothing is kept between calls,
// and DBUS_SYSTEM_BUS_ADDRESS names another bus where it is set. Where no
// bus listens, the connect fails at once.
Expected<Bus, std::string> connectSystemBus()
{
    sd_bus* bus = nullptr;
    if (const int r = sd_bus_open_system(&bus); r < 0)
        return Unexpected(std::string("no system bus: ") + std::strerror(-r));
    sd_bus_set_method_call_timeout(bus, kLookupMicroseconds);
    return Bus(bus);
}

// udisks2 names a block device's object by its kernel name, each byte
// other than a letter or digit written as _ and two hex digits (dm-0 is
// dm_2d0).
std::string objectPathByName(const std::string& devicePath)
{
    std::error_code ec;
    const std::string name = std::filesystem::canonical(devicePath, ec).filename().string();
    std::string path = kBlockDevices;
    for (const unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            path += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789abcdef";
            path += '_';
            path += hex[c >> 4];
            path += hex[c & 15];
        }
    }
    return path;
}

// The udisks2 object of the device, asked of its Manager by the node's
// absolute path (udisks2 knows no relative one); a udisks2 too old to
// resolve devices is asked for the object its kernel name gives.
Expected<std::string, std::string> resolveObject(sd_bus* bus, const std::string& devicePath)
{
    std::error_code ec;
    const std::string node = std::filesystem::canonical(devicePath, ec).string();
    CallError call;
    sd_bus_message* raw = nullptr;
    const int r =
        sd_bus_call_method(bus, kService, kManager, "org.freedesktop.UDisks2.Manager", "ResolveDevice", &call.error,
                           &raw, "a{sv}a{sv}", 1, "path", "s", ec ? devicePath.c_str() : node.c_str(), 0);
    const Message reply(raw);
    if (r < 0) {
        if (sd_bus_error_has_name(&call.error, SD_BUS_ERROR_UNKNOWN_METHOD))
            return objectPathByName(devicePath);
        return Unexpected(call.Text(r));
    }
    const char* object = nullptr;
    if (sd_bus_message_enter_container(reply.get(), 'a', "o") < 0 ||
        sd_bus_message_read(reply.get(), "o", &object) <= 0 || object == nullptr)
        return Unexpected("it does not know " + devicePath);
    return std::string(object);
}

// Whatever answers on the bus is checked: the descriptor must be the very
// device asked for, and open for reading only.
Expected<void, std::string> checkTheDeviceIsReadOnly(int fd, const std::string& devicePath)
{
    struct stat got {
    }, asked{};
    if (::fstat(fd, &got) != 0 || !S_ISBLK(got.st_mode))
        return Unexpected(std::string("it passed something other than a block device"));
    if (::stat(devicePath.c_str(), &asked) != 0 || !S_ISBLK(asked.st_mode) || asked.st_rdev != got.st_rdev)
        return Unexpected("it passed another device than " + devicePath);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY)
        return Unexpected(std::string("it passed the device open for writing"));
    return {};
}

} // namespace

Expected<int, std::string> OpenThroughUdisks(const std::string& devicePath)
{
    const Expected<Bus, std::string> bus = connectSystemBus();
    if (!bus)
        return Unexpected(bus.error());
    const Expected<std::string, std::string> object = resolveObject(bus->get(), devicePath);
    if (!object)
        return Unexpected(object.error());

    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus->get(), &raw, kService, object->c_str(), "org.freedesktop.UDisks2.Block",
                                           "OpenDevice");
    const Message call(raw);
    if (r >= 0)
        r = sd_bus_message_append(call.get(), "sa{sv}", "r", 0);
    // polkit may ask the person for a password before udisks2 answers.
    if (r >= 0)
        r = sd_bus_message_set_allow_interactive_authorization(call.get(), 1);
    CallError failure;
    raw = nullptr;
    if (r >= 0)
        r = sd_bus_call(bus->get(), call.get(), kOpenMicroseconds, &failure.error, &raw);
    const Message reply(raw);
    int passed = -1;
    if (r >= 0)
        r = sd_bus_message_read(reply.get(), "h", &passed);
    if (r < 0 || passed < 0)
        return Unexpected(failure.Text(r < 0 ? r : -EBADMSG));
    // The descriptor belongs to the reply: keep a copy of our own.
    const int fd = ::fcntl(passed, F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
        return Unexpected(std::string(std::strerror(errno)));
    if (Expected<void, std::string> checked = checkTheDeviceIsReadOnly(fd, devicePath); !checked) {
        ::close(fd);
        return Unexpected(std::move(checked).error());
    }
    return fd;
}

bool UdisksReachable()
{
    const Expected<Bus, std::string> bus = connectSystemBus();
    if (!bus)
        return false;
    CallError call;
    sd_bus_message* raw = nullptr;
    const int r = sd_bus_call_method(bus->get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "NameHasOwner", &call.error, &raw, "s", kService);
    const Message reply(raw);
    int owned = 0;
    return r >= 0 && sd_bus_message_read(reply.get(), "b", &owned) > 0 && owned != 0;
}

} // namespace kestrine
