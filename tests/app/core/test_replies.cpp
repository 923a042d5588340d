// Typed replies: each fromValue() takes a well-formed reply and names the
// member that is missing or of the wrong type.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/core/Replies.h"
#include "lib/json/JsonParser.h"

namespace {

foundation::Value parse(const char* text) {
    auto v = JsonParser().objectWithString(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : foundation::Value();
}

TEST(Replies, HandshakeReplyMembers) {
    struct Case {
        const char* json;
        std::optional<std::string> sid;  // nullopt: fromValue fails
        std::optional<std::string> question;
        const char* error;
    };
    const Case cases[] = {
        {R"({"sid":"S1","question":"3,0,39"})", "S1", "3,0,39", ""},
        {R"({"sid":12345,"question":7})", "12345", "7", ""},
        // The server's word for a binding that is gone; a JSON null or an
        // empty text is no session id a signed command could carry.
        {R"({"sid":"null"})", "null", std::nullopt, ""},
        {R"({"sid":null})", std::nullopt, std::nullopt, R"(member "sid" is not an id)"},
        {R"({"sid":""})", std::nullopt, std::nullopt, R"(member "sid" is not an id)"},
        {R"({"question":"1"})", std::nullopt, std::nullopt, R"(member "sid" is missing)"},
        {R"({"sid":["a"],"question":"1"})", std::nullopt, std::nullopt, R"(member "sid" is not an id)"},
        {R"({"sid":"S","question":{"a":1}})", std::nullopt, std::nullopt, R"(member "question" is not a text)"},
        {R"(["sid"])", std::nullopt, std::nullopt, "the reply is not an object"},
    };
    for (const Case& c : cases) {
        auto reply = HandshakeReply::fromValue(parse(c.json));
        const foundation::ErrorRef& error = reply.error();
        ASSERT_EQ(reply.hasValue(), c.sid.has_value()) << c.json;
        EXPECT_EQ(error ? error->message : std::string(), c.error) << c.json;
        if (error) {
            EXPECT_TRUE(error->is(kReplyErrorDomain, kReplyMalformed)) << c.json;
        }
        if (!reply) continue;
        EXPECT_EQ(reply->sid, *c.sid) << c.json;
        EXPECT_EQ(reply->question, c.question) << c.json;
    }
}

TEST(Replies, BindReplyAcceptsOnlyTrueAndReadsTheServerTime) {
    auto ok = BindReply::fromValue(parse(R"({"result":"true","checktime":1700000123999,"bid":"3132"})"));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->accepted());
    EXPECT_EQ(ok->serverSeconds(), 1700000123);
    EXPECT_EQ(ok->bid, std::optional<std::string>("3132"));

    // A refusal is a reply all the same; only its result says no.
    for (const char* json : {R"({"result":"false"})", R"({"result":true})", R"({})", R"({"result":"202x"})"}) {
        auto r = BindReply::fromValue(parse(json));
        ASSERT_TRUE(r) << json;
        EXPECT_FALSE(r->bound()) << json;
        EXPECT_EQ(r->serverSeconds(), 0) << json;
    }
}

// A reply that took the binding reads only with a token key and a server
// time the phone can make codes with; for both the screen's 202 and the
// synchroniser's "true".
TEST(Replies, ABindingReadsOnlyWithAUsableKeyAndTime) {
    struct Case {
        const char* checktime;  // JSON text of the member, or nullptr: missing
        const char* bid;
        const char* error;  // "" when it reads
    };
    const Case cases[] = {
        {"1700000123999", "\"3132\"", ""},
        {"\"1700000123999\"", "\"aBcD\"", ""},
        {"null", "\"3132\"", R"(member "checktime" is not a time)"},
        {"\"\"", "\"3132\"", R"(member "checktime" is not a time)"},
        {"\"soon\"", "\"3132\"", R"(member "checktime" is not a time)"},
        {"-1700000123999", "\"3132\"", R"(member "checktime" is not a time)"},
        {"1", "\"3132\"", R"(member "checktime" is not a time)"},
        {"1700000123999.5", "\"3132\"", R"(member "checktime" is not a time)"},
        {"99999999999999999999999", "\"3132\"", R"(member "checktime" is not a time)"},
        {"true", "\"3132\"", R"(member "checktime" is not a time)"},
        {nullptr, "\"3132\"", R"(member "checktime" is missing)"},
        {"1700000123999", "null", R"(member "bid" is not a key)"},
        {"1700000123999", "\"\"", R"(member "bid" is not a key)"},
        {"1700000123999", "\"(null)\"", R"(member "bid" is not a key)"},
        {"1700000123999", "\"313\"", R"(member "bid" is not a key)"},
        {"1700000123999", "3132", R"(member "bid" is not a key)"},
        {"1700000123999", "[\"3132\"]", R"(member "bid" is not a key)"},
        {"1700000123999", nullptr, R"(member "bid" is missing)"},
    };
    for (const char* result : {"202", "\"202\"", "\"true\""}) {
        for (const Case& c : cases) {
            std::string json = std::string("{\"result\":") + result;
            if (c.checktime) json += std::string(",\"checktime\":") + c.checktime;
            if (c.bid) json += std::string(",\"bid\":") + c.bid;
            json += "}";
            auto reply = BindReply::fromValue(parse(json.c_str()));
            const foundation::ErrorRef& error = reply.error();
            EXPECT_EQ(error ? error->message : std::string(), c.error) << json;
            if (!reply) continue;
            EXPECT_TRUE(reply->bound()) << json;
            EXPECT_EQ(reply->serverSeconds(), 1700000123) << json;
        }
    }
    // A refusal needs neither, and a refusal's name that is no text is none.
    auto refused = BindReply::fromValue(parse(R"({"result":406,"checktime":null,"bid":"","nick":["x"]})"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), 406);
    EXPECT_EQ(refused->nick, std::nullopt);
}

// A 414 tells the server's words when it sent some; anything else it sent
// there (null, "", a number, an array, an object) gives the screen's own
// notice, never "(null)" and never the network notice of a reply that does
// not read.
TEST(Replies, APaymentRefusalWithoutWordsGetsItsOwnNotice) {
    const struct {
        const char* json;
        const char* notice;
    } cases[] = {
        {R"({"result":414,"message":"账号已冻结"})", "账号已冻结"},
        {R"({"result":414,"message":null})", "获取岚付通账号失败，请重试"},
        {R"({"result":414,"message":""})", "获取岚付通账号失败，请重试"},
        {R"({"result":414,"message":["a"]})", "获取岚付通账号失败，请重试"},
        {R"({"result":414,"message":{"a":1}})", "获取岚付通账号失败，请重试"},
        {R"({"result":414,"message":7})", "获取岚付通账号失败，请重试"},
        {R"({"result":414})", "获取岚付通账号失败，请重试"},
        {R"({"result":415,"message":"x"})", "获取岚付通账号失败，请重试"},
        {R"({"result":200})", "您的禾川账号尚未绑定岚付通"},
    };
    for (const auto& c : cases) {
        auto reply = KorvexAccountReply::fromValue(parse(c.json));
        ASSERT_TRUE(reply) << c.json << ": " << reply.error()->message;
        EXPECT_EQ(korvexRefusalNotice(*reply), c.notice) << c.json;
    }
    // A 202 hands the payment client a name and a token it can use.
    for (const char* json :
         {R"({"result":202,"username":null,"sid":12345678901})", R"({"result":202,"username":"","sid":12345678901})",
          R"({"result":202,"username":"kv@x","sid":-5})", R"({"result":202,"username":"kv@x","sid":0})",
          R"({"result":202,"username":"kv@x","sid":"12a"})"})
        EXPECT_FALSE(KorvexAccountReply::fromValue(parse(json))) << json;
    auto ok = KorvexAccountReply::fromValue(parse(R"({"result":202,"username":"kv@x","sid":12345678901})"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->sid, 12345678901LL);
}

// Whether the payment account holds a digital certificate ("cert") is a yes
// or no the server may also spell as text: "true", "false", "1" and "0" read
// as such; other texts still make the reply unreadable.
TEST(Replies, TheCertificateInEachSpelling) {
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
        {"[true]", std::nullopt},
    };
    for (const auto& [cert, read] : cases) {
        const std::string json = std::string(R"({"result":202,"username":"kv@x","sid":77,"cert":)") + cert + "}";
        auto reply = KorvexAccountReply::fromValue(parse(json.c_str()));
        ASSERT_EQ(bool(reply), read.has_value()) << json;
        if (reply) EXPECT_EQ(reply->cert, *read) << json;
    }
    auto noCert = KorvexAccountReply::fromValue(parse(R"({"result":202,"username":"kv@x","sid":77})"));
    ASSERT_TRUE(noCert);
    EXPECT_FALSE(noCert->cert);
}

TEST(Replies, ReaderIntegersAndBooleans) {
    foundation::Value v = parse(R"({"n":201,"t":"201","x":"201x","f":1.5,"b":true,"one":1,"two":2,"a":[1,2]})");
    struct Case {
        const char* member;
        std::optional<long long> integer;
        std::optional<bool> boolean;
    };
    const Case cases[] = {
        {"n", 201, std::nullopt},          {"t", 201, std::nullopt},          {"x", std::nullopt, std::nullopt},
        {"f", std::nullopt, std::nullopt}, {"b", std::nullopt, true},         {"one", 1, true},
        {"two", 2, std::nullopt},          {"a", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        ReplyReader ints(v);
        EXPECT_EQ(ints.integer(c.member), c.integer) << c.member;
        EXPECT_EQ(ints.ok(), c.integer.has_value()) << c.member;
        ReplyReader bools(v);
        auto b = bools.boolean(c.member);
        EXPECT_EQ(b, c.boolean) << c.member;
        EXPECT_EQ(bools.ok(), c.boolean.has_value()) << c.member;
    }
    // Optional members may be absent; the first problem is the one kept.
    ReplyReader r(v);
    EXPECT_EQ(r.optionalInteger("missing"), std::nullopt);
    EXPECT_EQ(r.optionalBoolean("missing"), std::nullopt);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.array("a")->size(), 2u);
    EXPECT_FALSE(r.array("n"));
    EXPECT_FALSE(r.text("missing"));
    EXPECT_EQ(r.error(), R"(member "n" is not an array)");
}

}  // namespace
