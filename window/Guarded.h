// The top-level report. An exception must never unwind through Qt's event
// loop, so every handler connected to a signal is wrapped: what escapes it
// is shown in the program's message box and the window goes on.
#pragma once

#include <exception>
#include <utility>

namespace kestrine {

// Shows the exception in a message box: a disk failure by its own message
// ("Error reading disk."), anything else by what it says of itself.
void ReportException(std::exception_ptr error);

// A slot that runs `handler` and reports whatever escapes it. Such handlers
// take no arguments: the signal's are not needed, as the program's handlers
// ignore their sender.
template <class Handler>
auto Guarded(Handler handler)
{
    return [handler = std::move(handler)]() mutable {
        try {
            handler();
        } catch (...) {
            ReportException(std::current_exception());
        }
    };
}

// The same for a member function: Guarded(this, &TForm1::cmdRefreshClick).
// A handler that needs the signal's arguments (the key of a key press)
// takes them, and the slot passes them on.
template <class Object, class Result, class... Args>
auto Guarded(Object* object, Result (Object::*handler)(Args...))
{
    return [object, handler](Args... args) {
        try {
            (object->*handler)(args...);
        } catch (...) {
            ReportException(std::current_exception());
        }
    };
}

} // namespace kestrine
