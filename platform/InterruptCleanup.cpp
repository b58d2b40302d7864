#include "platform/InterruptCleanup.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace kestrine {

namespace {

// Each place is free, being filled, or holds a path the handler may remove.
// The handler only reads places that hold a path, and unlink is safe to
// call from a signal handler.
enum State : int { kFree, kFilling, kHolding };

struct Place {
    std::atomic<int> state{kFree};
    char path[4096];
};

constexpr int kPlaces = 16;
Place places[kPlaces];

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeAndEnd(int signal)
{
    for (Place& place : places)
        if (place.state.load() == kHolding)
            ::unlink(place.path);
    // End as the signal would have ended the program, so the caller (a
    // shell, a script) sees the same exit status.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void InstallInterruptCleanup()
{
    struct sigaction action {};
    action.sa_handler = removeAndEnd;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

int RemoveOnInterrupt(const std::string& path)
{
    if (path.size() >= sizeof Place::path)
        return -1;
    for (int ticket = 0; ticket < kPlaces; ++ticket) {
        int expected = kFree;
        if (places[ticket].state.compare_exchange_strong(expected, kFilling)) {
            std::memcpy(places[ticket].path, path.c_str(), path.size() + 1);
            places[ticket].state.store(kHolding);
            return ticket;
        }
    }
    return -1;
}

void ForgetOnInterrupt(int ticket)
{
    if (ticket >= 0 && ticket < kPlaces)
        places[ticket].state.store(kFree);
}

} // namespace kestrine
