/*
 * Shows one deleted file at a time and does the slow part on a worker thread. Show works out the
 * clusters on the window's thread, then starts a worker that reads the head, has it described and
 * checks the whole content. The worker touches no widget: its results return as queued calls,
 * which count only while job_ is still the job they came from. cancel drops that job without
 * waiting for it, and workers_ keeps each thread until it can be joined.
 */
#include "window/PreviewPane.h"

#include "content/CheckContent.h"
#include "volume/ClusterRuns.h"
#include "volume/DiskAccess.h"
#include "volume/FAT.h"
#include "volume/Recovery.h"
#include "window/ForwardedSource.h"
#include "window/PreviewContent.h"

#include <QFontDatabase>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>

namespace kestrine {

namespace {

// How much of the file's start is shown: enough for most pictures' first
// screenful (and every small one), a page of text, a hex view.
constexpr std::size_t kHeadBytes = 64 * 1024;
// The picture's largest side, in on-screen pixels.
constexpr int kThumbnail = 256;

// The one place the pane asks what the content is worth: the content
// check over the whole file, as the free-cluster walk gathers it.
Verdict fileVerdict(ContentSource& file) { return CheckContent(file); }

QString shownName(const EntryRow& row)
{
    return row.LongName.empty() ? QString::fromStdString(row.ShortText)
                                : QString::fromUtf16(row.LongName.data(), static_cast<qsizetype>(row.LongName.size()));
}

} // namespace

// Held by both the pane and the worker, so it lasts until the later of them lets go. The pane
// cancels the reads through `file`; `finished` is atomic because the worker sets it while the
// window's thread looks at it.
struct PreviewPane::Job {
    std::shared_ptr<ForwardedSource> file;
    std::atomic<bool> finished = false;
};

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlPreview"));
    lblPreviewInfo = new QLabel(this);
    lblPreviewInfo->setObjectName(QStringLiteral("lblPreviewInfo"));
    lblPreviewInfo->setWordWrap(true);
    // Plain, because a name from the disk could otherwise be taken for rich text.
    lblPreviewInfo->setTextFormat(Qt::PlainText);

    stkPreview = new QStackedWidget(this);
    stkPreview->setObjectName(QStringLiteral("stkPreview"));
    lblThumbnail = new QLabel(stkPreview);
    lblThumbnail->setObjectName(QStringLiteral("lblThumbnail"));
    lblThumbnail->setAlignment(Qt::AlignCenter);
    txtPreview = new QPlainTextEdit(stkPreview);
    txtPreview->setObjectName(QStringLiteral("txtPreview"));
    txtPreview->setReadOnly(true);
    stkPreview->addWidget(lblThumbnail);
    stkPreview->addWidget(txtPreview);

    lblVerdict = new QLabel(this);
    lblVerdict->setObjectName(QStringLiteral("lblVerdict"));
    lblVerdict->setWordWrap(true);
    lblVerdict->setTextFormat(Qt::PlainText);
    lblVerdict->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblPreviewInfo);
    layout->addWidget(stkPreview, 1);
    layout->addWidget(lblVerdict);
    setMinimumWidth(kThumbnail + 24);
    Clear();
}

PreviewPane::~PreviewPane()
{
    cancel();
    for (auto& worker : workers_) {
        // The workers' reads are served by this thread, which join blocks, so each source is
        // cancelled before its join. A std::thread destroyed unjoined would end the program.
        worker.second->file->Cancel();
        worker.first.join();
    }
}

void PreviewPane::cancel()
{
    if (job_)
        job_->file->Cancel();
    // From here on, results already queued by the old worker no longer match job_ and are dropped.
    job_.reset();
    // The workers that have ended are let go; the others end at their next read.
    std::erase_if(workers_, [](auto& worker) {
        if (!worker.second->finished)
            return false;
        // `finished` is the last thing a worker sets, so this join hardly waits.
        worker.first.join();
        return true;
    });
}

void PreviewPane::Clear()
{
    cancel();
    // A null volume matches none, so the next Show starts afresh, even for the same row or for a
    // new volume at the old address.
    shownVolume_ = nullptr;
    showMessage(QStringLiteral("Pick a deleted file to see its start as it would be recovered."));
    lblPreviewInfo->clear();
}

// Clears the verdict too, so a caller that wants one sets it afterwards. Font and wrapping are put
// back because a hex view may have changed them.
void PreviewPane::showMessage(const QString& text)
{
    lblThumbnail->clear();
    txtPreview->setPlainText(text);
    txtPreview->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txtPreview->setFont(font());
    stkPreview->setCurrentWidget(txtPreview);
    lblVerdict->clear();
}

