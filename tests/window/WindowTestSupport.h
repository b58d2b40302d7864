// What the window tests share: the message-box recorder, finding controls
// by name, a row of the list as one line of text, time-stamped files on
// real images, and a disk service that counts how many are open at once.
#pragma once

#include "platform/DiskService.h"
#include "tests/support/FatImage.h"
#include "window/EntryModel.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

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

// Expected texts written as plain string literals (UTF-8).
QStringList Texts(std::initializer_list<const char*> texts);

// Copies content to DOSPATH with the given modification time ("2024-03-01
// 09:00", UTC), as a file written on another system would be.
void PutFile(FatImage& image, const std::string& dosPath, const std::string& content, const std::string& time);
// Makes the folder DOSPATH (its parent must exist) holding `files`
// (name, content), every time stamp set to `time`.
void PutFolder(FatImage& image, const std::string& dosPath,
               const std::vector<std::pair<std::string, std::string>>& files, const std::string& time);

// Wraps a disk-service opener and counts the services it made: how many are
// open now, the most ever open at once, and how many were opened in all.
struct ServiceCount {
    int open = 0;
    int mostOpen = 0;
    int opened = 0;
};
DiskServiceOpener CountingOpener(DiskServiceOpener inner, std::shared_ptr<ServiceCount> count);

} // namespace kestrine::test
