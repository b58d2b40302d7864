/*
 * Lets the window tests act on real forms over real disk images without a person at the screen. A
 * test puts files on an image with the mtools commands, installs that image as drive C, waits for
 * the window to show, then clicks rows found by caption and reads the model back as text. Message
 * boxes and the Save dialog are answered through process-wide hooks, while other modal dialogs are
 * met by a timer running inside their event loops. Missing rows and windows that don't appear
 * raise exceptions, so a test stops at the cause.
 */
#include "tests/window/WindowTestSupport.h"

#include "tests/support/ForwardingService.h"

#include "window/DirectoryList.h"
#include "window/DriveChooser.h"
#include "window/Form1.h"
#include "window/MessageBox.h"
#include "window/RecoverySaveDialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace kestrine::test {

// The hook keeps this object's address, so the object can't be copied and its destructor has to
// replace the hook. Recorders don't nest: the destructor installs a hook that drops messages and
// doesn't bring back an earlier recorder's.
MessageRecorder::MessageRecorder()
{
    SetMessageBoxHook([this](const QString& text, unsigned flags) { messages_.push_back({text, flags}); });
}

MessageRecorder::~MessageRecorder()
{
    // A box must never block a test: past the recorder, messages are dropped.
    SetMessageBoxHook([](const QString&, unsigned) {});
}

SaveDialogAnswers::SaveDialogAnswers()
{
    SetSaveDialogHook([this](const QString& offered) -> std::optional<QString> {
        // Recorded before an answer is looked up, so showings that end in a cancel are listed too.
        offered_ << offered;
        if (answers_.empty())
            return std::nullopt;
        const QString answer = answers_.front();
        answers_.pop_front();
        if (answer.isNull())
            return std::nullopt;
        return answer;
    });
}

SaveDialogAnswers::~SaveDialogAnswers()
{
    // A dialog must never block a test: past the answers, it is cancelled.
    SetSaveDialogHook([](const QString&) -> std::optional<QString> { return std::nullopt; });
}

SaveDialogAnswers& SaveDialogAnswers::Choose(const std::filesystem::path& path)
{
    answers_.push_back(QString::fromStdString(path.string()));
    return *this;
}

SaveDialogAnswers& SaveDialogAnswers::Cancel()
{
    answers_.push_back(QString()); // a null text: cancel
    return *this;
}

int WhileModal(const std::function<void()>& action, const std::function<void(QWidget* dialog)>& whileShown)
{
    // The dialogs run their own event loops, so a timer looks in on them
    // from inside; each one is seen once.
    int shown = 0;
    // The dialog being handled now. Should whileShown run an event loop and the timer fire within
    // it, the same dialog is not counted again.
    QWidget* current = nullptr;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() || modal == current)
            return;
        current = modal;
        ++shown;
        if (whileShown)
            whileShown(modal);
        // whileShown may have closed the dialog already, by pressing one of its buttons for
        // example.
        if (modal->isVisible())
            modal->close();
        // Forgotten once handled, so a later dialog that happens to get the same address still
        // counts as a new one.
        current = nullptr;
    });
    // Started before the action, which blocks for as long as a dialog is up. An action that runs
    // no event loop gives the timer no chance to fire, and the result is 0.
    watch.start();
    action();
    watch.stop();
    return shown;
}

int RowOf(const EntryModel& model, const std::string& caption)
{
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.Row(row).Caption == caption)
            return row;
    throw std::runtime_error("no row " + caption);
}

