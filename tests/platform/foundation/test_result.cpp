// Result and its early return: a failure goes out of the calling function
// unchanged (the same error object), a value comes out once and may be a
// type that only moves.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/foundation/Result.h"

namespace {

using foundation::Error;
using foundation::ErrorRef;
using foundation::Result;

const ErrorRef kBroken = Error::make("TestDomain", 7, "broken");

Result<int> number(bool ok) {
    if (!ok) return kBroken;
    return 41;
}

// Calls `make` once per use of the macro; counts the calls.
int calls = 0;
Result<std::unique_ptr<int>> boxed(bool ok) {
    ++calls;
    if (!ok) return kBroken;
    return std::make_unique<int>(5);
}

Result<std::string> numberAndBox(bool numberOk, bool boxOk) {
    int n = QUENTA_TRY(number(numberOk));
    std::unique_ptr<int> box = QUENTA_TRY(boxed(boxOk));
    return std::to_string(n + 1) + "/" + std::to_string(*box);
}

TEST(Result, TryGivesTheValueOrReturnsTheErrorUnchanged) {
    struct Case {
        bool numberOk, boxOk;
        const char* value;  // nullptr: the failure comes back
        int boxCalls;
    };
    const Case cases[] = {
        {true, true, "42/5", 1},
        {false, true, nullptr, 0},  // the first failure ends the function
        {true, false, nullptr, 1},
    };
    for (const auto& c : cases) {
        calls = 0;
        auto r = numberAndBox(c.numberOk, c.boxOk);
        EXPECT_EQ(calls, c.boxCalls);
        if (c.value) {
            ASSERT_TRUE(r);
            EXPECT_EQ(*r, c.value);
            EXPECT_EQ(r.error(), nullptr);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), kBroken);  // the very error, not a copy
            EXPECT_EQ(r.value(), std::nullopt);
        }
    }
}

TEST(Result, ValueOrTakesTheFallbackOnlyOnFailure) {
    EXPECT_EQ(number(true).valueOr(-1), 41);
    EXPECT_EQ(number(false).valueOr(-1), -1);
    auto box = boxed(true).valueOr(nullptr);
    ASSERT_TRUE(box);  // moved out of the result, not copied
    EXPECT_EQ(*box, 5);
    EXPECT_EQ(boxed(false).valueOr(nullptr), nullptr);
}

TEST(Result, ReportToWritesTheErrorOnlyOnFailure) {
    ErrorRef error = Error::make("Other", 1);
    EXPECT_TRUE(number(true).reportTo(&error));
    EXPECT_EQ(error->domain, "Other");  // left alone on success
    EXPECT_FALSE(number(false).reportTo(&error));
    EXPECT_EQ(error, kBroken);
    EXPECT_FALSE(number(false).reportTo(nullptr));
}

}  // namespace
