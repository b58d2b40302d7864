// The program's one message box: modal, captioned "Kestrine", a single OK
// button, and the icon that its MB_ flags name. Every message to the user
// goes through here, so a test can record them instead of showing them.
//
// The MB_ flags are the classic message-box flags each message is written
// with; with the drive letters and the disk service (platform/dos/) they
// are the edge where that register-and-flag surface meets Qt.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace kestrine {

// The message-box flags the program passes; only the icon group and the
// modality bits mean anything here.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_SYSTEMMODAL = 0x1000;
inline constexpr unsigned MB_TOPMOST = 0x40000;

inline const QString kApplicationTitle = QStringLiteral("Kestrine");

// Shows `text` and waits for OK. The answer is never used.
void MessageBox(const QString& text, unsigned flags);

// The box MessageBox would show, not yet shown: a test looks at it here.
std::unique_ptr<QMessageBox> MakeMessageBox(const QString& text, unsigned flags);

// While a hook is set, MessageBox hands it the text and flags and shows
// nothing. For tests, which cannot click a modal box away. An empty hook
// restores the real box.
using MessageBoxHook = std::function<void(const QString& text, unsigned flags)>;
void SetMessageBoxHook(MessageBoxHook hook);

} // namespace kestrine
