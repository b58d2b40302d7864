// SaveDialog1: where a recovered file is saved. A file dialog in save mode
// that asks before it replaces an existing file. Its file name is offered
// before it is shown and holds the chosen path afterwards; the dialog keeps
// the folder it was last in from one recovery to the next, and the folder
// a file was last saved in from one run to the next.
#pragma once

#include <QFileDialog>

#include <functional>
#include <optional>

namespace kestrine {

class RecoverySaveDialog final : public QFileDialog {
    Q_OBJECT

public:
    explicit RecoverySaveDialog(QWidget* parent = nullptr);

    // The name offered before Execute; the chosen path after it.
    QString FileName;

    // Shows the dialog modally with FileName offered; true when the user
    // chose a file, whose path is then in FileName.
    bool Execute();

    // The folder the dialog opens in: where it was last; at first the
    // folder kept from the last run, or the current folder when none was
    // kept or it is gone.
    QString StartFolder() const { return directory().absolutePath(); }

    // Keeps `folder`, where a file was just saved, for the next run.
    static void KeepFolder(const QString& folder);
};

// While a hook is set, Execute asks it instead of showing the dialog: it is
// handed the offered name and answers with a path, or with nothing for a
// cancel. For tests, which cannot click a modal dialog. The dialog then
// moves to the answer's folder, as it would have. An empty hook restores
// the real dialog.
using SaveDialogHook = std::function<std::optional<QString>(const QString& offeredName)>;
void SetSaveDialogHook(SaveDialogHook hook);

} // namespace kestrine
