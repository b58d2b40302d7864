/*
 * Splits a worker's read into pieces and has each one carried out by a queued call on the owner's
 * thread. The worker marks a request in the shared state, sleeps on the condition variable and
 * wakes to a byte count, an exception or a cancellation. That state holds one request at a time,
 * so the pieces go one after another.
 */
#include "window/ForwardedSource.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>

namespace kestrine {

// size_ must come from file_, since `file` has been moved from; file_ is declared before size_ and
// so is set first.
ForwardedSource::ForwardedSource(QObject* owner, std::shared_ptr<ContentSource> file)
    : owner_(owner), file_(std::move(file)), size_(file_->Size())
{
}

std::size_t ForwardedSource::Read(std::uint64_t offset, std::span<std::uint8_t> into)
{
    std::size_t done = 0;
    while (done < into.size()) {
        // A read of 150000 bytes goes as 65536, 65536 and 18928.
        const std::size_t piece = std::min(kPiece, into.size() - done);
        const std::size_t got = readPiece(offset + done, into.subspan(done, piece));
        done += got;
        if (got < piece)
            break; // the end of the file
    }
    return done;
}

std::size_t ForwardedSource::readPiece(std::uint64_t offset, std::span<std::uint8_t> into)
{
    std::unique_lock lock(shared_->mutex);
    if (shared_->cancelled)
        throw ReadCancelled();
    // Set before the call is posted, or the call could find nothing pending and leave the worker
    // waiting.
    shared_->pending = true;
    shared_->failure = nullptr;
    lock.unlock();
    // The worker waits below until this has run, so `into` outlives it;
    // once cancelled, it reads nothing.
    QMetaObject::invokeMethod(
        owner_,
        [shared = shared_, file = file_, offset, into] {
            std::unique_lock held(shared->mutex);
            if (shared->cancelled || !shared->pending)
                return;
            held.unlock();
            // Only this thread cancels, so no Cancel comes while it reads.
            std::size_t got = 0;
            std::exception_ptr failure;
            try {
                got = file->Read(offset, into);
            } catch (...) {
                failure = std::current_exception();
            }
            held.lock();
            shared->got = got;
            shared->failure = failure;
            shared->pending = false;
            shared->answered.notify_all();
        },
        Qt::QueuedConnection);
    lock.lock();
    // The condition also covers an answer that came before the wait began.
    shared_->answered.wait(lock, [this] { return shared_->cancelled || !shared_->pending; });
    if (shared_->cancelled)
        throw ReadCancelled();
    if (shared_->failure)
        std::rethrow_exception(shared_->failure);
    return shared_->got;
}

void ForwardedSource::Cancel()
{
    const std::lock_guard lock(shared_->mutex);
    shared_->cancelled = true;
    shared_->answered.notify_all();
}

} // namespace kestrine
