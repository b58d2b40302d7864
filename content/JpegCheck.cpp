#include "content/Checks.h"

namespace kestrine {

Verdict CheckJpeg(ContentSource& /*source*/, const CheckBudget& /*budget*/) { return Unchecked("JPEG"); }

} // namespace kestrine
