/*
 * Shows a table's drives as combo box entries that are plain text. EntryText puts the letter
 * first, and Drive reads it back from there, so the two must change together. Fill and RemoveEntry
 * block signals while they move the current index.
 */
#include "window/DriveCombo.h"

#include "platform/SystemDrives.h"
#include "window/Images.h"

#include <QFile>
#include <QSignalBlocker>

#include <cctype>

namespace kestrine {

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent)
{
    setObjectName(QStringLiteral("DriveCombo"));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setMinimumContentsLength(24);
    connect(this, &QComboBox::currentIndexChanged, this, &TDriveComboBox::Change);
}

QString TDriveComboBox::EntryText(const kestrine::Drive& drive)
{
    QString text = QChar::fromLatin1(drive.Letter) + QLatin1Char(':');
    if (!drive.Label.empty())
        text += QStringLiteral("  [") + QString::fromStdString(drive.Label) + QLatin1Char(']');
    text += QStringLiteral("  ") + QFile::decodeName(drive.Backing.c_str());
    // A size of 0 is left out, so the entry goes straight from the backing to the access mark, if
    // there is one.
    if (drive.Size != 0)
        text += QStringLiteral("  ") + QString::fromStdString(HumanSize(drive.Size));
    if (!drive.Accessible)
        text += QStringLiteral("  (no access)");
    return text;
}

void TDriveComboBox::Fill(const DriveTable& table)
{
    const QSignalBlocker quiet(this);
    clear();
    for (const kestrine::Drive& drive : table.Drives()) {
        addItem(Images().DriveIcon(drive.Type), EntryText(drive));
        if (drive.Letter == table.StartDrive())
            setCurrentIndex(count() - 1);
    }
}

void TDriveComboBox::RemoveEntry(int index)
{
    const QSignalBlocker quiet(this);
    removeItem(index);
}

char TDriveComboBox::Drive() const
{
    const QString text = currentText();
    if (currentIndex() < 0 || text.isEmpty())
        return 0;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF, which a plain char can hold.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(text.at(0).toLatin1())));
}

} // namespace kestrine
