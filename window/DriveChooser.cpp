/*
 * Shows a table's drives as combo box entries and tells which drive an entry stands for. Fill
 * copies the drives and stores each letter as item data; DriveAt goes from index to letter to the
 * copy. Entries change with signals blocked, so doing so raises no Change.
 */
#include "window/DriveChooser.h"

#include "platform/drives/SystemDrives.h"
#include "window/Images.h"

#include <QFile>
#include <QSignalBlocker>

namespace kestrine {

DriveChooser::DriveChooser(QWidget* parent) : QComboBox(parent)
{
    setObjectName(QStringLiteral("DriveCombo"));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setMinimumContentsLength(24);
    connect(this, &QComboBox::currentIndexChanged, this, &DriveChooser::Change);
}

QString DriveChooser::EntryText(const kestrine::Drive& drive)
{
    return QFile::decodeName(QByteArray::fromStdString(DriveEntryText(drive)));
}

void DriveChooser::Fill(const DriveTable& table)
{
    const QSignalBlocker quiet(this);
    clear();
    drives_ = table.Drives();
    for (const kestrine::Drive& drive : drives_) {
        addItem(Images().DriveIcon(drive.Type), EntryText(drive), QChar::fromLatin1(drive.Letter));
        if (drive.Letter == table.StartDrive())
            setCurrentIndex(count() - 1);
    }
}

void DriveChooser::RemoveEntry(int index)
{
    const QSignalBlocker quiet(this);
    removeItem(index);
}

void DriveChooser::AddEntry(const kestrine::Drive& drive)
{
    const QSignalBlocker quiet(this);
    drives_.push_back(drive);
    // Relies on the entries standing in letter order: among C, E and G, an F stops at G and goes
    // in at index 2.
    int index = 0;
    while (index < count() && itemData(index).toChar().toLatin1() < drive.Letter)
        ++index;
    insertItem(index, Images().DriveIcon(drive.Type), EntryText(drive), QChar::fromLatin1(drive.Letter));
}

int DriveChooser::IndexOf(char letter) const { return findData(QChar::fromLatin1(letter)); }

const kestrine::Drive* DriveChooser::DriveAt(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    // Looked up by letter because AddEntry appends to drives_ but may insert the entry further up.
    // The pointer holds until Fill or AddEntry changes drives_.
    const QChar letter = itemData(index).toChar();
    for (const kestrine::Drive& drive : drives_)
        if (drive.Letter == letter.toLatin1())
            return &drive;
    return nullptr;
}

char DriveChooser::Drive() const
{
    const kestrine::Drive* drive = CurrentDrive();
    return drive != nullptr ? drive->Letter : 0;
}

} // namespace kestrine
