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
    EXPECT_EQ(data->safescore, std::optional<std::string>("80"));
    EXPECT_EQ(data->checkin, std::optional<std::string>("1"));  // as the platform prints true
    EXPECT_FALSE(data->products);

    auto otp = AccountData::fromValue(parsed(R"({"otp": 0, "products": ["otp", "cert"]})"));
    ASSERT_TRUE(otp);
    EXPECT_EQ(otp->otp, std::optional<bool>(false));
    ASSERT_TRUE(otp->products);
    EXPECT_EQ(otp->products->size(), 2u);

    EXPECT_FALSE(AccountData::fromValue(parsed("[1, 2]")));
}

}  // namespace
