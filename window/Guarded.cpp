/*
 * Turns a captured exception into the text of an error box, rethrowing it so that the handlers can
 * sort it by type.
 */
#include "window/Guarded.h"

#include "volume/Messages.h"
#include "window/MessageBox.h"

#include <new>
#include <stdexcept>

namespace kestrine {

void ReportException(std::exception_ptr error)
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base, which would otherwise take it.
        text = QString::fromLatin1(kOutOfMemoryMessage);
    } catch (const std::exception& e) { // a disk failure (EDiskAccess) too: "Error reading disk."
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
        text = QStringLiteral("An unexpected error occurred.");
    }
    MessageBox(text, MB_ICONERROR);
}

} // namespace kestrine
