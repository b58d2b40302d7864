// Work that reads the drive, run on a worker thread so that the window is
// still drawn while it runs. The FAT volume is not thread-safe: while the
// worker has it, the window takes no input at all (no command can reach
// the volume), only the progress dialog does.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class QWidget;

namespace kestrine {

// What the worker tells of its progress, and the user's Cancel.
struct WorkProgress {
    std::atomic<std::uint64_t> done{0};  // files, or entries
    std::atomic<std::uint64_t> total{0}; // 0 while not known
    std::atomic<std::uint64_t> bytesDone{0};
    std::atomic<std::uint64_t> bytes{0}; // 0 while not known
    std::atomic<bool> cancel{false};
};

struct WorkDialog {
    const char* name; // the progress dialog's objectName
    QString title;    // its window title
    bool cancellable = true;
    // Its text, from the progress so far; read on the window's thread.
    std::function<QString(const WorkProgress&)> describe;
};

// Runs `work` on a worker thread and returns once it is done, raising here
// whatever it raised. Short work is simply waited for, as any other step of
// the window under its hourglass. Longer work lets the window repaint
// meanwhile; once it has run half a second, the progress dialog comes up,
// and its Cancel sets `progress.cancel` for the work to look at.
void RunOffGuiThread(QWidget* window, const WorkDialog& dialog, WorkProgress& progress,
                     const std::function<void()>& work);

// "12.5 MiB" and the like: a size for a person.
QString SizeText(std::uint64_t bytes);

} // namespace kestrine
