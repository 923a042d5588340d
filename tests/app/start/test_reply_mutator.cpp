// Every command of the catalogue whose reply the app reads as JSON, with each
// field of a good reply replaced in turn by null, "", the wrong type, a
// negative, a huge and a non-numeric value, left out, and the whole reply
// wrapped twice: the app's reader for that reply never crashes (the
// sanitizers watch), and a reply it takes never carries a value the app
// cannot use. The binding reply also goes through the test server and the
// serial synchroniser to the real store: it reports a binding exactly when
// the store holds one, and then with a key and time difference that work.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/core/AccountData.h"
#include "app/core/CoreConstants.h"
#include "app/core/DBController.h"
#include "app/core/GetSid.h"
#include "app/core/LogoutAccount.h"
#include "app/core/Models.h"
#include "app/core/Replies.h"
#include "app/core/ServerCommand.h"
#include "app/core/StoreKeys.h"
#include "app/core/VerifyReplies.h"
#include "app/core/initUtil.h"
#include "app/screens/bind/BindModel.h"
#include "app/screens/hub/HubModel.h"
#include "app/screens/log/SafeAuditLog.h"
#include "app/screens/pin/PinModel.h"
#include "app/screens/protect/LockTypes.h"
#include "app/screens/protect/ProtectionTable.h"
#include "lib/json/JsonParser.h"
#include "lib/json/JsonWriter.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "tests/server/TestServer.h"

