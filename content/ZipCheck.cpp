#include "content/Checks.h"

namespace kestrine {

Verdict CheckZip(ContentSource& /*source*/, const CheckBudget& /*budget*/) { return Unchecked("ZIP"); }

} // namespace kestrine
