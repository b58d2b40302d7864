// DriveChooser: the drive chooser (objectName "DriveCombo"). One entry per
// drive of a drive table, in the words of DriveEntryText
// (platform/drives/SystemDrives.h), e.g.
// "E:  [PHOTOS]  SanDisk Ultra #1  FAT32  30 GB  (/dev/sdb1)"; a backing
// this user may read neither directly nor through udisks2 is marked
// "(no access)". Each entry keeps its drive, so the window asks the chooser which drive is picked instead of reading it back from the text.
//
// It reports a change (Change) only when its current drive really changes:
// filling it and removing entries raise none, and picking the drive that is
// already current raises none.
#pragma once

#include "platform/dos/DriveTable.h"

#include <QComboBox>

#include <vector>

namespace kestrine {

class DriveChooser final : public QComboBox {
    Q_OBJECT

public:
    explicit DriveChooser(QWidget* parent = nullptr);

    // Lists the table's drives in its order, current on its start drive.
    void Fill(const DriveTable& table);
    // Removes one entry without reporting a change.
    void RemoveEntry(int index);
    // Adds an entry for a drive that joined the table later, in the order of
    // the letters, without reporting a change.
    void AddEntry(const kestrine::Drive& drive);
    // The entry of the drive with this letter; -1 when there is none.
    int IndexOf(char letter) const;

    // The drive of an entry, and of the current entry; null when there is none.
    const kestrine::Drive* DriveAt(int index) const;
    const kestrine::Drive* CurrentDrive() const { return DriveAt(currentIndex()); }

    // The current drive's letter in upper case; 0 when the chooser is empty.
    char Drive() const;

    static QString EntryText(const kestrine::Drive& drive);

signals:
    void Change();

private:
    std::vector<kestrine::Drive> drives_; // by the letter each entry keeps as its item data
};

} // namespace kestrine
