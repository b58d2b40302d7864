/*
 * Asks where one recovered file is to be saved. The constructor starts in the folder kept from
 * before, and Execute replaces the offered FileName with the chosen path. Execute stores no
 * setting, so KeepFolder has to be called separately once a file is saved.
 */
#include "window/RecoverySaveDialog.h"

#include "window/KeptSettings.h"

#include <QFileInfo>

namespace kestrine {

namespace {

const QString kLastFolderKey = QStringLiteral("recovery/lastFolder");

SaveDialogHook& hook()
{
    static SaveDialogHook installed;
    return installed;
}

} // namespace

RecoverySaveDialog::RecoverySaveDialog(QWidget* parent) : QFileDialog(parent)
{
    setObjectName(QStringLiteral("SaveDialog1"));
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    // Replacing an existing file is asked about first (the default, kept
    // here on purpose).
    setOption(QFileDialog::DontConfirmOverwrite, false);
    const QString kept = KeptSettings().value(kLastFolderKey).toString();
    if (!kept.isEmpty() && QFileInfo(kept).isDir())
        setDirectory(kept);
}

void RecoverySaveDialog::KeepFolder(const QString& folder) { KeptSettings().setValue(kLastFolderKey, folder); }

bool RecoverySaveDialog::Execute()
{
    if (hook()) {
        const std::optional<QString> answer = hook()(FileName);
        if (!answer)
            return false;
        FileName = *answer;
        setDirectory(QFileInfo(FileName).absolutePath());
        return true;
    }
    selectFile(FileName);
    // constFirst needs a list that is not empty, hence the second test. When either test fails,
    // FileName still holds the offered name.
    if (exec() != QDialog::Accepted || selectedFiles().isEmpty())
        return false;
    FileName = selectedFiles().constFirst();
    return true;
}

void SetSaveDialogHook(SaveDialogHook newHook) { hook() = std::move(newHook); }

} // namespace kestrine
