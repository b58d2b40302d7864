// kestrine-screenshots: the pictures of the README, taken of the real
// window on a virtual display (tools/screenshot runs it under Xvfb on a
// screen exactly the window's size).
//
//   kestrine-screenshots IMAGE FOLDER
//
// Opens IMAGE as the program would and writes into FOLDER: screenshot.png
// (the report view), screenshot-icons.png (large icons),
// screenshot-properties.png (the properties of a deleted file),
// screenshot-context-menu.png (the right-click menu of a deleted file),
// screenshot-recover-all.png (the summary of Recover All, folders below
// included), screenshot-find.png (the find field in use) and
// screenshot-preview.png (the preview pane beside the list, a deleted file
// picked).
#include "platform/drives/SystemDrives.h"
#include "window/DirectoryList.h"
#include "window/Images.h"
#include "window/MessageBox.h"
#include "window/Program.h"
#include "window/RecoverAllDialogs.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace kestrine;

namespace {

// Lets the window system map and paint what was just shown.
void settle(int milliseconds = 600)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save(const QPixmap& picture, const QDir& folder, const char* name)
{
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (picture.isNull() || !picture.save(path)) {
        std::fprintf(stderr, "kestrine-screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

QPixmap screen() { return QGuiApplication::primaryScreen()->grabWindow(0); }

// Picks the row of `caption` as the user would, by clicking it.
QModelIndex pick(DirectoryList& list, const char* caption)
{
    for (int row = 0; row < list.Model()->rowCount(); ++row)
        if (list.Model()->Row(row).Caption == caption) {
            const QModelIndex index = list.Model()->index(row, 0);
            list.Selection()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            list.ActiveView()->scrollTo(index);
            return index;
        }
    std::fprintf(stderr, "kestrine-screenshots: no row %s\n", caption);
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrine"));
    QApplication::setApplicationDisplayName(kApplicationTitle);
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrine-screenshots IMAGE FOLDER\n");
        return 1;
    }
    QApplication::setWindowIcon(Images().ProgramIcon());
    std::vector<std::string> warnings;
    InstallDriveTable(BuildSystemDriveTable({argv[1]}, warnings));
    const QDir folder(QFile::decodeName(argv[2]));

    const Forms forms = StartForms();
    TForm1& form = *forms.Form1;
    form.show();
    settle();
    auto* list = form.findChild<DirectoryList*>(QStringLiteral("lstDir"));
    // A deleted file that can be recovered, picked: Properties and
    // Undelete are offered.
    const char* const deleted = "QUARTE~1.TXT";
    bool ok = true;

    pick(*list, deleted);
    list->ActiveView()->setFocus();
    settle();
    ok = save(screen(), folder, "screenshot.png") && ok;

    form.findChild<QAction*>(QStringLiteral("LargeIcons1"))->trigger();
    settle();
    ok = save(screen(), folder, "screenshot-icons.png") && ok;
    form.findChild<QAction*>(QStringLiteral("Details1"))->trigger();

    // The dialog is modal: it is photographed from inside its own loop.
    pick(*list, deleted);
    QTimer::singleShot(800, [&] {
        ok = save(forms.frmProperties->grab(), folder, "screenshot-properties.png") && ok;
        forms.frmProperties->accept();
    });
    form.cmdPropertiesClick();

    const QModelIndex row = pick(*list, deleted);
    QAbstractItemView* view = list->ActiveView();
    // Just below the row's caption, so that the menu leaves the row in sight.
    const QPoint at = view->visualRect(row).bottomLeft() + QPoint(60, -2);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &request); // as a right click asks for it
    settle();
    ok = save(screen(), folder, "screenshot-context-menu.png") && ok;
    form.findChild<QMenu*>(QStringLiteral("mnuContext"))->hide();

    // Recover All of the root into a folder of its own: the summary it ends with.
    const QTemporaryDir into;
    SetFolderDialogHook(
        [&into](const QString&) { return std::optional<QString>(into.filePath(QStringLiteral("Rescued"))); });
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || !dialog->isVisible())
            return;
        if (dialog->objectName() == QStringLiteral("RecoverAllDialog")) {
            dialog->findChild<QCheckBox*>(QStringLiteral("chkFoldersBelow"))->setChecked(true);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        } else if (dialog->objectName() == QStringLiteral("RecoverAllReport")) {
            answer.stop();
            settle();
            ok = save(dialog->grab(), folder, "screenshot-recover-all.png") && ok;
            dialog->close();
        }
    });
    answer.start(300);
    form.cmdRecoverAllClick();
    SetFolderDialogHook({});

    // The find field, typed in: only the rows whose name holds "re".
    auto* find = form.findChild<QLineEdit*>(QStringLiteral("txtFind"));
    find->setFocus();
    find->setText(QStringLiteral("re"));
    settle();
    ok = save(screen(), folder, "screenshot-find.png") && ok;
    find->clear();

    // The preview pane, once it has read the file and checked it.
    form.findChild<QAction*>(QStringLiteral("Preview1"))->trigger();
    pick(*list, deleted);
    list->ActiveView()->setFocus();
    settle(1500);
    ok = save(screen(), folder, "screenshot-preview.png") && ok;
    return ok ? 0 : 1;
}
