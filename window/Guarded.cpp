#include "window/Guarded.h"

#include "volume/DiskAccess.h"
#include "window/MessageBox.h"

#include <new>
#include <stdexcept>

namespace kestrine {

void ReportException(std::exception_ptr error)
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const EDiskAccess& e) {
        text = QString::fromLatin1(e.Message);
    } catch (const std::bad_alloc&) {
        text = QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
        text = QStringLiteral("An unexpected error occurred.");
    }
    MessageBox(text, MB_ICONERROR);
}

} // namespace kestrine
