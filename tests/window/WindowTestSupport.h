// What the window tests share: the message-box recorder, the Save dialog's
// answers, modal dialogs seen and closed, finding controls and rows by
// name, a row of the list as one line of text, time-stamped files on real
// images, and a disk service that counts how many are open at once.
#pragma once

#include "platform/dos/DiskService.h"
#include "tests/support/FatImage.h"
#include "volume/Messages.h"
#include "window/EntryModel.h"
#include "window/Program.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace kestrine {
class DirectoryList;
}

namespace kestrine::test {

// Records every message box instead of showing it, while it lives.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    struct Message {
        QString text;
        unsigned flags;
        bool operator==(const Message&) const = default;
    };
    const std::vector<Message>& Messages() const { return messages_; }
    void Clear() { messages_.clear(); }

private:
    std::vector<Message> messages_;
};

// Answers the Save dialog in the user's place, while it lives: each showing
// takes the next answer queued, a path or a cancel; with none left, it is
// cancelled. Records the name offered each time.
class SaveDialogAnswers {
public:
    SaveDialogAnswers();
    ~SaveDialogAnswers();
    SaveDialogAnswers(const SaveDialogAnswers&) = delete;
    SaveDialogAnswers& operator=(const SaveDialogAnswers&) = delete;

    SaveDialogAnswers& Choose(const std::filesystem::path& path);
    SaveDialogAnswers& Cancel();
    const QStringList& Offered() const { return offered_; }

private:
    std::deque<QString> answers_; // a null text cancels
    QStringList offered_;
};

// Runs `action`, which may show modal dialogs. Each one that comes up is
// handed to `whileShown` and then closed as the close box would, should it
// still be open. Returns how many were shown.
int WhileModal(const std::function<void()>& action, const std::function<void(QWidget* dialog)>& whileShown = {});

// The control called `name` under `root`; throws when there is none, so a
// renamed control fails the test by name.
template <class T>
T* Control(const QObject* root, const char* name)
{
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr)
        throw std::runtime_error(std::string("no control named ") + name);
    return found;
}

// A row as "kind|caption|long name|size|cluster|modified" and, on a row
// that has one, "|condition".
QString RowLine(const EntryModel& model, int row);
QStringList RowLines(const EntryModel& model);

// The row whose caption is `caption` (raw bytes, as listed); throws when
// there is none.
int RowOf(const EntryModel& model, const std::string& caption);

// Clicks a row in the view that shows the list, as the user picks it; a
// double click runs the list's default action as well.
void ClickRow(DirectoryList& list, const std::string& caption);
void DoubleClickRow(DirectoryList& list, const std::string& caption);

// Expected texts written as plain string literals (UTF-8).
QStringList Texts(std::initializer_list<const char*> texts);

// The drive chooser's entries, in order, and the status bar's path panel.
QStringList ChooserEntries(const QObject* form);
QString PathPanel(const QObject* form);

// Copies content to DOSPATH with the given modification time ("2024-03-01
// 09:00", UTC), as a file written on another system would be.
void PutFile(FatImage& image, const std::string& dosPath, const std::string& content, const std::string& time);
// Makes the folder DOSPATH (its parent must exist) holding `files`
// (name, content), every time stamp set to `time`.
void PutFolder(FatImage& image, const std::string& dosPath,
               const std::vector<std::pair<std::string, std::string>>& files, const std::string& time);

// The program's forms started on `image` as drive C, Form1 shown on screen.
struct StartedWindow {
    explicit StartedWindow(const FatImage& image);
    Forms forms;
    TForm1* form = nullptr;
    DirectoryList* list = nullptr;
};

// A main window alone over `image` as drive C (through `opener` when one is
// given), its root listed and the window shown on screen.
struct OpenedWindow {
    explicit OpenedWindow(const FatImage& image, DiskServiceOpener opener = {});
    // The same over an image file made some other way (an exFAT one).
    explicit OpenedWindow(const std::filesystem::path& image);
    std::unique_ptr<TForm1> form;
    DirectoryList* list = nullptr;

private:
    OpenedWindow(const DriveTable& table, DiskServiceOpener opener);
};

// Wraps a disk-service opener and counts the services it made: how many are
// open now, the most ever open at once, and how many were opened in all.
struct ServiceCount {
    int open = 0;
    int mostOpen = 0;
    int opened = 0;
};
DiskServiceOpener CountingOpener(DiskServiceOpener inner, std::shared_ptr<ServiceCount> count);

// What most window test classes set up once for their whole run: every
// message box recorded, and one floppy with one sector per cluster (so
// that a test can name each file's clusters) filled by `fill`. A test class
// derives from it after QObject and calls StartFloppy from initTestCase.
class FloppyFixture {
protected:
    void StartFloppy(const std::function<void(FatImage&)>& fill, std::string label = "TEST");
    std::unique_ptr<MessageRecorder> messages_;
    std::unique_ptr<FatImage> floppy_;
};

// DRAFT.TXT written and deleted, and "Taken over.txt" written after it: too
// long a name for the draft's one slot, so it takes new slots, but the
// first free cluster is the draft's, which makes the draft Lost. KEEP.TXT,
// written between them, lives. Every time stamp is `time`.
void PutLostDraft(FatImage& image, const std::string& time);

// A FAT variant's name as a row of a data-driven test ("FAT16, 16384 KiB,
// 512-byte sectors, 4 per cluster").
std::string VariantName(const FatImageOptions& options);

} // namespace kestrine::test

// An image's settings as a column of a data-driven test.
Q_DECLARE_METATYPE(kestrine::test::FatImageOptions)
