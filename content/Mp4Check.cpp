#include "content/Checks.h"

namespace kestrine {

Verdict CheckMp4(ContentSource& /*source*/, const CheckBudget& /*budget*/) { return Unchecked("MP4"); }

} // namespace kestrine
