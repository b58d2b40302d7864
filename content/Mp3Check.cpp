#include "content/Checks.h"

namespace kestrine {

Verdict CheckMp3(ContentSource& /*source*/, const CheckBudget& /*budget*/) { return Unchecked("MP3"); }

} // namespace kestrine
