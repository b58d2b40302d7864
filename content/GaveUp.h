// The verdict of a check that ran out of its time: the type it had
// recognised, and how long it ran ("gave up after 10 s").
#pragma once

#include "content/Verdict.h"

#include <chrono>
#include <string>

namespace kestrine {

Verdict GaveUp(std::string type, std::chrono::steady_clock::time_point started);

} // namespace kestrine
