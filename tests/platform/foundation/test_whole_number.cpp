// Whole numbers, durations and deadlines made from a caller's floating-point
// amounts.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "platform/foundation/WholeNumber.h"

using namespace foundation;

namespace {

TEST(WholeNumber, NaNIsRefusedEndlessAndHugeAreTheNearestEnd) {
    const double nan = std::nan("");
    const struct {
        double v;
        std::optional<int64_t> whole;
    } cases[] = {
        {0.0, 0},
        {1.9, 1},
        {-1.9, -1},
        {9007199254740993.0, 9007199254740992},  // as near as a double comes
        {std::ldexp(1.0, 63), INT64_MAX},        // one past the top
        {std::nextafter(std::ldexp(1.0, 63), 0.0), 9223372036854774784},
        {-std::ldexp(1.0, 63), INT64_MIN},
        {1e300, INT64_MAX},
        {-1e300, INT64_MIN},
        {HUGE_VAL, INT64_MAX},
        {-HUGE_VAL, INT64_MIN},
        {nan, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(wholeNumber<int64_t>(c.v), c.whole) << c.v;
    EXPECT_EQ(wholeNumber<uint32_t>(-5.0), 0u);
    EXPECT_EQ(wholeNumber<uint32_t>(4294967296.0), UINT32_MAX);
    EXPECT_EQ(wholeNumber<int>(2147483647.5), INT32_MAX);
    EXPECT_EQ(wholeNumber<int>(-2147483648.5), INT32_MIN);
}

TEST(WholeNumber, SecondsBecomeDurationsAndDeadlinesStayInRange) {
    using std::chrono::milliseconds;
    using std::chrono::nanoseconds;
    EXPECT_EQ(durationFromSeconds<milliseconds>(1.5), milliseconds(1500));
    EXPECT_EQ(durationFromSeconds<milliseconds>(-0.25), milliseconds(-250));
    EXPECT_EQ(durationFromSeconds<nanoseconds>(0.5), nanoseconds(500000000));
    EXPECT_EQ(durationFromSeconds<nanoseconds>(1e10), nanoseconds::max());
    EXPECT_EQ(durationFromSeconds<milliseconds>(HUGE_VAL), milliseconds::max());
    EXPECT_EQ(durationFromSeconds<milliseconds>(-HUGE_VAL), milliseconds::min());
    EXPECT_FALSE(durationFromSeconds<milliseconds>(std::nan("")));

    EXPECT_EQ(addClamped<int64_t>(5, 7), 12);
    EXPECT_EQ(addClamped<int64_t>(1, INT64_MAX), INT64_MAX);
    EXPECT_EQ(addClamped<int64_t>(-1, INT64_MIN), INT64_MIN);
    EXPECT_EQ(addClamped<int64_t>(-1, INT64_MAX), INT64_MAX - 1);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    EXPECT_EQ(addClamped(now, Clock::duration::max()), Clock::time_point::max());
    EXPECT_EQ(addClamped(now, Clock::duration(3)), now + Clock::duration(3));
}

}  // namespace
