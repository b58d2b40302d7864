#include "platform/output/InterruptCleanup.h"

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

// DeferInterrupts: whether a signal is kept rather than acted on, and the
// one kept. Lock-free atomics, safe to touch from the handler.
std::atomic<bool> deferring{false};
std::atomic<int> caught{0};

void removeAndRaise(int signal)
{
    for (Place& place : places)
        if (place.state.load() == kHolding)
            ::unlink(place.path);
    // End as the signal would have ended the program, so the caller (a
    // shell, a script) sees the same exit status.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

extern "C" void removeAndEnd(int signal)
{
    int none = 0;
    if (deferring.load() && caught.compare_exchange_strong(none, signal))
        return; // the work sees it at its next step
    removeAndRaise(signal);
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

DeferInterrupts::DeferInterrupts()
{
    caught.store(0);
    deferring.store(true);
}

DeferInterrupts::~DeferInterrupts() { deferring.store(false); }

int DeferInterrupts::Caught() { return caught.load(); }

void DeferInterrupts::EndAsCaught()
{
    if (const int signal = caught.load(); signal != 0) {
        // The handler's way, with the signals held off as they are while
        // it runs: the one raised is delivered once let through below.
        sigset_t held;
        sigemptyset(&held);
        for (int s : kSignals)
            sigaddset(&held, s);
        ::sigprocmask(SIG_BLOCK, &held, nullptr);
        removeAndRaise(signal);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr); // delivered here: the program ends
    }
}

} // namespace kestrine
