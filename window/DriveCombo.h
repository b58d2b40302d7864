// DriveCombo: the drive chooser. One entry per drive of a drive table, each
// beginning with its letter and a colon, then the volume label in brackets,
// the backing and its size, e.g. "E:  [PHOTOS]  /dev/sdb1  7.5 GB"; a
// backing this user may not read is marked "(no access)".
//
// It reports a change (Change) only when its current drive really changes:
// filling it and removing entries raise none, and picking the drive that is
// already current raises none.
#pragma once

#include "platform/DriveTable.h"

#include <QComboBox>

namespace kestrine {

class TDriveComboBox final : public QComboBox {
    Q_OBJECT

public:
    explicit TDriveComboBox(QWidget* parent = nullptr);

    // Lists the table's drives in its order, current on its start drive.
    void Fill(const DriveTable& table);
    // Removes one entry without reporting a change.
    void RemoveEntry(int index);

    // The current drive's letter in upper case; 0 when the chooser is empty.
    char Drive() const;

    static QString EntryText(const kestrine::Drive& drive);

signals:
    void Change();
};

} // namespace kestrine