namespace {

using foundation::Value;

// ---------------------------------------------------------------- mutations

struct Mutant {
    std::string label;  // such as `"bid" -> null`
    Value reply;
};

// What a field is replaced by; nullopt: it is left out.
std::vector<std::pair<const char*, std::optional<Value>>> replacements() {
    foundation::Dictionary object;
    object.set("a", Value(1));
    return {
        {"null", Value()},
        {"\"\"", Value("")},
        {"[]", Value(foundation::Array{})},
        {"{}", Value(object)},
        {"true", Value(true)},
        {"-1", Value(-1)},
        {"-1700000000000", Value(-1700000000000LL)},
        {"9223372036854775807", Value(9223372036854775807LL)},
        {"1e300", Value(1e300)},
        {"1.5", Value(1.5)},
        {"\"x!\"", Value("x!")},
        {"\"99999999999999999999999\"", Value("99999999999999999999999")},
        {"missing", std::nullopt},
    };
}

// Every reply that differs from `value` in one field (at any depth; the first
// element of an array stands for all of them).
std::vector<Mutant> mutantsOf(const Value& value, const std::string& path = "") {
    std::vector<Mutant> out;
    if (const foundation::Dictionary* dict = value.asDictionary()) {
        for (const std::string& key : dict->keys()) {
            const std::string at = path + "\"" + key + "\"";
            for (const auto& [label, replacement] : replacements()) {
                foundation::Dictionary changed = *dict;
                if (replacement)
                    changed.set(key, *replacement);
                else
                    changed.remove(key);
                out.push_back({at + " -> " + label, Value(changed)});
            }
            for (Mutant& inner : mutantsOf(*dict->find(key), at + ".")) {
                foundation::Dictionary changed = *dict;
                changed.set(key, inner.reply);
                out.push_back({inner.label, Value(changed)});
            }
        }
    } else if (const foundation::Array* array = value.asArray(); array && !array->empty()) {
        for (Mutant& inner : mutantsOf((*array)[0], path + "[0].")) {
            foundation::Array changed = *array;
            changed[0] = inner.reply;
            out.push_back({inner.label, Value(changed)});
        }
    }
    return out;
}

// The reply inside a second wrapper, as a server that wrapped it twice sends it.
Value wrappedTwice(const Value& reply) {
    foundation::Dictionary wrapper;
    wrapper.set("safecenter", Value("1"));
    wrapper.set("content", Value(*JsonWriter().stringWithObject(reply)));
    return Value(wrapper);
}

Value parse(const char* text) {
    auto v = JsonParser().objectWithString(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : Value();
}

// ---------------------------------------------------------------- what a value is used as

constexpr long long kEarliestMs = 1000000000000LL;  // 2001
constexpr long long kLatestMs = 7258118400000LL;    // 2200

bool usableKey(const std::optional<std::string>& key) {
    if (!key || key->empty() || key->size() % 2) return false;
    for (char c : *key)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}
bool usableTime(std::optional<long long> ms) { return ms && *ms >= kEarliestMs && *ms < kLatestMs; }
bool usableName(const std::optional<std::string>& text) { return text && !text->empty() && *text != "(null)"; }

// The app's reader of one command's reply: "" when it refuses the reply or
// takes it with values it can use, else what it took that it cannot use.
using Reader = std::function<std::string(const Value&)>;

struct Row {
    ServerCommand command;
    int operation;
    const char* good;  // a reply the app takes
    Reader read;
};

template <class Reply>
foundation::Result<Reply> read(const Value& v) {
    return Reply::fromValue(v);
}

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {ServerCommand::Handshake, kAnyOperation, R"({"sid":"S1","question":"3,0,39"})",
         [](const Value& v) -> std::string {
             Answer answer;
             answer.mac = "4a7074688ea4a32cd257f7c672d56365";
             GetSid::readReply(*JsonWriter().stringWithObject(v), answer);
             if (answer.answer == std::optional<std::string>(AnswerNetworkError) ||
                 answer.answer == std::optional<std::string>(AnswerRemoteLogout))
                 return "";
             if (!usableName(answer.sid)) return "a session id of " + foundation::describe(answer.sid);
             if (!usableName(answer.answer)) return "no proof";
             return "";
         }},
        {ServerCommand::Lock, 0, R"([{"id":1,"name":"a","description":"b"},{"id":2,"name":"c","description":"d"}])",
         [](const Value& v) -> std::string {
             // The ids are bits of the mask the lock is sent with.
             for (const LockType& type : lockTypesFromReply(v))
                 if (type.id <= 0 || type.id > (1LL << 30)) return "a lock type " + std::to_string(type.id);
             return "";
         }},
        {ServerCommand::ProtectionStatus, kAnyOperation, R"({"isSuccess":true,"protects":["1","3"],"lock":false})",
         [](const Value& v) -> std::string {
             (void)read<ProtectionStatusReply>(v);
             return "";
         }},
        {ServerCommand::ProtectionChange, kAnyOperation,
         R"({"isSuccess":true,"protect":"1","tips":"ok","enabletime":1700000000000})",
         [](const Value& v) -> std::string {
             auto r = read<ProtectionChangeReply>(v);
             if (r && r->enabletime && !usableTime(r->enabletime))
                 return "a lock time " + std::to_string(*r->enabletime);
             return "";
         }},
        {ServerCommand::SecurityLog, kAnyOperation,
         R"([{"id":7,"type":0,"category":1,"time":"1700000000000","location":"杭州"}])",
         [](const Value& v) -> std::string {
             if (const foundation::Array* events = v.asArray())
                 for (const Value& e : *events)
                     if (auto event = LogEvent::fromValue(e)) lookOfEvent(*event);
             return "";
         }},
        {ServerCommand::AccountData, kAnyOperation,
         R"({"name":"n","phone":"13800000000","otp":true,"duration":255,"enabletime":1700000000000,)"
         R"("protects":"3","products":["a"]})",
         [](const Value& v) -> std::string {
             auto r = read<AccountData>(v);
             if (!r) return "";
             accountdata::displayName(r->name);
             accountdata::displayPhone(r->phone);
             if (r->duration && (*r->duration < 0 || *r->duration >= (1LL << 24)))
                 return "an hour mask " + std::to_string(*r->duration);
             if (r->enabletime && !usableTime(r->enabletime)) return "a lock time " + std::to_string(*r->enabletime);
             return "";
         }},
        {ServerCommand::AccountData, 2, R"({"count":3})",
         [](const Value& v) -> std::string {
             // The badge's number.
             auto r = read<hub::BadgeReply>(v);
             if (r && (r->count < 0 || r->count > 2147483647LL)) return "a count " + std::to_string(r->count);
             return "";
         }},
        {ServerCommand::BindSerial, kAnyOperation, R"({"result":"true","checktime":1700000123999,"bid":"3132"})",
         [](const Value& v) -> std::string {
             auto r = read<BindReply>(v);
             if (!r || !r->bound()) return "";
             if (!usableKey(r->bid)) return "a key " + foundation::describe(r->bid);
             if (!usableTime(r->checktime)) return "a server time";
             return "";
         }},
        {ServerCommand::LetGo, kAnyOperation, R"({"isSuccess":false,"message":"m"})",
         [](const Value& v) -> std::string {
             // A refusal's words are shown as they are.
             auto r = read<LetGoReply>(v);
             if (r && r->message && !usableName(r->message)) return "a message " + *r->message;
             return "";
         }},
        {ServerCommand::PendingLogins, kAnyOperation,
         R"({"isSuccess":true,"results":[{"time":"1700000000000","location":"l","business":"b","checkid":"c1"}]})",
         [](const Value& v) -> std::string {
             (void)read<PollReply>(v);
             return "";
         }},
        {ServerCommand::StartPinTime, kAnyOperation, R"({"time":1700000000000})",
         [](const Value& v) -> std::string {
             // The end of a freeze is counted from it.
             auto seconds = pin::unfreezeServerSeconds(v);
             if (seconds && (*seconds < kEarliestMs / 1000 || *seconds >= kLatestMs / 1000))
                 return "a server time of " + std::to_string(*seconds) + " s";
             return "";
         }},
        {ServerCommand::Advert, kAnyOperation, R"({"isSuccess":true,"version":"3","url":"http://a.test/x"})",
         [](const Value& v) -> std::string {
             auto r = read<hub::AdvertReply>(v);
             if (r && r->success && !usableName(r->url)) return "an address " + foundation::describe(r->url);
             return "";
         }},
        {ServerCommand::LogOut, kAnyOperation, R"({"isSuccess":true})",
         [](const Value& v) -> std::string {
             (void)read<LogoutAccount::Reply>(v);
             return "";
         }},
        {ServerCommand::TextMessageBinding, 0, R"({"result":202,"phone":"13800000000","sid":"77"})",
         [](const Value& v) -> std::string {
             // The sid goes into the binding text.
             BindModel::PhoneLookup lookup = BindModel::PhoneLookup::of(v);
             if (lookup.sid && !usableName(lookup.sid)) return "a sid " + *lookup.sid;
             return "";
         }},
        {ServerCommand::TextMessageBinding, 2, R"({"result":202,"checktime":1700000123999,"bid":"3132"})",
         [](const Value& v) -> std::string {
             auto r = read<BindReply>(v);
             if (!r || r->code() != 202) return "";
             if (!usableKey(r->bid)) return "a key " + foundation::describe(r->bid);
             if (!usableTime(r->checktime)) return "a server time";
             return "";
         }},
        {ServerCommand::PaymentAccount, kAnyOperation,
         R"({"result":202,"username":"kv@x","sid":12345678901,"cert":true})",
         [](const Value& v) -> std::string {
             auto r = read<KorvexAccountReply>(v);
             if (!r) return "";
             if (r->result == 202) {
                 if (!usableName(r->username)) return "an account name " + foundation::describe(r->username);
                 if (!r->sid || *r->sid <= 0) return "a token";
             }
             if (korvexRefusalNotice(*r).find("(null)") != std::string::npos) return "a notice with (null)";
             return "";
         }},
        {ServerCommand::PaymentAccount, kAnyOperation, R"({"result":414,"message":"m"})",
         [](const Value& v) -> std::string {
             auto r = read<KorvexAccountReply>(v);
             if (r && korvexRefusalNotice(*r).find("(null)") != std::string::npos) return "a notice with (null)";
             return "";
         }},
        {ServerCommand::PaymentHandBack, kAnyOperation, R"({"result":202,"bid":"3132","checktime":1700000123999})",
         [](const Value& v) -> std::string {
             auto r = read<hub::KorvexReply>(v);
             if (!r || r->result != 202) return "";
             if (!usableKey(r->bid)) return "a key " + foundation::describe(r->bid);
             if (!usableTime(r->checktime)) return "a server time";
             return "";
         }},
        {ServerCommand::PaymentBinding, kAnyOperation, R"({"result":202,"checktime":1700000123999,"bid":"3132"})",
         [](const Value& v) -> std::string {
             auto r = read<BindReply>(v);
             if (!r || r->code() != 202) return "";
             if (!usableKey(r->bid)) return "a key " + foundation::describe(r->bid);
             if (!usableTime(r->checktime)) return "a server time";
             return "";
         }},
    };
    return table;
}