void PreviewPane::Show(const EntryRow& row, FAT& volume)
{
    if (shownVolume_ == &volume && shownCaption_ == row.Caption && shownData_.FirstCluster == row.Data.FirstCluster &&
        shownData_.Size == row.Data.Size)
        return;
    cancel();
    // Noted before the checks below, so a row that is refused or cannot be read is not tried again
    // until another row is shown or the pane is cleared.
    shownVolume_ = &volume;
    shownCaption_ = row.Caption;
    shownData_ = row.Data;
    lblPreviewInfo->setText(shownName(row) + QStringLiteral("\n%1 byte(s)").arg(row.Data.Size));
    if (row.Kind != kDeletedFile) {
        showMessage(QStringLiteral("Pick a deleted file to see its start as it would be recovered."));
        return;
    }
    if (!CanRecover(row)) {
        showMessage(QStringLiteral("Lost: its first cluster holds another file now; nothing of it can be shown."));
        return;
    }
    WalkedRuns walked;
    try {
        walked = DeletedFileRuns(volume, row.Data);
    } catch (const EDiskAccess&) {
        showMessage(QStringLiteral("The disk could not be read."));
        return;
    }
    // Written before the runs are moved into the source below.
    lblPreviewInfo->setText(lblPreviewInfo->text() + QStringLiteral(", clusters ") +
                            QString::fromStdString(walked.Runs.empty() ? std::string("none") : RunsText(walked.Runs)) +
                            (walked.PartiallyDestroyed ? QStringLiteral(" (partially destroyed)") : QString()));
    showMessage(QStringLiteral("Reading\u2026"));
    lblVerdict->setText(QStringLiteral("Content: checking\u2026"));

    auto job = std::make_shared<Job>();
    job->file = std::make_shared<ForwardedSource>(
        this, std::make_shared<ClusterRunsSource>(volume, std::move(walked.Runs), row.Data.Size));
    job_ = job;
    // Taken here because the worker may not ask the widget. At a ratio of 2 the picture is fitted
    // to 512 device pixels and, marked with that ratio, shows at most 256 wide.
    const qreal ratio = devicePixelRatioF();
    const QSize fit = QSize(kThumbnail, kThumbnail) * ratio;
    // Only the worker reads through the source; what it finds comes back
    // as queued calls, shown while its job is still the pane's.
    workers_.emplace_back(
        [this, job, fit, ratio] {
            // Job and result are copied into the call, which may run after the worker has ended.
            // The comparison happens at delivery, on the window's thread, where job_ is also
            // changed.
            const auto post = [&](auto show) {
                QMetaObject::invokeMethod(
                    this,
                    [this, job, show] {
                        if (job_ == job)
                            show();
                    },
                    Qt::QueuedConnection);
            };
            try {
                ForwardedSource& file = *job->file;
                std::vector<std::uint8_t> head(
                    static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), kHeadBytes)));
                head.resize(file.Read(0, head));
                PreviewContent content = DescribeFileStart(head, fit);
                content.Picture.setDevicePixelRatio(ratio);
                post([this, content] { showHead(content); });
                const Verdict verdict = fileVerdict(file);
                post([this, verdict] {
                    QString text = QStringLiteral("Content: ") + QString::fromStdString(VerdictText(verdict));
                    // The pane shows the free clusters after the first one;
                    // Undelete goes on to look for a damaged file's pieces.
                    if (verdict.Kind == VerdictKind::Damaged)
                        text += QStringLiteral("\nof the free clusters after the first one; Undelete searches "
                                               "for the file's pieces.");
                    showVerdict(text);
                });
            } catch (const ReadCancelled&) {
            } catch (const EDiskAccess&) {
                // A cancelled read posts nothing, since its job is no longer the pane's. A failed
                // one changes the verdict alone, so a head already shown stays.
                post([this] { showVerdict(QStringLiteral("The disk could not be read.")); });
            } catch (const std::exception& e) {
                post([this, why = QString::fromLocal8Bit(e.what())] {
                    showVerdict(QStringLiteral("Not checked: ") + why);
                });
            } catch (...) {
                // An exception leaving the thread's function would end the program.
                post([this] { showVerdict(QStringLiteral("Not checked.")); });
            }
            job->finished = true;
        },
        job);
}

void PreviewPane::showHead(const PreviewContent& content)
{
    switch (content.Kind) {
    case PreviewKind::Picture:
        lblThumbnail->setPixmap(QPixmap::fromImage(content.Picture));
        stkPreview->setCurrentWidget(lblThumbnail);
        return;
    case PreviewKind::Text:
        txtPreview->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        txtPreview->setFont(font());
        break;
    case PreviewKind::Hex:
        // Unwrapped and in a fixed font, so the columns line up.
        txtPreview->setLineWrapMode(QPlainTextEdit::NoWrap);
        txtPreview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        break;
    }
    txtPreview->setPlainText(content.Text);
    stkPreview->setCurrentWidget(txtPreview);
}

// The one place that emits Finished; the early returns in Show do not come here.
void PreviewPane::showVerdict(const QString& text)
{
    lblVerdict->setText(text);
    emit Finished();
}

} // namespace kestrine
