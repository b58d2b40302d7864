#include "window/Form1.h"

#include "window/DirectoryList.h"
#include "window/DriveCombo.h"
#include "window/Guarded.h"
#include "window/Images.h"
#include "window/MessageBox.h"
#include "window/WaitCursor.h"

#include <QAction>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace kestrine {

namespace {

// The list is hidden while its rows are replaced and shown again on every
// way out, so that a failed read never leaves it hidden.
class HiddenWhileFilling {
public:
    explicit HiddenWhileFilling(QWidget* list) : list_(list) { list_->hide(); }
    ~HiddenWhileFilling() { list_->show(); }
    HiddenWhileFilling(const HiddenWhileFilling&) = delete;
    HiddenWhileFilling& operator=(const HiddenWhileFilling&) = delete;

private:
    QWidget* list_;
};

} // namespace

TForm1::TForm1(DiskServiceOpener openService, QWidget* parent) : QMainWindow(parent), openService_(std::move(openService))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kApplicationTitle);
    setWindowIcon(Images().ProgramIcon());

    buildMenus();
    buildToolBars();
    buildStatusBar();

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    lstDir = new DirectoryList(panel);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lstDir);
    setCentralWidget(panel);

    resize(740, 560);
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    DriveCombo->Fill(InstalledDriveTable());
    connect(DriveCombo, &TDriveComboBox::Change, this, Guarded(this, &TForm1::DriveComboChange));
    FormCreate();
}

TForm1::~TForm1() = default;

// Keeps only the removable and fixed drives: network drives, CD-ROMs, RAM
// disks and drives of unknown type cannot be examined.
void TForm1::FormCreate()
{
    int index = 0;
    while (index < DriveCombo->count()) {
        const std::string root = DriveCombo->itemText(index).left(1).toStdString() + ":\\";
        const DriveType type = GetDriveTypeA(root.c_str());
        if (type == DriveType::Removable || type == DriveType::Fixed)
            ++index;
        else
            DriveCombo->RemoveEntry(index);
    }
}

void TForm1::WritePathPanel()
{
    statusPanel1->setText(QChar::fromLatin1(DriveCombo->Drive()) + QLatin1Char(':') +
                          QString::fromLatin1(CurrentPath.data(), static_cast<qsizetype>(CurrentPath.size())));
}

void TForm1::DriveComboChange()
{
    const char letter = DriveCombo->Drive();
    if (letter == 0) {
        // No drive to open (every drive was filtered out): only the list empties.
        lstDir->Model()->Refill([](std::vector<EntryRow>&) {});
        return;
    }
    CurrentPath.assign(1, '\\'); // the root: "\"
    WritePathPanel();

    // The old volume, and with it its device, goes before the new one is
    // made, so at most one is ever open; its rows go with it.
    CurrentVolume.reset();
    lstDir->Model()->Refill([](std::vector<EntryRow>&) {});

    try {
        CurrentVolume = std::make_unique<FAT>(letter, openService_);
        // A volume whose mount failed fails its listing here.
        ShowDirectory(0);
    } catch (...) {
        // Whatever went wrong, the user hears of it once; while the window
        // is still being made (the start drive) nothing is said.
        if (isVisible())
            MessageBox(kNotReadyMessage, MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL | MB_TOPMOST);
    }
}

bool TForm1::ShowDirectory(std::uint32_t cluster)
{
    if (!CurrentVolume)
        return false;
    {
        const HiddenWhileFilling hidden(lstDir);
        const WaitCursor wait;
        // One model reset for the whole directory, sorted once at the end
        // by the list's order (lstDirCompare is CompareRows: directories
        // first, then the captions' bytes), so a directory of 65,535
        // entries is not redrawn row by row.
        lstDir->Model()->Refill([&](std::vector<EntryRow>& rows) {
            ScanDirectory(
                CurrentVolume.get(), [&](DirEntryInfo* info) { return AddEntryRow(info, rows); }, cluster);
            SortRows(rows);
        });
    }
    statusPanel0->setText(QString::number(lstDir->Model()->rowCount()) + QStringLiteral(" object(s)"));
    lstDir->FocusFirstRow();
    lstDir->setFocus();
    return true;
}

int TForm1::AddEntryRow(DirEntryInfo* info, std::vector<EntryRow>& rows)
{
    if (IsListed(*info, mnuDeletedOnly->isChecked()))
        rows.push_back(MakeEntryRow(*info, *CurrentVolume));
    return 0;
}

void TForm1::cmdRefreshClick() { DriveComboChange(); }

} // namespace kestrine
