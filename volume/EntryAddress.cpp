/*
 * Turns an entry address into text and back. Parsing cuts at the first separator and holds both
 * halves to the same strict number check, so either written form reads back as the same address.
 */
#include "volume/EntryAddress.h"

#include <charconv>

namespace kestrine {

std::string AddressText(const EntryAddress& address, char separator)
{
    return std::to_string(address.DirectoryCluster) + separator + std::to_string(address.Slot);
}

namespace {

// A whole decimal number of 32 bits; from_chars alone would take a prefix.
std::optional<std::uint32_t> number(std::string_view text)
{
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12x" stops before the end, and 4294967296 is out of range; both give nothing.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<EntryAddress> ParseAddress(std::string_view text)
{
    // A second separator stays in the slot text and fails there: "2:17:3" leaves "17:3".
    const std::size_t colon = text.find_first_of(":-");
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::optional<std::uint32_t> cluster = number(text.substr(0, colon));
    const std::optional<std::uint32_t> slot = number(text.substr(colon + 1));
    if (!cluster || !slot)
        return std::nullopt;
    return EntryAddress{*cluster, *slot};
}

} // namespace kestrine