void ClickRow(DirectoryList& list, const std::string& caption)
{
    QAbstractItemView* view = list.ActiveView();
    const QModelIndex index = list.Model()->index(RowOf(*list.Model(), caption), 0);
    // visualRect is in viewport coordinates, so a row scrolled out of view would give a point
    // outside the viewport and the click would miss it.
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

void DoubleClickRow(DirectoryList& list, const std::string& caption)
{
    QAbstractItemView* view = list.ActiveView();
    const QModelIndex index = list.Model()->index(RowOf(*list.Model(), caption), 0);
    view->scrollTo(index);
    // As the window system delivers it: a click, then a second press that
    // comes as a double click, and its release.
    const QPoint at = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
}

QString RowLine(const EntryModel& model, int row)
{
    QStringList fields{QString::number(model.index(row, 0).data(EntryModel::KindRole).toInt())};
    // Relies on the order of the column values: those from ShortName up to, but not including,
    // Condition go in as they stand. Condition is added apart, because a row without one must not
    // end in an empty field.
    for (int column = EntryModel::ShortName; column < EntryModel::Condition; ++column)
        fields << model.index(row, column).data().toString();
    const QVariant condition = model.index(row, EntryModel::Condition).data();
    if (condition.isValid())
        fields << condition.toString();
    return fields.join(QLatin1Char('|'));
}

QStringList RowLines(const EntryModel& model)
{
    QStringList lines;
    for (int row = 0; row < model.rowCount(); ++row)
        lines << RowLine(model, row);
    return lines;
}

QStringList Texts(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list << QString::fromUtf8(text);
    return list;
}

QStringList ChooserEntries(const QObject* form)
{
    auto* chooser = Control<DriveChooser>(form, "DriveCombo");
    QStringList entries;
    for (int i = 0; i < chooser->count(); ++i)
        entries << chooser->itemText(i);
    return entries;
}

QString PathPanel(const QObject* form) { return Control<QLabel>(form, "StatusBar1Panel1")->text(); }

namespace {

fs::path stagingDir(const FatImage& image)
{
    const fs::path dir = image.Folder() / "staging";
    fs::create_directories(dir);
    return dir;
}

} // namespace

void PutFile(FatImage& image, const std::string& dosPath, const std::string& content, const std::string& time)
{
    const fs::path local = stagingDir(image) / "file";
    // The temporary stream is flushed and closed at the end of this statement. Were it still open,
    // a late write would change the time that touch sets next.
    std::ofstream(local, std::ios::binary | std::ios::trunc) << content;
    RunTool({"touch", "-d", time, local.string()});
    // -m carries the local file's time over to the image, and -o overwrites without asking, as
    // nobody is there to answer.
    RunTool({"mcopy", "-m", "-o", "-i", image.Path().string(), local.string(), "::" + dosPath});
    fs::remove(local);
}

void PutFolder(FatImage& image, const std::string& dosPath,
               const std::vector<std::pair<std::string, std::string>>& files, const std::string& time)
{
    // "/DIR" splits into the name "DIR" and the parent "/"; "/A/B" into "B" and "/A/". Without a
    // slash, npos + 1 wraps to 0, so the whole text is the name and the parent is empty.
    const std::string name = dosPath.substr(dosPath.rfind('/') + 1);
    const std::string parent = dosPath.substr(0, dosPath.rfind('/') + 1);
    const fs::path tree = stagingDir(image) / "tree", folder = tree / name;
    fs::create_directories(folder);
    for (const auto& [file, content] : files)
        std::ofstream(folder / file, std::ios::binary) << content;
    // Run after every file is written, since creating a file in the folder changes the folder's
    // own time. find passes the folder itself to touch as well.
    RunTool({"find", folder.string(), "-exec", "touch", "-d", time, "{}", "+"});
    RunTool({"mcopy", "-s", "-m", "-o", "-i", image.Path().string(), folder.string(), "::" + parent});
    fs::remove_all(tree);
}

namespace {

// Counts itself in when built and out when destroyed; a copy would be counted out without having
// been counted in, hence no copying.
class CountedService final : public ForwardingService {
public:
    CountedService(std::unique_ptr<DiskService> inner, std::shared_ptr<ServiceCount> count)
        : ForwardingService(std::move(inner)), count_(std::move(count))
    {
        ++count_->opened;
        // Opening two, closing one and opening a third leaves opened at 3, open at 2 and mostOpen
        // at 2.
        count_->mostOpen = std::max(count_->mostOpen, ++count_->open);
    }
    ~CountedService() override { --count_->open; }
    CountedService(const CountedService&) = delete;
    CountedService& operator=(const CountedService&) = delete;

private:
    std::shared_ptr<ServiceCount> count_;
};

} // namespace

DiskServiceOpener CountingOpener(DiskServiceOpener inner, std::shared_ptr<ServiceCount> count)
{
    return [inner = std::move(inner), count = std::move(count)]() -> std::unique_ptr<DiskService> {
        std::unique_ptr<DiskService> service = inner();
        // A failed open is passed on as null and not counted.
        if (!service)
            return nullptr;
        return std::make_unique<CountedService>(std::move(service), count);
    };
}

namespace {
// Shows a window and waits until it is on screen.
void showOnScreen(QWidget& window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        throw std::runtime_error("the window did not show");
}

// Drive C backed by an image file.
Drive imageDrive(const std::filesystem::path& image)
{
    Drive d;
    d.Letter = 'C';
    d.Backing = image.string();
    return d;
}
} // namespace

StartedWindow::StartedWindow(const FatImage& image)
{
    InstallDriveTable(image.Table('C'));
    forms = StartForms();
    form = forms.Form1.get();
    showOnScreen(*form);
    list = Control<DirectoryList>(form, "lstDir");
}

OpenedWindow::OpenedWindow(const std::filesystem::path& image) : OpenedWindow(DriveTable({imageDrive(image)}), {}) {}

OpenedWindow::OpenedWindow(const FatImage& image, DiskServiceOpener opener)
    : OpenedWindow(image.Table('C'), std::move(opener))
{
}

OpenedWindow::OpenedWindow(const DriveTable& table, DiskServiceOpener opener)
{
    // Installed before the form is built and its drive change is run by hand, which lists the
    // root.
    InstallDriveTable(table);
    form = opener ? std::make_unique<TForm1>(std::move(opener)) : std::make_unique<TForm1>();
    form->DriveComboChange();
    showOnScreen(*form);
    list = Control<DirectoryList>(form.get(), "lstDir");
}

void FloppyFixture::StartFloppy(const std::function<void(FatImage&)>& fill, std::string label)
{
    // The recorder comes first, so it is already in place while the floppy is made and filled.
    messages_ = std::make_unique<MessageRecorder>();
    floppy_ = std::make_unique<FatImage>(ClusterPerSectorFloppy(std::move(label)));
    fill(*floppy_);
}

void PutLostDraft(FatImage& image, const std::string& time)
{
    PutFile(image, "/DRAFT.TXT", "draft", time);
    // Must be written before the delete, or it would take the draft's slot itself. Standing behind
    // the draft, it keeps the freed gap one slot wide, while "Taken over.txt", at 14 characters,
    // needs three: two for the long name at 13 characters each and one for the short name.
    PutFile(image, "/KEEP.TXT", "keep", time);
    image.Delete("/DRAFT.TXT");
    PutFile(image, "/Taken over.txt", "taken", time);
}

std::string VariantName(const FatImageOptions& options)
{
    std::ostringstream name;
    PrintTo(options, &name);
    return name.str();
}

} // namespace kestrine::test
