// A safe phone the server holds and the store could not keep (a full disk)
// is written to the store when it can be: as the app ends, from this run's
// memory, where the defaults could not keep it past the run either; at the
// next start, from the defaults.
#include <gtest/gtest.h>

#include "app/core/SafePhoneRecord.h"
#include "app/core/StoreKeys.h"
#include "app/cycle/Constants.h"
#include "tests/app/start/StartFixture.h"
#include "tests/support/FileSizeLimit.h"

using namespace starttest;

namespace {

const std::map<std::string, std::string> kBoundWithoutSafePhone = {
    {"read_index", "3.0.0"}, {"passward", "null"}, {"uuid", "U-1"}, {"safePhone", "null"}};

std::string storedSafePhone() { return Constants::getValueFromDBByKey(StoreKeys::safePhone).value_or("<no store>"); }

}  // namespace

TEST_F(StartTest, ASafePhoneTheStoreCouldNotKeepIsKeptAsTheAppEnds) {
    writeStore(kBoundWithoutSafePhone);
    launch();
    {
        testsupport::FileSizeLimit full(16);  // neither the store nor the defaults can be written
        EXPECT_FALSE(safephone::keep("138******78"));
    }
    EXPECT_EQ(storedSafePhone(), "null");
    foundation::UserDefaults::resetStandard();  // what the defaults file holds
    EXPECT_FALSE(foundation::UserDefaults::standard().stringForKey("safePhoneNotKept"));
    ui::Application::shared().terminate();
    EXPECT_EQ(storedSafePhone(), "138******78");
}

TEST_F(StartTest, ASafePhoneRememberedInTheDefaultsIsKeptAtTheNextStart) {
    writeStore(kBoundWithoutSafePhone);
    auto& defaults = foundation::UserDefaults::standard();
    defaults.setString("safePhoneNotKept", "U-1\n138******78");
    ASSERT_TRUE(defaults.synchronize());
    launch();
    EXPECT_EQ(storedSafePhone(), "138******78");
    EXPECT_FALSE(defaults.stringForKey("safePhoneNotKept"));
}
