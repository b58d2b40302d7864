// OpenDialog1: which disk image to open as a drive of the window. A file
// dialog in open mode, titled "Open Image", that offers the usual disk
// image names first and every file after; it keeps the folder it was last
// in from one opening to the next.
#pragma once

#include <QFileDialog>

#include <functional>
#include <optional>

namespace kestrine {

class OpenImageDialog final : public QFileDialog {
    Q_OBJECT

public:
    explicit OpenImageDialog(QWidget* parent = nullptr);

    // The path chosen by the last Execute that returned true.
    QString FileName;

    // Shows the dialog modally; true when the user chose an existing file,
    // whose path is then in FileName.
    bool Execute();
};

// While a hook is set, Execute asks it instead of showing the dialog: it
// answers with a path, or with nothing for a cancel. For tests, which
// cannot click a modal dialog. An empty hook restores the real dialog.
using OpenDialogHook = std::function<std::optional<QString>()>;
void SetOpenDialogHook(OpenDialogHook hook);

} // namespace kestrine
