// The dialogs of Recover All: what to take (RecoverAllDialog: the folders
// below, the deleted folders), the folder it goes into (a folder chooser
// that starts where the last Recover All went, kept from run to run), and
// what came of it (RecoverAllReport: the counts, the files that did not
// come back whole, and Open Folder).
#pragma once

#include "volume/RecoverAll.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kestrine {

class RecoverAllDialog final : public QDialog {
    Q_OBJECT

public:
    explicit RecoverAllDialog(QWidget* parent = nullptr);
    // Shows the dialog modally; true with the choices in `options` when the
    // user went on.
    bool Execute(RecoverAllOptions& options);

private:
    QCheckBox* chkFoldersBelow = nullptr;
    QCheckBox* chkDeletedFolders = nullptr;
};

// Asks for the folder that Recover All writes into, starting in the one
// used last; nothing for a cancel.
std::optional<QString> ChooseRecoverAllFolder(QWidget* parent);
// Keeps `folder`, where a Recover All just wrote, for the next time.
void KeepRecoverAllFolder(const QString& folder);

// While a hook is set, ChooseRecoverAllFolder asks it instead of showing
// the chooser: it is handed the folder the chooser would start in. For
// tests, which cannot click a native chooser. An empty hook restores it.
using FolderDialogHook = std::function<std::optional<QString>(const QString& startFolder)>;
void SetFolderDialogHook(FolderDialogHook hook);

// The failure of one file in words, as the command line says it.
QString FailureText(const RecoveredFileOutcome& file, const QString& folder);

class RecoverAllReport final : public QDialog {
    Q_OBJECT

public:
    // `files`: how many there were to take; `notWhole`: those that were
    // partially destroyed or failed, in order; `problems`: the folders not
    // read whole or not opened, in words.
    RecoverAllReport(const RecoverAllSummary& summary, std::size_t files,
                     const std::vector<RecoveredFileOutcome>& notWhole, const QStringList& problems,
                     const QString& folder, QWidget* parent = nullptr);
};

// Opens a folder in the desktop's file manager (QDesktopServices::openUrl).
// While a hook is set, the hook is handed the URL instead: for tests.
using OpenUrlHook = std::function<void(const QUrl& url)>;
void SetOpenUrlHook(OpenUrlHook hook);
void OpenFolder(const QString& folder);

} // namespace kestrine
