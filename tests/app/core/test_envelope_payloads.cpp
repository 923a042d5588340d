// Payload forms, request address and the reply wrapper.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/core/Deployment.h"
#include "app/core/Envelope.h"
#include "app/core/rsaUtil.h"
#include "lib/json/JsonError.h"
#include "lib/json/JsonParser.h"

namespace {

TEST(EnvelopePayloads, TextPayload) {
    EXPECT_EQ(TextPayload(ServerCommand::Handshake, {"4a7074688ea4a32cd257f7c672d56365", "0"}).text(),
              "0;4a7074688ea4a32cd257f7c672d56365,0");
    EXPECT_EQ(TextPayload(ServerCommand::ServerTime, {"6F9619FF-8B86-D011-B42D-00C04FC964FF"}).text(),
              "20;6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(TextPayload(ServerCommand::PendingLogins, {}).text(), "21;");
    EXPECT_EQ(TextPayload(ServerCommand::Suggestion, {"", "", "x"}).text(), "28;,,x");
}

TEST(EnvelopePayloads, JsonPayloadCarriesTheCommandAsText) {
    foundation::Dictionary fields;
    fields.set("uuid", "u-1");
    fields.set("service", "99");  // the command number wins
    fields.set("count", 3);
    fields.set("name", "\u5b89\u5168");
    std::optional<std::string> text = JsonPayload(ServerCommand::PaymentAccount, fields).text();
    ASSERT_TRUE(text);
    foundation::Result<foundation::Value> back = JsonParser().objectWithString(*text);
    ASSERT_TRUE(back && back->isDictionary());
    EXPECT_EQ(*back->get("service"), foundation::Value("32"));
    EXPECT_EQ(*back->get("uuid"), foundation::Value("u-1"));
    EXPECT_EQ(back->get("count")->intValue(), 3);
    EXPECT_EQ(*back->get("name"), foundation::Value("\u5b89\u5168"));
    EXPECT_EQ(back->asDictionary()->size(), 4u);
}

TEST(EnvelopePayloads, JsonPayloadThatCannotBeWrittenGivesNil) {
    foundation::Dictionary fields;
    fields.set("bad", std::numeric_limits<double>::infinity());
    EXPECT_EQ(JsonPayload(ServerCommand::Lock, fields).text(), std::nullopt);
}

TEST(EnvelopePayloads, RequestAddress) {
    setenv("QUENTA_SERVER_URL", "http://example.test:81/sc/safeCenter.do?", 1);
    EXPECT_EQ(requestAddress("00ff"), "http://example.test:81/sc/safeCenter.do?c=00ff");
    std::optional<std::string> address = requestAddressForPayload("20;u");
    ASSERT_TRUE(address);
    const std::string prefix = "http://example.test:81/sc/safeCenter.do?c=";
    ASSERT_EQ(address->substr(0, prefix.size()), prefix);
    EXPECT_EQ(rsaUtil::RSA_decrypt(address->substr(prefix.size())), "20;u");
    // A payload that cannot be enciphered gives no address at all.
    EXPECT_EQ(requestAddressForPayload("\u5b89"), std::nullopt);
    unsetenv("QUENTA_SERVER_URL");
}

TEST(EnvelopePayloads, ReplyContent) {
    struct Case {
        const char* body;
        std::optional<std::string> content;
    } cases[] = {
        {R"({"safecenter":"1","content":"abc"})", "abc"},
        {R"({"content":"abc","safecenter":1})", "abc"},
        {R"({"safecenter":null,"content":"abc"})", "abc"},
        {R"({"safecenter":"1","content":12})", "12"},
        {R"({"safecenter":"1"})", std::nullopt},
        {R"({"content":"abc"})", std::nullopt},
        {R"([{"safecenter":"1","content":"abc"}])", std::nullopt},
        {R"({"safecenter":"1","content":)", std::nullopt},
        {"", std::nullopt},
        {"<html>502</html>", std::nullopt},
    };
    for (const Case& c : cases) {
        foundation::Result<std::string> content = ReplyEnvelope::content(c.body);
        EXPECT_EQ(content.value(), c.content) << c.body;
        // A body that is no wrapper says so, and why.
        if (!content) EXPECT_TRUE(content.error()->is(kReplyErrorDomain, kReplyNotEnvelope)) << c.body;
    }
    EXPECT_NE(ReplyEnvelope::content(R"({"safecenter":"1"})").error()->message.find(R"("content" is missing)"),
              std::string::npos);
    // A body that does not parse keeps the parser's reason under the envelope's.
    EXPECT_TRUE(ReplyEnvelope::content("<html>502</html>").error()->hasCause(kJsonParserErrorDomain, kJsonParseFailed));
}

TEST(EnvelopePayloads, OpenDeciphersTheContent) {
    std::string cipher = *rsaUtil::RSA_encrypt(R"({"result":"true","name":"%E5%AE%89"})");
    std::string body = R"({"safecenter":"1","content":")" + cipher + "\"}";
    EXPECT_EQ(ReplyEnvelope::open(body).value(), "{\"result\":\"true\",\"name\":\"\u5b89\"}");
    foundation::Result<std::string> garbled = ReplyEnvelope::open(R"({"safecenter":"1","content":"0123"})");
    ASSERT_FALSE(garbled);
    EXPECT_TRUE(garbled.error()->is(kReplyErrorDomain, kReplyUndecipherable));
    foundation::Result<std::string> notJson = ReplyEnvelope::open("not json");
    ASSERT_FALSE(notJson);
    EXPECT_TRUE(notJson.error()->is(kReplyErrorDomain, kReplyNotEnvelope));
}

TEST(EnvelopePayloads, RemoteLogOut) {
    struct Case {
        const char* plain;
        bool logOut;
    } cases[] = {
        {R"({"result":201})", true},
        {R"({"result":"201"})", true},
        {R"({"result":201,"x":1})", true},
        {R"({"result":200})", false},
        {R"({"result":"true"})", false},
        {R"({"result":null})", false},
        {R"({"result":true})", false},
        {R"({"result":201.0})", true},
        {R"({"result":2.01e2})", true},
        {R"({"result":" 201 "})", true},
        // Only the value 201 itself: nothing that merely ends as 201 when cut
        // to 32 bits or read up to its first letter wipes the account.
        {R"({"result":4294967497})", false},
        {R"({"result":-4294967095})", false},
        {R"({"result":"4294967497"})", false},
        {R"({"result":"201abc"})", false},
        {R"({"result":"201.5"})", false},
        {R"({"result":201.5})", false},
        {R"({"result":[201]})", false},
        {R"({"result":{"code":201}})", false},
        {R"({"other":201})", false},
        {R"([201])", false},
        {"201", false},
        {"1700000000", false},
        {"", false},
    };
    for (const Case& c : cases) {
        foundation::Result<foundation::Value> json = ReplyEnvelope::json(c.plain);
        EXPECT_EQ(json && ReplyEnvelope::isRemoteLogOut(*json), c.logOut) << c.plain;
    }
    foundation::Result<foundation::Value> bare = ReplyEnvelope::json("1700000000");
    ASSERT_FALSE(bare);
    EXPECT_TRUE(bare.error()->is(kReplyErrorDomain, kReplyNotJson));
    EXPECT_TRUE(bare.error()->hasCause(kJsonParserErrorDomain, kJsonParseFailed));
    EXPECT_TRUE(ReplyEnvelope::json(R"({"a":1})"));
}

}  // namespace
