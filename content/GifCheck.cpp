#include "content/Checks.h"

namespace kestrine {

Verdict CheckGif(ContentSource& /*source*/, const CheckBudget& /*budget*/) { return Unchecked("GIF"); }

} // namespace kestrine
