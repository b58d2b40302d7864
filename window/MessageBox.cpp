#include "window/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace kestrine {

namespace {

MessageBoxHook& hook()
{
    static MessageBoxHook installed;
    return installed;
}

QMessageBox::Icon iconFor(unsigned flags)
{
    switch (flags & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

} // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(const QString& text, unsigned flags)
{
    auto box = std::make_unique<QMessageBox>(iconFor(flags), kApplicationTitle, text, QMessageBox::Ok,
                                             QApplication::activeWindow());
    // Every box blocks the whole program until OK; "system-modal" is as far
    // as an application can go, and "topmost" keeps it above other windows.
    box->setWindowModality(Qt::ApplicationModal);
    if ((flags & (MB_SYSTEMMODAL | MB_TOPMOST)) != 0)
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
    return box;
}

void MessageBox(const QString& text, unsigned flags)
{
    if (hook()) {
        hook()(text, flags);
        return;
    }
    MakeMessageBox(text, flags)->exec();
}

void SetMessageBoxHook(MessageBoxHook newHook) { hook() = std::move(newHook); }

} // namespace kestrine