TEST(ReplyMutator, NoReaderTakesAValueTheAppCannotUse) {
    for (const Row& row : rows()) {
        SCOPED_TRACE("command " + std::to_string(commandNumber(row.command)) + " op " + std::to_string(row.operation));
        const Value good = parse(row.good);
        ASSERT_EQ(row.read(good), "") << "the good reply";
        std::vector<Mutant> mutants = mutantsOf(good);
        ASSERT_FALSE(mutants.empty());
        mutants.push_back({"wrapped twice", wrappedTwice(good)});
        for (const Mutant& m : mutants) EXPECT_EQ(row.read(m.reply), "") << m.label;
    }
}

// The catalogue's commands whose replies the app reads as JSON fields each
// have a row; the rest are named here with why they have none.
TEST(ReplyMutator, EveryCommandOfTheCatalogueIsCovered) {
    const std::set<ServerCommand> elsewhere = {
        ServerCommand::SafePhone,        // a bare text reply, read by the safe-phone screen
        ServerCommand::ServerTime,       // a bare text reply (the calibration)
        ServerCommand::ForgottenPin,     // a bare text reply
        ServerCommand::ChangePassword,   // read in the password screen
        ServerCommand::SecurityLogEdit,  // only "isSuccess", read in the log screen
        ServerCommand::NewFeatures,      // only "details", read in the settings screen
        ServerCommand::CheckIn,          // read in the person centre
        ServerCommand::Suggestion,       // only the wrapper
    };
    std::set<ServerCommand> covered;
    for (const Row& row : rows()) covered.insert(row.command);
    for (const CommandEffectRow& entry : kCommandEffects)
        EXPECT_TRUE(covered.count(entry.command) || elsewhere.count(entry.command))
            << "command " << commandNumber(entry.command);
}

