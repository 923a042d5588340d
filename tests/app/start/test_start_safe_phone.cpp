// A safe phone or a push setting the server holds and the store could not
// keep (a full disk) is written to the store when it can be: as the app
// ends, from this run's memory, where the defaults could not keep it past
// the run either; at the next start, from the defaults. A push change still
// out when the app ended is not known at the next start.
#include <gtest/gtest.h>

#include <functional>

#include "app/core/PushSettingRecord.h"
#include "app/core/SafePhoneRecord.h"
#include "app/core/StoreKeys.h"
#include "app/cycle/Constants.h"
#include "tests/app/start/StartFixture.h"
#include "tests/support/FileSizeLimit.h"

using namespace starttest;

namespace {

// Bound, without a safe phone, push notices on.
const std::map<std::string, std::string> kBoundBeforeTheChange = {
    {"read_index", "3.0.0"}, {"passward", "null"}, {"uuid", "U-1"}, {"safePhone", "null"}, {"isPushInfo", "1"}};

struct KeptRecord {
    const char* name;
    const char* storeKey;
    const char* defaultsKey;
    std::function<bool(const std::string&)> keep;
    const char* before;
    const char* serverHolds;
};

const KeptRecord kRecords[] = {
    {"safe phone", StoreKeys::safePhone, "safePhoneNotKept", safephone::keep, "null", "138******78"},
    {"push setting", StoreKeys::isPushInfo, "pushNotKept", pushsetting::keep, "1", "0"},
};

std::string stored(const char* key) { return Constants::getValueFromDBByKey(key).value_or("<no store>"); }

// `launch` starts the app on the store written.
void keptAsTheAppEnds(const KeptRecord& r, const std::function<void()>& launch) {
    writeStore(kBoundBeforeTheChange);
    launch();
    {
        testsupport::FileSizeLimit full(16);  // neither the store nor the defaults can be written
        EXPECT_FALSE(r.keep(r.serverHolds));
    }
    EXPECT_EQ(stored(r.storeKey), r.before);
    foundation::UserDefaults::resetStandard();  // what the defaults file holds
    EXPECT_FALSE(foundation::UserDefaults::standard().stringForKey(r.defaultsKey));
    ui::Application::shared().terminate();
    EXPECT_EQ(stored(r.storeKey), r.serverHolds);
}

void keptAtTheNextStart(const KeptRecord& r, const std::function<void()>& launch) {
    writeStore(kBoundBeforeTheChange);
    auto& defaults = foundation::UserDefaults::standard();
    defaults.setString(r.defaultsKey, std::string("U-1\n") + r.serverHolds);
    ASSERT_TRUE(defaults.synchronize());
    launch();
    EXPECT_EQ(stored(r.storeKey), r.serverHolds);
    EXPECT_FALSE(defaults.stringForKey(r.defaultsKey));
}

}  // namespace

TEST_F(StartTest, ASafePhoneTheStoreCouldNotKeepIsKeptAsTheAppEnds) {
    keptAsTheAppEnds(kRecords[0], [this] { launch(); });
}

TEST_F(StartTest, ASafePhoneRememberedInTheDefaultsIsKeptAtTheNextStart) {
    keptAtTheNextStart(kRecords[0], [this] { launch(); });
}

TEST_F(StartTest, APushSettingTheStoreCouldNotKeepIsKeptAsTheAppEnds) {
    keptAsTheAppEnds(kRecords[1], [this] { launch(); });
}

TEST_F(StartTest, APushSettingRememberedInTheDefaultsIsKeptAtTheNextStart) {
    keptAtTheNextStart(kRecords[1], [this] { launch(); });
}

// A push change out when the app ended (its outcome never handled): the
// next start marks the setting as not known, which the settings row says.
TEST_F(StartTest, APushChangeOutWhenTheAppEndedIsNotKnownAtTheNextStart) {
    writeStore(kBoundBeforeTheChange);
    auto& defaults = foundation::UserDefaults::standard();
    defaults.setBool(pushsetting::kOutKey, true);
    ASSERT_TRUE(defaults.synchronize());
    launch();
    EXPECT_TRUE(defaults.boolForKey(pushsetting::kUnknownKey));
    EXPECT_FALSE(defaults.objectForKey(pushsetting::kOutKey));
    EXPECT_EQ(stored(StoreKeys::isPushInfo), "1");
}
