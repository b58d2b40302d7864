#include "window/Properties.h"

#include "window/MessageBox.h"

namespace kestrine {

TfrmProperties::TfrmProperties(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmProperties"));
    setWindowTitle(kApplicationTitle);
}

} // namespace kestrine
