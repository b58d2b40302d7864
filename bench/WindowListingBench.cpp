// The time from a listing request in the window to its rows being shown,
// for a folder of tens of thousands of entries: the window is opened on an
// image (offscreen), the folder is listed as a double click on it lists it,
// and the clock stops once the list has been painted with its rows. The
// window is asked to repaint every 20 ms meanwhile; how many of those
// paints happened during the listing is printed too (a listing read on the
// window's own thread would allow none).
//
//   QT_QPA_PLATFORM=offscreen window_listing_bench IMAGE FOLDER [ROUNDS]
#include "platform/dos/DriveTable.h"
#include "platform/drives/SystemDrives.h"
#include "volume/EntryRow.h"
#include "window/DirectoryList.h"
#include "window/EntryModel.h"
#include "window/Form1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kestrine;

namespace {

// Counts the paints of the list's viewport.
class PaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_listing_bench IMAGE FOLDER [ROUNDS]\n");
        return 2;
    }
    const std::string folder = argv[2];
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    DriveTable table = InstalledDriveTable();
    std::vector<std::string> warnings;
    AddPathDrives(table, argv[1], warnings, SystemRoots{});
    InstallDriveTable(table);
    TForm1 form;
    form.show();
    form.DriveComboChange();
    auto* list = form.findChild<DirectoryList*>(QStringLiteral("lstDir"));
    std::uint32_t cluster = 0;
    const EntryModel* model = list->Model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->Row(row).Caption == folder)
            cluster = model->Row(row).Data.FirstCluster;
    if (cluster == 0) {
        std::fprintf(stderr, "window_listing_bench: no folder %s in the root\n", folder.c_str());
        return 1;
    }

    PaintCounter counter;
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, &form, [&form] { form.repaint(); });
    std::vector<double> seconds;
    std::vector<int> paints;
    for (int round = 0; round < rounds; ++round) {
        QApplication::processEvents();
        // The paints of the form itself while the list is being read.
        form.installEventFilter(&counter);
        counter.paints = 0;
        repaint.start(20);
        QElapsedTimer clock;
        clock.start();
        form.ShowDirectory(cluster);
        repaint.stop();
        form.removeEventFilter(&counter);
        list->ActiveView()->viewport()->repaint(); // the rows painted
        seconds.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        paints.push_back(counter.paints);
    }
    // The reading alone, as the worker does it, for where the time goes.
    std::vector<double> reading;
    for (int round = 0; round < rounds; ++round) {
        std::vector<EntryRow> rows;
        QElapsedTimer clock;
        clock.start();
        ListDirectory(*form.CurrentVolume, DirectoryAt{cluster, false}, EntryFilter::All, rows);
        reading.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    }
    auto median = [](auto values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::sort(seconds.begin(), seconds.end());
    std::printf("window listing of %s: %d rows, %d rounds: median %.3f s, min %.3f s, max %.3f s "
                "(of which reading: median %.3f s); repaints while listing: %d (median)\n",
                folder.c_str(), model->rowCount(), rounds, median(seconds), seconds.front(), seconds.back(),
                median(reading), median(paints));
    return 0;
}
