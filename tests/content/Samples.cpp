/*
 * Loads sample bytes, spoils or edits copies of them, and runs the content check over the result.
 * The parameterised test ties these together: it loads a case's sample, hands it to the case's
 * spoil function, and holds the reported offset against the window that came back with the spoiled
 * bytes. A sample that is missing or empty and a search text that is not found both throw, so a
 * case stops there and is not judged on wrong input.
 */
#include "Samples.h"

#include "tests/support/FatImage.h"

#include <gtest/gtest.h>

#include <random>

namespace kestrine::test {

namespace {

// A source that reports any read at or past the end instead of serving it.
class BoundedSource final : public ContentSource {
public:
    explicit BoundedSource(const Bytes& bytes) : m_bytes(bytes) {}
    std::uint64_t Size() const override { return m_bytes.size(); }
    std::size_t Read(std::uint64_t offset, std::span<std::uint8_t> into) override
    {
        // An empty span reads nothing and may start at the end. EXPECT_LT records a failure
        // without returning, so the check still runs on to its verdict.
        if (!into.empty()) {
            EXPECT_LT(offset, m_bytes.size()) << "a read starts at or past the end";
        }
        return MemorySource(m_bytes).Read(offset, into);
    }

private:
    // Held by reference, so the bytes must outlive the source.
    const Bytes& m_bytes;
};

} // namespace

Bytes Sample(const std::string& name)
{
    if (name.empty())
        return {};
    const std::string content = ReadWholeFile(std::filesystem::path(KESTRINE_CONTENT_SAMPLES) / name);
    if (content.empty())
        throw std::runtime_error("no sample " + name);
    return Bytes(content.begin(), content.end());
}

Bytes Overwritten(Bytes bytes, std::size_t from, std::size_t length)
{
    // Seeded from the arguments, so the same call gives the same bytes on every run.
    std::mt19937 other(static_cast<unsigned>(from + length));
    for (std::size_t i = from; i < from + length && i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(other());
    return bytes;
}

Bytes Truncated(Bytes bytes, std::size_t length)
{
    // The minimum keeps resize from padding a short file with zeros.
    bytes.resize(std::min(length, bytes.size()));
    return bytes;
}

Verdict Check(const Bytes& bytes)
{
    BoundedSource source(bytes);
    return CheckContent(source);
}

void PutLe32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutBe32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    // The highest byte goes first: 0x01020304 is stored as 01 02 03 04. A field that runs past the
    // end throws from at().
    for (int i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

std::size_t Find(const Bytes& bytes, std::string_view text, std::size_t from)
{
    const std::size_t at = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).find(text, from);
    if (at == std::string_view::npos)
        throw std::runtime_error("no " + std::string(text) + " in the sample");
    return at;
}

TEST_P(SpoiledFile, IsDamagedWhereTheSpoilingIs)
{
    const SpoilCase& c = GetParam();
    const Spoiled spoiled = c.spoil(Sample(c.sample));
    const Verdict verdict = Check(spoiled.bytes);
    ASSERT_EQ(verdict.Kind, VerdictKind::Damaged) << VerdictText(verdict);
    EXPECT_GE(verdict.DamagedAt, spoiled.earliest) << VerdictText(verdict);
    EXPECT_LE(verdict.DamagedAt, spoiled.latest) << VerdictText(verdict);
}

} // namespace kestrine::test
