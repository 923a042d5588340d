// The toolbox's counters read from the user defaults file, whatever it holds.
#include <gtest/gtest.h>

#include <limits>

#include "app/core/CoreConstants.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"

namespace {

foundation::UserDefaults& ratingDefaults() { return foundation::UserDefaults::standard(); }

}  // namespace

TEST(ConstantsRatingDefaults, ALaunchCountAtTheEndOfItsRangeStaysThere) {
    foundation::ManualClockScope clock;
    constexpr long long kTop = std::numeric_limits<long long>::max();
    ratingDefaults().setString("verno", foundation::device().appVersion);
    ratingDefaults().setObject("starttime", foundation::Date{clock->now()});
    ratingDefaults().setInteger("usecount", kTop - 1);
    CoreConstants::initPersonalUseCheckAndRateVar();
    EXPECT_EQ(ratingDefaults().integerForKey("usecount"), kTop);
    CoreConstants::initPersonalUseCheckAndRateVar();
    EXPECT_EQ(ratingDefaults().integerForKey("usecount"), kTop) << "no wrap to a negative count";
    EXPECT_TRUE(CoreConstants::isRatePromptDue());
}
