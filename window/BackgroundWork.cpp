#include "window/BackgroundWork.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>

namespace kestrine {

namespace {

// How long work is waited for without the event loop: what is done by
// then never redraws the window nor shows a dialog.
constexpr unsigned long kPatienceMs = 100;
// When the progress dialog comes up, from the start of the work.
constexpr int kDialogAfterMs = 500;
// How often the dialog's text follows the progress.
constexpr int kUpdateEveryMs = 100;

// While it lives, the user's input reaches only the progress dialog: every
// other widget is left alone, and the window cannot be closed.
class InputOnlyTo final : public QObject {
public:
    InputOnlyTo(QWidget* window, QWidget* dialog) : window_(window), dialog_(dialog) { qApp->installEventFilter(this); }
    ~InputOnlyTo() override { qApp->removeEventFilter(this); }
    InputOnlyTo(const InputOnlyTo&) = delete;
    InputOnlyTo& operator=(const InputOnlyTo&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::Drop:
        case QEvent::DragEnter:
        case QEvent::DragMove: break;
        case QEvent::Close:
            if (watched != window_)
                return false;
            break;
        default: return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        const bool toDialog =
            widget != nullptr && dialog_->isVisible() && (widget->window() == dialog_ || dialog_->isAncestorOf(widget));
        if (toDialog)
            return false;
        event->ignore();
        return true;
    }

private:
    QWidget* window_;
    QWidget* dialog_;
};

} // namespace

QString SizeText(std::uint64_t bytes) { return QLocale().formattedDataSize(static_cast<qint64>(bytes)); }

void RunOffGuiThread(QWidget* window, const WorkDialog& dialog, WorkProgress& progress,
                     const std::function<void()>& work)
{
    std::exception_ptr raised;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            work();
        } catch (...) {
            raised = std::current_exception();
        }
    }));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    if (!worker->wait(kPatienceMs)) {
        QProgressDialog shown(window);
        shown.setObjectName(QString::fromLatin1(dialog.name));
        shown.setWindowTitle(dialog.title);
        // Not modal: the input is kept from the window below instead, and a
        // modal progress dialog would handle events inside setValue.
        shown.setWindowModality(Qt::NonModal);
        shown.setAutoClose(false);
        shown.setAutoReset(false);
        // Shown when the timer below says so, never by itself.
        shown.setMinimumDuration(std::numeric_limits<int>::max());
        if (!dialog.cancellable)
            shown.setCancelButton(nullptr);
        QObject::connect(&shown, &QProgressDialog::canceled, &shown, [&progress] { progress.cancel = true; });
        const InputOnlyTo input(window, &shown);

        auto update = [&] {
            const std::uint64_t total = progress.bytes ? progress.bytes.load() : progress.total.load();
            const std::uint64_t done = progress.bytes ? progress.bytesDone.load() : progress.done.load();
            // Scaled to the range an int holds.
            const int scale = total > (1u << 30) ? 1 << 20 : 1;
            shown.setMaximum(static_cast<int>(total / static_cast<std::uint64_t>(scale)));
            shown.setValue(static_cast<int>(std::min(done, total) / static_cast<std::uint64_t>(scale)));
            shown.setLabelText(dialog.describe(progress));
        };
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, &shown, [&] {
            if (shown.isVisible())
                update();
        });
        ticks.start(kUpdateEveryMs);
        // While the dialog is up, the cursor says that work goes on in the
        // background, over the hourglass of the step that began it.
        bool busyCursor = false;
        QTimer::singleShot(kDialogAfterMs - static_cast<int>(kPatienceMs), &shown, [&] {
            if (!worker->isFinished()) {
                update();
                shown.show();
                QGuiApplication::setOverrideCursor(Qt::BusyCursor);
                busyCursor = true;
            }
        });
        if (!worker->isFinished())
            loop.exec();
        worker->wait();
        if (busyCursor)
            QGuiApplication::restoreOverrideCursor();
    }
    if (raised)
        std::rethrow_exception(raised);
}

} // namespace kestrine
