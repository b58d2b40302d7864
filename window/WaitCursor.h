// The hourglass while the disk is read. Qt's override cursor is a stack, so
// every set must be matched by one restore; a guard object does that on
// every way out of a scope, a raised failure included.
#pragma once

#include <QGuiApplication>

namespace kestrine {

class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace kestrine
