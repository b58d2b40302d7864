// Expected: a value or an error, with std::expected's names and behaviour
// for what Kestrine uses of it.
#include "base/Expected.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace kestrine;

namespace {

Expected<int, std::string> half(int n)
{
    if (n % 2 != 0)
        return Unexpected(std::to_string(n) + " is odd");
    return n / 2;
}

} // namespace

TEST(Expected, HoldsTheValueOrTheError)
{
    const Expected<int, std::string> value = half(8);
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE(static_cast<bool>(value));
    EXPECT_EQ(*value, 4);
    EXPECT_EQ(value.value(), 4);

    const Expected<int, std::string> error = half(7);
    EXPECT_FALSE(error.has_value());
    EXPECT_FALSE(static_cast<bool>(error));
    EXPECT_EQ(error.error(), "7 is odd");
    // value() without a value throws, and what it throws carries the error.
    try {
        (void)error.value();
        ADD_FAILURE() << "value() of an error returned";
    } catch (const BadExpectedAccess<std::string>& e) {
        EXPECT_EQ(e.error(), "7 is odd");
    }
}

TEST(Expected, AnErrorMadeFromAnotherTypeConvertsToE)
{
    // A literal's Unexpected<const char*> becomes the std::string error.
    const Expected<int, std::string> error = Unexpected("no such table");
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error(), "no such table");
}

TEST(Expected, AMoveOnlyValueMovesInAndOut)
{
    struct Base {
        virtual ~Base() = default;
        int n = 0;
    };
    struct Derived : Base {};
    // A pointer to a derived class converts to the value type, as a return does.
    const auto make = [](bool ok) -> Expected<std::unique_ptr<Base>, std::string> {
        if (!ok)
            return Unexpected(std::string("cannot make it"));
        auto made = std::make_unique<Derived>();
        made->n = 7;
        return made;
    };
    Expected<std::unique_ptr<Base>, std::string> made = make(true);
    ASSERT_TRUE(made);
    EXPECT_EQ((*made)->n, 7);
    const std::unique_ptr<Base> taken = *std::move(made);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->n, 7);

    const Expected<std::unique_ptr<Base>, std::string> failed = make(false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "cannot make it");
}

TEST(Expected, ArrowReachesTheValuesMembers)
{
    Expected<std::string, int> text = std::string("abc");
    EXPECT_EQ(text->size(), 3u);
    text->push_back('d');
    EXPECT_EQ(*text, "abcd");
    const Expected<std::string, int> failed = Unexpected(5);
    EXPECT_EQ(failed.error(), 5);
}

TEST(Expected, VoidSaysDoneOrWhyNot)
{
    const Expected<void, std::string> done;
    EXPECT_TRUE(done.has_value());
    EXPECT_NO_THROW(done.value());

    const Expected<void, std::string> failed = Unexpected("disk full");
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error(), "disk full");
    EXPECT_THROW(failed.value(), BadExpectedAccess<std::string>);
}
