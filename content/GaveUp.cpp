/*
 * Turns the time since `started` into an Unchecked verdict, in whole seconds rounded down: 9.8 s
 * reads as 9 s.
 */
#include "content/GaveUp.h"

#include <utility>

namespace kestrine {

Verdict GaveUp(std::string type, std::chrono::steady_clock::time_point started)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    return Unchecked(std::move(type), "gave up after " + std::to_string(seconds.count()) + " s");
}

} // namespace kestrine
