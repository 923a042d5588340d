// The handshake, the device identity and the serial bind synchroniser:
// computed vectors, and end to end against the test security server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <string>
#include <thread>

#include "app/core/CoreConstants.h"
#include "app/core/DBController.h"
#include "app/core/DeviceIdentity.h"
#include "app/core/Envelope.h"
#include "app/core/GetSid.h"
#include "app/core/StoreKeys.h"
#include "app/core/initUtil.h"
#include "lib/http/HttpRequest.h"
#include "lib/json/JsonParser.h"
#include "lib/json/JsonWriter.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Paths.h"
#include "tests/server/TestServer.h"
#include "tests/support/TestSupport.h"

namespace {

const foundation::InterfaceAddress kEth0{"eth0", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};
const char* kDeviceId = "4a7074688ea4a32cd257f7c672d56365";  // MD5("00:11:22:33:44:55")

TEST(DeviceIdentity, IdentifierAndDigestVectors) {
    foundation::setInterfaceMacAddresses(std::vector<foundation::InterfaceAddress>{kEth0});
    EXPECT_EQ(IdentifierAddition::macaddress(), std::optional<std::string>("00:11:22:33:44:55"));
    EXPECT_EQ(IdentifierAddition::uniqueGlobalDeviceIdentifier(), std::optional<std::string>(kDeviceId));
    EXPECT_EQ(IdentifierAddition::firstBindIdentifier(), kDeviceId);
    EXPECT_EQ(IdentifierAddition::uniqueDeviceIdentifier()->size(), 32u);

    EXPECT_EQ(MD5Addition::stringFromMD5(""), std::nullopt);
    EXPECT_EQ(MD5Addition::stringFromSha1("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(MD5Addition::createSha1Hash("abc").size(), 20u);
    EXPECT_EQ(HachMac::hachMac("Jefe", "what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    std::string uuid = CreateUUID::createUUID();
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_NE(uuid, CreateUUID::createUUID());
}

// The bind payload's device facts: the screen in whole points, and the
// defaults for any that cannot be read, a size that is no number among them.
TEST(Synchroniser, BindPayloadCarriesTheDeviceFacts) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double height, width;
        const char* version;
        const char* facts;
    };
    const Case cases[] = {
        {568, 320, "6.1", "6.1,568,320"},  {667.9, 375.2, "", "5.0.0,667,375"},
        {0, -1, "7.0", "7.0,480,320"},     {nan, nan, "7.0", "7.0,480,320"},
        {inf, -inf, "7.0", "7.0,480,320"}, {1e12, 4294967296.0, "7.0", "7.0,480,320"},
    };
    Answer answer;
    answer.mac = kDeviceId;
    answer.answer = "40e";
    answer.uuid = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
    for (const Case& c : cases) {
        foundation::DeviceInfo d;
        d.screenHeight = c.height;
        d.screenWidth = c.width;
        d.systemVersion = c.version;
        foundation::setDevice(d);
        EXPECT_EQ(initUtil::payloadText(answer, "Q3T7K9"), std::string("16;") + kDeviceId + ",40e,Q3T7K9,iphone," +
                                                               c.facts + ",6F9619FF-8B86-4011-B42D-00C04FC964FF")
            << c.height << " x " << c.width;
    }
    foundation::setDevice(std::nullopt);
}

TEST(DeviceIdentity, WithoutAHardwareAddressTheFallbackIsKeptAcrossRuns) {
    foundation::setInterfaceMacAddresses(std::vector<foundation::InterfaceAddress>{});
    EXPECT_EQ(IdentifierAddition::macaddress(), std::nullopt);
    EXPECT_EQ(IdentifierAddition::uniqueGlobalDeviceIdentifier(), std::nullopt);
    const std::string first = IdentifierAddition::firstBindIdentifier();
    ASSERT_EQ(first.size(), 12u);
    EXPECT_EQ(first.find_first_not_of("012345678"), std::string::npos);
    EXPECT_EQ(IdentifierAddition::firstBindIdentifier(), first);
    // An address of all zeros is none: it is skipped for the next interface,
    // and alone it leaves the kept fallback.
    const foundation::InterfaceAddress zeros{"bond0", {0, 0, 0, 0, 0, 0}};
    foundation::setInterfaceMacAddresses(std::vector<foundation::InterfaceAddress>{zeros, kEth0});
    EXPECT_EQ(IdentifierAddition::macaddress(), std::optional<std::string>("00:11:22:33:44:55"));
    foundation::setInterfaceMacAddresses(std::vector<foundation::InterfaceAddress>{zeros});
    EXPECT_EQ(IdentifierAddition::macaddress(), std::nullopt);
    EXPECT_EQ(IdentifierAddition::firstBindIdentifier(), first);
    // A damaged record is replaced by a new, well-formed one.
    ASSERT_TRUE(foundation::writeFileAtomically(
        foundation::joinPath(foundation::homeDir(), "Library/device-identifier"), "99"));
    EXPECT_EQ(IdentifierAddition::firstBindIdentifier().find_first_not_of("012345678"), std::string::npos);
}

// The kept fallback identifier is read only from a plain file: a FIFO or a
// device in its place is no record, and the first bind goes on with a new one.
TEST(DeviceIdentity, AKeptIdentifierThatIsNoPlainFileIsReplaced) {
    foundation::setInterfaceMacAddresses(std::vector<foundation::InterfaceAddress>{});
    const std::string path = foundation::joinPath(foundation::homeDir(), "Library/device-identifier");
    ASSERT_EQ(IdentifierAddition::firstBindIdentifier().size(), 12u);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    std::string fresh;
    std::thread reader([&] {
        fresh = IdentifierAddition::firstBindIdentifier();
        done = true;
    });
    const bool returned = testsupport::waitFor([&] { return done.load(); }, 5);
    if (!returned) {
        // Let a reader stuck on the FIFO go: a writer that comes and goes.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    reader.join();
    ASSERT_TRUE(returned);
    EXPECT_EQ(fresh.size(), 12u);
    EXPECT_EQ(fresh.find_first_not_of("012345678"), std::string::npos);
    // The new one is kept in a plain file in the FIFO's place.
    EXPECT_EQ(IdentifierAddition::firstBindIdentifier(), fresh);

    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
    const std::string other = IdentifierAddition::firstBindIdentifier();
    EXPECT_EQ(other.size(), 12u);
    EXPECT_EQ(other.find_first_not_of("012345678"), std::string::npos);
}

TEST(Handshake, ProofPayloadsAndReplies) {
    const std::string h = HachMac::hachMac(kDeviceId, "abc123");
    ASSERT_EQ(h.size(), 40u);
    EXPECT_EQ(GetSid::proof("3,0,39", h), std::optional<std::string>("40e"));
    EXPECT_EQ(GetSid::proof("", h), std::optional<std::string>(h.substr(0, 1)));  // one empty piece reads as 0
    EXPECT_EQ(GetSid::proof("40", h), std::nullopt);
    EXPECT_EQ(GetSid::proof("-1", h), std::nullopt);

    Answer a;
    a.mac = kDeviceId;
    a.uuid = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
    EXPECT_EQ(GetSid::payloadText(a, "0"), std::string("0;") + kDeviceId + ",0");
    EXPECT_EQ(GetSid::payloadText(a, "1"), "0;6F9619FF-8B86-4011-B42D-00C04FC964FF,1");
    EXPECT_EQ(GetSid::payloadText(Answer(), "1"), "0;(null),1");

    struct Case {
        std::string plain;
        std::string answer;
    };
    const Case cases[] = {
        {R"({"result":200,"sid":"abc123","question":"3,0,39"})", "40e"},
        {R"({"result":201,"sid":"abc123","question":"1"})", AnswerRemoteLogout},
        {R"({"result":200,"sid":"null","question":"1"})", AnswerRemoteLogout},
        {R"({"result":200,"question":"1"})", AnswerNetworkError},
        {R"({"result":200,"sid":"abc123"})", AnswerNetworkError},
        {R"({"result":200,"sid":"abc123","question":"3,40"})", AnswerNetworkError},
        {"not json", AnswerNetworkError},
        {"[1,2]", AnswerNetworkError},
    };
    for (const auto& c : cases) {
        Answer answer;
        answer.mac = kDeviceId;
        GetSid::readReply(c.plain, answer);
        EXPECT_EQ(answer.answer, std::optional<std::string>(c.answer)) << c.plain;
    }
}

class HandshakeServer : public testing::Test {
protected:
    void SetUp() override {
        server_.useAsDeploymentServer();
        foundation::setInterfaceMacAddresses(std::vector<foundation::InterfaceAddress>{kEth0});
    }

    void script(const foundation::Dictionary& entry) {
        server_.control("script", *JsonWriter().stringWithObject(foundation::Value(entry)));
    }

    foundation::Array log() {
        auto parsed = JsonParser().objectWithString(server_.controlGet("log"));
        const foundation::Value* requests = parsed ? parsed->get("requests") : nullptr;
        return requests && requests->asArray() ? *requests->asArray() : foundation::Array{};
    }

    // Runs the handshake on a worker thread, as the screens do.
    Answer handshake(const std::string& mode) {
        Answer out;
        std::thread([&] { out = GetSid().getSid(mode); }).join();
        return out;
    }

    // Sends a command synchronously and returns its parsed plain reply.
    std::optional<foundation::Value> command(const std::string& payload) {
        auto address = requestAddressForPayload(payload);
        if (!address) return std::nullopt;
        std::optional<foundation::Value> out;
        std::thread([&] {
            auto request = http::HttpRequest::requestWithURL(*address);
            request->startSynchronous();
            auto plain = ReplyEnvelope::open(request->responseString().value_or(""));
            if (plain) out = ReplyEnvelope::json(*plain).value();
        }).join();
        return out;
    }

    testserver::SecurityServer server_;
};

TEST_F(HandshakeServer, TheServerAcceptsTheProofOfAFirstBind) {
    Answer answer = handshake("0");
    ASSERT_TRUE(answer.answer);
    ASSERT_EQ(answer.answer->size(), 6u) << *answer.answer;
    EXPECT_EQ(answer.mac, std::optional<std::string>(kDeviceId));
    ASSERT_TRUE(answer.sid);

    auto reply = command(initUtil::payloadText(answer, "Q3T7K9"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->get("result")->intValue(), 202);

    // A wrong proof is refused: the session is used up, and a changed
    // character never matches.
    Answer again = handshake("0");
    std::string wrong = *again.answer;
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    again.answer = wrong;
    auto refused = command(initUtil::payloadText(again, "Q3T7K9"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->get("result")->intValue(), 413);

    foundation::Array requests = log();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(*requests[0].get("text")->asString(), std::string("0;") + kDeviceId + ",0");
}

TEST_F(HandshakeServer, LaterHandshakesSendTheStoredUuid) {
    // Bind for real so the server knows the uuid, then keep the rows.
    Answer first = handshake("0");
    ASSERT_EQ(command(initUtil::payloadText(first, "Q3T7K9"))->get("result")->intValue(), 202);
    DkBase dk;
    dk.bid = "3132333435363738393031323334353637383930";
    dk.difftime = "0";
    ASSERT_TRUE(initUtil().saveDkbase(dk, first));

    Answer later = handshake("1");
    EXPECT_EQ(later.uuid, first.uuid);
    EXPECT_EQ(later.mac, std::optional<std::string>(kDeviceId));
    ASSERT_TRUE(later.answer);
    EXPECT_EQ(later.answer->size(), 6u);
    EXPECT_EQ(*log().back().get("text")->asString(), "0;" + *first.uuid + ",1");

    // A uuid the server does not know means the binding was removed remotely.
    ASSERT_TRUE(CoreConstants::upDateDBSetValue("00000000-0000-4000-8000-000000000000", StoreKeys::uuid));
    EXPECT_EQ(handshake("1").answer, std::optional<std::string>(AnswerRemoteLogout));
}

TEST_F(HandshakeServer, FailuresGiveTheOutcomeCodes) {
    struct Case {
        foundation::Dictionary script;
        const char* answer;
    };
    const Case cases[] = {
        {{{"command", 0}, {"result", 201}}, AnswerRemoteLogout},
        {{{"command", 0}, {"reply", foundation::Dictionary{{"sid", "null"}, {"question", "1"}}}}, AnswerRemoteLogout},
        {{{"command", 0}, {"fault", "no-content"}}, AnswerNetworkError},
        {{{"command", 0}, {"fault", "empty"}}, AnswerNetworkError},
        {{{"command", 0}, {"fault", "garbled"}}, AnswerNetworkError},
        {{{"command", 0}, {"fault", "http500"}}, AnswerNetworkError},
        {{{"command", 0}, {"reply", "plain text"}}, AnswerNetworkError},
        {{{"command", 0}, {"reply", foundation::Dictionary{{"sid", "s"}, {"question", "7,99"}}}}, AnswerNetworkError},
    };
    for (const auto& c : cases) {
        server_.control("reset");
        script(c.script);
        EXPECT_EQ(handshake("0").answer, std::optional<std::string>(c.answer))
            << JsonWriter().stringWithObject(foundation::Value(c.script)).value().value_or("");
    }
    // A server that drops the connection every time (the client retries a
    // lost kept-alive connection once).
    server_.control("reset");
    for (int i = 0; i < 3; ++i) script({{"command", 0}, {"fault", "drop"}});
    EXPECT_EQ(handshake("0").answer, std::optional<std::string>(AnswerNetworkError));
}

TEST_F(HandshakeServer, RepliesPastTheBoundGiveTenUnread) {
    // A handshake reply is a session id and a few positions. One far larger,
    // as it comes or once inflated, is refused as it arrives: every block of
    // it would otherwise be deciphered, a minute of work for a reply of
    // some megabytes.
    const std::string pad(GetSid::kMaxReplyBytes, 'x');
    const foundation::Dictionary scripts[] = {
        {{"command", 0}, {"reply", foundation::Dictionary{{"sid", "s"}, {"question", "1"}, {"pad", pad}}}},
        {{"command", 0}, {"fault", "oversized"}, {"size", int(GetSid::kMaxReplyBytes) + 1}},
        {{"command", 0}, {"fault", "bomb"}, {"size", 4 << 20}},
    };
    for (const auto& entry : scripts) {
        server_.control("reset");
        script(entry);
        EXPECT_EQ(handshake("0").answer, std::optional<std::string>(AnswerNetworkError))
            << JsonWriter().stringWithObject(foundation::Value(entry)).value().value_or("").substr(0, 80);
    }
    // A reply of an ordinary size still gives the proof.
    server_.control("reset");
    script({{"command", 0}, {"reply", foundation::Dictionary{{"sid", "s"}, {"question", "1"}, {"pad", "x"}}}});
    EXPECT_EQ(handshake("0").answer->size(), 1u);
}

TEST_F(HandshakeServer, NoReplyWithinSixSecondsGivesTen) {
    script({{"command", 0}, {"delay", 7}});
    foundation::ManualClockScope clock;
    std::atomic<bool> done{false};
    Answer out;
    std::thread worker([&] {
        out = GetSid().getSid("0");
        done = true;
    });
    // Once the server holds the request, only the client's time-out can end it.
    ASSERT_TRUE(testsupport::waitFor([&] { return !log().empty(); }));
    clock->advance(5.5);
    // Nothing may end it before its six seconds (a slow machine only makes
    // this look shorter, never fail wrongly).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done.load());
    // The client's loop sees each step of the clock until the time-out ends it.
    EXPECT_TRUE(testsupport::waitFor([&] {
        if (!done) clock->advance(0.25);
        return done.load();
    }));
    worker.join();
    EXPECT_EQ(out.answer, std::optional<std::string>(AnswerNetworkError));
}

TEST_F(HandshakeServer, TheSynchroniserLeavesACompleteBinding) {
    const long long checktime = 1700000123999;
    script({{"command", 16},
            {"reply", foundation::Dictionary{{"result", "true"}, {"checktime", checktime}, {"bid", "3132"}}}});
    initUtil sync;
    std::thread([&] { sync.syncThreadUtil("Q3T7K9"); }).join();
    EXPECT_TRUE(sync.IsFinish);
    EXPECT_TRUE(sync.IsSyncSuccess);
    EXPECT_FALSE(sync.isConnetError);

    // What the launch routing reads to go to the main screen.
    EXPECT_EQ(CoreConstants::getValueFromDBByKey(StoreKeys::read_index), std::optional<std::string>("3.0.0"));
    EXPECT_EQ(CoreConstants::getValueFromDBByKey(StoreKeys::passward), std::optional<std::string>("null"));
    EXPECT_EQ(CoreConstants::getValueFromDBByKey(StoreKeys::bid), std::optional<std::string>("3132"));
    EXPECT_EQ(CoreConstants::getValueFromDBByKey(StoreKeys::mac), std::optional<std::string>(kDeviceId));
    EXPECT_EQ(CoreConstants::getValueFromDBByKey(StoreKeys::uuid), sync.answer().uuid);
    auto rows = DBController::openExisting()->querryTable();
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 29u);
    // This run's own first values (the phone row keeps the text shown).
    const std::pair<const char*, const char*> own[] = {{StoreKeys::safe_time, "0"},
                                                       {StoreKeys::jiuxing, "0"},
                                                       {StoreKeys::isPushInfo, "1"},
                                                       {StoreKeys::phoneNo, "未绑定"}};
    for (const auto& [key, value] : own) EXPECT_EQ((*rows)[key], value) << key;

    foundation::Array requests = log();
    ASSERT_EQ(requests.size(), 2u);
    auto fields = *requests[1].get("fields")->asArray();
    ASSERT_EQ(fields.size(), 8u);
    EXPECT_EQ(*fields[0].asString(), kDeviceId);
    EXPECT_EQ(*fields[2].asString(), "Q3T7K9");
    EXPECT_EQ(*fields[3].asString(), "iphone");
}

// Only a handshake without a usable reply ("10") or a bind request that
// failed is a connection error; a handshake answered "11" still sends the
// bind command, and a bind reply that does not read is a failed bind.
TEST_F(HandshakeServer, EverySynchroniserFailureEndsTheWait) {
    struct Case {
        const char* name;
        std::vector<foundation::Dictionary> scripts;
        bool connectionError;
        bool bindSent;
    };
    const Case cases[] = {
        {"handshake dropped", {{{"command", 0}, {"fault", "drop"}}, {{"command", 0}, {"fault", "drop"}}}, true, false},
        {"handshake answered 11", {{{"command", 0}, {"result", 201}}}, false, true},
        {"bind dropped", {{{"command", 16}, {"fault", "drop"}}}, true, true},
        {"bind answered 500", {{{"command", 16}, {"fault", "http500"}}}, false, true},
        {"bind reply garbled", {{{"command", 16}, {"fault", "garbled"}}}, false, true},
        {"bind refused", {{{"command", 16}, {"reply", foundation::Dictionary{{"result", "false"}}}}}, false, true},
        // Accepted, but with no key or server time the phone can make codes with.
        {"checktime null",
         {{{"command", 16},
           {"reply", foundation::Dictionary{{"result", "true"}, {"checktime", foundation::Value()}, {"bid", "3132"}}}}},
         false,
         true},
        {"checktime not a number",
         {{{"command", 16},
           {"reply", foundation::Dictionary{{"result", "true"}, {"checktime", "later"}, {"bid", "3132"}}}}},
         false,
         true},
        {"bid null",
         {{{"command", 16},
           {"reply",
            foundation::Dictionary{{"result", "true"}, {"checktime", 1700000123999}, {"bid", foundation::Value()}}}}},
         false,
         true},
        {"bid empty",
         {{{"command", 16},
           {"reply", foundation::Dictionary{{"result", "true"}, {"checktime", 1700000123999}, {"bid", ""}}}}},
         false,
         true},
    };
    for (const auto& c : cases) {
        server_.control("reset");
        for (const auto& s : c.scripts) script(s);
        initUtil sync;
        std::thread([&] { sync.syncThreadUtil("Q3T7K9"); }).join();
        EXPECT_TRUE(sync.IsFinish) << c.name;
        EXPECT_FALSE(sync.IsSyncSuccess) << c.name;
        EXPECT_EQ(sync.isConnetError.load(), c.connectionError) << c.name;
        EXPECT_FALSE(DBController::databaseExit()) << c.name;
        bool sent = false;
        for (const foundation::Value& entry : log()) sent = sent || entry.get("command")->intValue() == 16;
        EXPECT_EQ(sent, c.bindSent) << c.name;
    }
}

// The serial is a field of the comma-separated command text: one that is not
// six letters or digits (a scanned code may hold anything) could shift the
// fields after it, the uuid the server keeps for the binding among them. It
// fails the run at once, with nothing sent and no connection error.
TEST_F(HandshakeServer, ASerialThatIsNoSerialIsNotSent) {
    for (const std::string serial : {"Q3T,K9", "Q3T;K9", "Q3T7K9,iphone,1,2,3,4,5", "Q3T7K", "", "Q3T\nK9", "Q3T K9"}) {
        server_.control("reset");
        initUtil sync;
        std::thread([&] { sync.syncThreadUtil(serial); }).join();
        EXPECT_TRUE(sync.IsFinish) << serial;
        EXPECT_FALSE(sync.IsSyncSuccess) << serial;
        EXPECT_FALSE(sync.isConnetError) << serial;
        EXPECT_TRUE(log().empty()) << serial;
        EXPECT_FALSE(DBController::databaseExit()) << serial;
    }
}

}  // namespace

namespace {

// The server may have bound the phone with a request whose reply never came:
// the synchroniser does not send it again (a replayed challenge would be
// refused, leaving the server bound and the phone not).
TEST_F(HandshakeServer, ABindThatTimesOutIsNotSentAgain) {
    script({{"command", 16}, {"delay", 3}});
    foundation::ManualClockScope clock;
    std::atomic<bool> done{false};
    initUtil sync;
    std::thread worker([&] {
        sync.syncThreadUtil("Q3T7K9");
        done = true;
    });
    auto commands16 = [&] {
        int n = 0;
        for (const foundation::Value& entry : log())
            if (entry.get("command")->intValue() == 16) ++n;
        return n;
    };
    ASSERT_TRUE(testsupport::waitFor([&] { return commands16() > 0; }));
    ASSERT_EQ(commands16(), 1);
    EXPECT_TRUE(testsupport::waitFor([&] {
        if (!done) clock->advance(1);
        return done.load();
    }));
    worker.join();
    EXPECT_TRUE(sync.IsFinish);
    EXPECT_FALSE(sync.IsSyncSuccess);
    EXPECT_TRUE(sync.isConnetError);
    // Let a resent request (there must be none) reach the server.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(commands16(), 1);
}

}  // namespace

namespace {

// A server that answers a byte at a time, each well inside the idle time-out,
// must not keep a waiting caller for ever: the synchroniser gives up as after
// a time-out. The clock moves on only after each new byte, so silence never
// grows past two seconds.
TEST_F(HandshakeServer, ATricklingReplyEndsTheSynchroniserByItsDeadline) {
    struct Case {
        const char* name;
        int command;
    };
    for (const Case c : {Case{"handshake", 0}, Case{"bind", 16}}) {
        server_.control("reset");
        script({{"command", c.command}, {"fault", "trickle"}, {"size", 3000}, {"interval", 0.02}});
        foundation::ManualClockScope clock;
        std::atomic<bool> done{false};
        initUtil sync;
        std::thread worker([&] {
            sync.syncThreadUtil("Q3T7K9");
            done = true;
        });
        auto trickled = [&] {
            long long n = 0;
            for (const foundation::Value& entry : log()) {
                const foundation::Value* t = entry.get("trickled");
                if (entry.get("command")->intValue() == c.command && t) n = t->longLongValue();
            }
            return n;
        };
        double advanced = 0;
        long long seen = 0;
        while (!done && advanced < 120) {
            if (!testsupport::waitFor([&] { return done || trickled() > seen; })) break;
            seen = trickled();
            if (done) break;
            clock->advance(2);
            advanced += 2;
        }
        // A cancelled request still needs its thread to come back.
        EXPECT_TRUE(testsupport::waitFor([&] { return done.load(); }, 30)) << c.name;
        worker.join();
        EXPECT_LT(advanced, 60) << c.name;
        EXPECT_TRUE(sync.IsFinish) << c.name;
        EXPECT_FALSE(sync.IsSyncSuccess) << c.name;
        EXPECT_TRUE(sync.isConnetError) << c.name;
        EXPECT_FALSE(DBController::databaseExit()) << c.name;
    }
}

}  // namespace
