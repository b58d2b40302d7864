// frmAbout: the About box. A fixed-size dialog without title-bar buttons:
// the program's icon, name and version, the credits, and a line naming the
// project and its licence. OK closes it.
#pragma once

#include <QDialog>

namespace kestrine {

class TfrmAbout final : public QDialog {
    Q_OBJECT

public:
    explicit TfrmAbout(QWidget* parent = nullptr);
};

// The text of the line at the foot of the box.
extern const char* const kAboutFootText;

} // namespace kestrine
