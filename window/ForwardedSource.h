// The bytes of a file for a worker thread, read by the thread that owns
// the volume. A FAT volume is not safe to share between threads: it holds
// one disk service, its read-ahead and its caches. So a worker that checks
// or previews a file never touches it: each Read is handed, as a queued
// call, to the owner's thread (the window's), which reads there, between
// its other work, while the worker waits. Every read of the volume thus
// happens on one thread, in pieces small enough that the window never
// stalls on one.
//
// Cancel, on the owner's thread, ends the waiting at once: the worker's
// Read in progress, and every one after it, raises ReadCancelled, which
// passes through the checks as a failed read would.
#pragma once

#include "content/ContentSource.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

class QObject;

namespace kestrine {

struct ReadCancelled : std::runtime_error {
    ReadCancelled() : std::runtime_error("the read was cancelled") {}
};

class ForwardedSource final : public ContentSource {
public:
    // `file` is read on `owner`'s thread only, and `owner` must outlive
    // every Read; Cancel before letting either go.
    ForwardedSource(QObject* owner, std::shared_ptr<ContentSource> file);

    std::uint64_t Size() const override { return size_; }
    // On the worker's thread.
    std::size_t Read(std::uint64_t offset, std::span<std::uint8_t> into) override;
    // On the owner's thread.
    void Cancel();

    // The most bytes read in one piece on the owner's thread.
    static constexpr std::size_t kPiece = 64 * 1024;

private:
    // The state the two threads share, kept alive by each queued call.
    struct Shared {
        std::mutex mutex;
        std::condition_variable answered;
        bool cancelled = false;
        bool pending = false; // a read is asked for and not yet done
        std::size_t got = 0;
        std::exception_ptr failure;
    };

    std::size_t readPiece(std::uint64_t offset, std::span<std::uint8_t> into);

    QObject* owner_;
    std::shared_ptr<ContentSource> file_;
    std::uint64_t size_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

} // namespace kestrine
