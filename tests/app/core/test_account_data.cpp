// The account's data (command 14): how its members are read, and the rules
// its name and phone are shown by.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/core/AccountData.h"
#include "lib/json/JsonParser.h"

namespace {

foundation::Value parsed(const char* text) {
    auto v = JsonParser().objectWithString(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : foundation::Value();
}

TEST(AccountData, NameAndPhoneRules) {
    EXPECT_EQ(accountdata::displayName(std::nullopt), "安全中心");
    EXPECT_EQ(accountdata::displayName(std::string("")), "安全中心");
    EXPECT_EQ(accountdata::displayName(std::string("(null)")), "安全中心");
    EXPECT_EQ(accountdata::displayName(std::string("abcdefgh")), "abcdefgh");
    EXPECT_EQ(accountdata::displayName(std::string("abcdefghijkl")), "abcdefkl");
    EXPECT_EQ(accountdata::displayName(std::string("张三李四王五赵六钱七")),
              "张三李四王五钱七");  // characters, not bytes
    EXPECT_EQ(accountdata::displayPhone(std::string("13812345678")), "13812345678");
    EXPECT_EQ(accountdata::displayPhone(std::string("1381234567")), "未绑定");
    EXPECT_EQ(accountdata::displayPhone(std::nullopt), "未绑定");
    EXPECT_EQ(accountdata::displayPhone(std::string("(null)")), "未绑定");
}

// A member that is null or of a type it cannot be read as is missing, and
// the others are still read; only a value that is no object is a problem.
TEST(AccountData, MembersOfAnotherTypeReadAsMissing) {
    auto data = AccountData::fromValue(parsed(R"({"name": ["x"], "phone": 13812345678, "image": null,
        "otp": "sometimes", "duration": "256", "enabletime": 1700000000000, "safescore": 80, "checkin": true,
        "products": "otp"})"));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->name, std::nullopt);
    EXPECT_EQ(data->phone, std::optional<std::string>("13812345678"));
    EXPECT_EQ(data->image, std::nullopt);
    EXPECT_EQ(data->otp, std::nullopt);
    EXPECT_EQ(data->duration, std::optional<long long>(256));
    EXPECT_EQ(data->enabletime, std::optional<long long>(1700000000000));
    EXPECT_EQ(data->safescore, std::optional<long long>(80));
    EXPECT_EQ(data->checkin, std::optional<bool>(true));
    EXPECT_FALSE(data->products);

    auto otp = AccountData::fromValue(parsed(R"({"otp": 0, "products": ["otp", "cert"]})"));
    ASSERT_TRUE(otp);
    EXPECT_EQ(otp->otp, std::optional<bool>(false));
    ASSERT_TRUE(otp->products);
    EXPECT_EQ(otp->products->size(), 2u);

    EXPECT_FALSE(AccountData::fromValue(parsed("[1, 2]")));
}

// "otp" is a yes or no the server may also spell as text: "true", "false",
// "1" and "0" read as such (a "false" would otherwise leave payment
// verification shown on); other texts are no answer.
TEST(AccountData, PaymentVerificationInEachSpelling) {
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"true", true},
        {"false", false},
        {"1", true},
        {"0", false},
        {R"("true")", true},
        {R"("false")", false},
        {R"("1")", true},
        {R"("0")", false},
        {R"("yes")", std::nullopt},
        {R"("")", std::nullopt},
        {"2", std::nullopt},
        {R"("FALSE ")", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& [otp, read] : cases) {
        const std::string json = std::string(R"({"name": "n", "otp": )") + otp + "}";
        auto data = AccountData::fromValue(parsed(json.c_str()));
        ASSERT_TRUE(data) << json;
        EXPECT_EQ(data->otp, read) << json;
        EXPECT_EQ(data->name, std::optional<std::string>("n")) << json;
    }
}

// The overview's numbers are read as what they are used as: counts from 0
// to 2^31 - 1, a login time the server's clock shows; anything else is
// missing (the screen shows its none), never a number wrapped round.
TEST(AccountData, OverviewNumbersReadOnlyAsWhatTheyAre) {
    auto data = AccountData::fromValue(parsed(R"({"count": 3000000000, "protects": "-4", "safepoint": "12a",
        "safescore": 99999999999999999999, "lastlogin": "12345678901234567890"})"));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->count, std::nullopt);
    EXPECT_EQ(data->protects, std::nullopt);
    EXPECT_EQ(data->safepoint, std::nullopt);
    EXPECT_EQ(data->safescore, std::nullopt);
    EXPECT_EQ(data->lastlogin, std::nullopt);

    data = AccountData::fromValue(parsed(R"({"count": "7", "protects": 3, "safepoint": 2147483647,
        "safescore": -5, "lastlogin": "1700000000123", "checkin": false})"));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->count, std::optional<long long>(7));
    EXPECT_EQ(data->protects, std::optional<long long>(3));
    EXPECT_EQ(data->safepoint, std::optional<long long>(2147483647));
    EXPECT_EQ(data->safescore, std::optional<long long>(-5));  // the screen keeps it within 0..100
    EXPECT_EQ(data->lastlogin, std::optional<long long>(1700000000123));
    EXPECT_EQ(data->checkin, std::optional<bool>(false));
}

}  // namespace
