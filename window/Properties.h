// frmProperties: the properties dialog of a row. Made at start, after the
// About box, and shown again and again; its contents come with the
// properties command.
#pragma once

#include <QDialog>

namespace kestrine {

class TfrmProperties final : public QDialog {
    Q_OBJECT

public:
    explicit TfrmProperties(QWidget* parent = nullptr);
};

} // namespace kestrine
