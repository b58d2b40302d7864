// pnlPreview: the preview pane beside the list (Views > Preview Pane, F3).
// For the selected deleted file it shows the file's start as recovery
// would write it (the free clusters from its first cluster on, the first
// up to 64 KiB of them): a picture when Qt can decode one, else the start
// of the text, else a hex view; and below it the content check's verdict
// over the whole file.
//
// The work runs on a thread of its own, one per file shown, and never
// touches the volume: every read goes back to the window's thread through
// a ForwardedSource (see there why). Picking another row, or another
// drive, cancels it; a cancelled worker ends at its next read, and the
// pane waits for its workers only when it goes.
#pragma once

#include "volume/EntryRow.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace kestrine {

class FAT;
struct PreviewContent;
struct Verdict;

class PreviewPane final : public QWidget {
    Q_OBJECT

public:
    explicit PreviewPane(QWidget* parent = nullptr);
    // Cancels every worker and waits for them.
    ~PreviewPane() override;
    PreviewPane(const PreviewPane&) = delete;
    PreviewPane& operator=(const PreviewPane&) = delete;

    // Previews `row` of `volume`, read from here on; a row that is not a
    // recoverable deleted file is only described. The same row again
    // changes nothing.
    void Show(const EntryRow& row, FAT& volume);
    // Nothing selected: the pane empties and its work stops. Before the
    // volume goes, this must be called.
    void Clear();

    QLabel* lblPreviewInfo = nullptr; // the file, its size and its clusters
    QStackedWidget* stkPreview = nullptr;
    QLabel* lblThumbnail = nullptr;       // the picture
    QPlainTextEdit* txtPreview = nullptr; // the text, or the hex view
    QLabel* lblVerdict = nullptr;         // the content check's verdict

signals:
    // The verdict (or why there is none) is shown: the work on the row is done.
    void Finished();

private:
    struct Job;
    void cancel();
    void showMessage(const QString& text);
    void showHead(const PreviewContent& content);
    void showVerdict(const QString& text);

    std::shared_ptr<Job> job_;
    std::vector<std::pair<std::thread, std::shared_ptr<Job>>> workers_;
    // What is shown, so that the same row again is left alone.
    const FAT* shownVolume_ = nullptr;
    std::string shownCaption_;
    EntryData shownData_{};
};

} // namespace kestrine
