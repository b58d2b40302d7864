// frmProperties: the properties dialog of a row. Made at start, after the
// About box, and shown again and again: ShowRow fills its labels and
// picture from the row it is given and shows it.
#pragma once

#include "volume/EntryRow.h"
#include "volume/RecoveryPlan.h"

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;

namespace kestrine {

class TabStopLabel;

// The "Recovery" page's text: the verdict of the bytes a recovery writes,
// and the clusters it takes, in the file's order. `covered`: the clusters
// reach the file's size, so a partially destroyed file is one whose
// clusters (an exFAT run) are partly in use again, not one whose free
// clusters ran out.
QString RecoveryText(const RecoveryPlan& plan, bool covered = false);

class TfrmProperties final : public QDialog {
    Q_OBJECT

public:
    explicit TfrmProperties(QWidget* parent = nullptr);

    QTabWidget* TabbedNotebook1 = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* Image1 = nullptr;
    TabStopLabel* lblName = nullptr;
    QFrame* Bevel1 = nullptr;
    TabStopLabel* lblInfo = nullptr;
    QFrame* Bevel2 = nullptr;
    TabStopLabel* lblPath = nullptr;
    // The "Recovery" page, for a deleted file that can be recovered: what a
    // check of its content found and the clusters a recovery takes.
    QWidget* Recovery = nullptr;
    QLabel* lblRecovery = nullptr;

    // Shows `row` modally: its caption, information text and picture, and
    // "Path:" with `location`, the drive and directory it was listed in
    // ("C:\DOCS\"). Returns when the dialog is closed.
    // `recovery`, when given, fills the "Recovery" page (RecoveryText);
    // without it the page is hidden.
    void ShowRow(const EntryRow& row, const QString& location, const QString& recovery = {});

    // Escape closes the dialog as OK does; every other key goes on to the
    // focused control.
    bool FormKeyDown(int key);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Places the controls for an information text of `infoLines` lines (at
    // least thirteen) and sizes the dialog to hold them.
    void layOut(int infoLines);
};

// The information text of a row: long name (marked when it lost its end),
// the times it was created, modified and last accessed, size, first
// cluster, type and, for a deleted entry, its condition, one to a
// paragraph (the times together in one), the names and values parted by
// tabs. An exFAT entry set that failed its own checks adds what failed and
// that its name or size may be damaged.
QString InformationText(const EntryRow& row);

} // namespace kestrine
