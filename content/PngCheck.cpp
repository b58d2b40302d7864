#include "content/Checks.h"

namespace kestrine {

Verdict CheckPng(ContentSource& /*source*/, const CheckBudget& /*budget*/) { return Unchecked("PNG"); }

} // namespace kestrine
