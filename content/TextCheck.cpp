#include "content/Checks.h"

namespace kestrine {

Verdict CheckText(ContentSource& /*source*/, const CheckBudget& /*budget*/) { return Unchecked(""); }

} // namespace kestrine
