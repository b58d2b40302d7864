#include "window/OpenImageDialog.h"

#include <QFileInfo>

namespace kestrine {

namespace {

OpenDialogHook& hook()
{
    static OpenDialogHook installed;
    return installed;
}

} // namespace

OpenImageDialog::OpenImageDialog(QWidget* parent) : QFileDialog(parent)
{
    setObjectName(QStringLiteral("OpenDialog1"));
    setWindowTitle(QStringLiteral("Open Image"));
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    // Raw copies (dd, a floppy's .img/.ima/.vfd, a CD's .iso), the first
    // piece of a split copy (.001), and Expert Witness (E01) images.
    setNameFilters({QStringLiteral("Disk images (*.img *.ima *.dd *.raw *.bin *.iso *.vfd *.E01 *.Ex01 *.001)"),
                    QStringLiteral("All files (*)")});
}

bool OpenImageDialog::Execute()
{
    if (hook()) {
        const std::optional<QString> answer = hook()();
        if (!answer)
            return false;
        FileName = *answer;
        setDirectory(QFileInfo(FileName).absolutePath());
        return true;
    }
    if (exec() != QDialog::Accepted || selectedFiles().isEmpty())
        return false;
    FileName = selectedFiles().constFirst();
    return true;
}

void SetOpenDialogHook(OpenDialogHook newHook) { hook() = std::move(newHook); }

} // namespace kestrine
