// frmAbout: the About box. A fixed-size dialog without title-bar buttons:
// the program's icon, name and version, the credits, and a line naming the
// project and its licence. OK closes it.
#pragma once

#include <QDialog>

class QLineEdit;

namespace kestrine {

class TfrmAbout final : public QDialog {
    Q_OBJECT

public:
    explicit TfrmAbout(QWidget* parent = nullptr);

protected:
    // Made once and shown again and again: a desktop that changed its
    // palette (light to dark) meanwhile has the box in its new colours.
    void showEvent(QShowEvent* event) override;

private:
    // The foot line's colours, from the box's palette.
    void colourFoot();

    QLineEdit* foot_ = nullptr;
};

// The text of the line at the foot of the box.
extern const char* const kAboutFootText;

} // namespace kestrine
