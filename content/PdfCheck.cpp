#include "content/Checks.h"

namespace kestrine {

Verdict CheckPdf(ContentSource& /*source*/, const CheckBudget& /*budget*/) { return Unchecked("PDF"); }

} // namespace kestrine