// ---------------------------------------------------------------- through the server to the store

class BindReplyToStore : public testing::Test {
protected:
    void SetUp() override {
        server_.useAsDeploymentServer();
        foundation::setInterfaceMacAddresses(
            std::vector<foundation::InterfaceAddress>{{"eth0", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}});
    }
    testserver::SecurityServer server_;
};

TEST_F(BindReplyToStore, TheSynchroniserReportsABindingExactlyWhenTheStoreHoldsAUsableOne) {
    const Value good = parse(R"({"result":"true","checktime":1700000123999,"bid":"3132"})");
    std::vector<Mutant> mutants = mutantsOf(good);
    mutants.push_back({"wrapped twice", wrappedTwice(good)});
    mutants.push_back({"good", good});
    for (const Mutant& m : mutants) {
        SCOPED_TRACE(m.label);
        DBController::deleteDataBase();
        foundation::Dictionary script;
        script.set("command", Value(16));
        script.set("reply", m.reply);
        server_.control("script", *JsonWriter().stringWithObject(Value(script)));
        initUtil sync;
        std::thread([&] { sync.syncThreadUtil("Q3T7K9"); }).join();
        ASSERT_TRUE(sync.IsFinish);
        if (m.label == "good") EXPECT_TRUE(sync.IsSyncSuccess);
        EXPECT_FALSE(sync.isConnetError);
        EXPECT_EQ(sync.IsSyncSuccess.load(), DBController::databaseExit());
        if (!sync.IsSyncSuccess) continue;
        EXPECT_TRUE(usableKey(CoreConstants::getValueFromDBByKey(StoreKeys::bid)));
        // The difference is the server's time less this device's.
        const long long diff =
            foundation::textLongLongValue(CoreConstants::getValueFromDBByKey(StoreKeys::diffTime).value_or("x"));
        const long long expected = 1700000123 - foundation::clock().nowSeconds();
        EXPECT_LE(std::llabs(diff - expected), 5) << diff;
    }
}

}  // namespace
