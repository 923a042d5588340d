// The command catalogue against every screen of the app's map: each command a
// screen registers says what it sends, its URL builder really sends that
// command (and operation), and its handling of an unknown outcome agrees
// with what the catalogue says the command does to the server.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "app/core/rsaUtil.h"
#include "app/cycle/KAVOCommandViewController.h"
#include "lib/json/JsonParser.h"
#include "platform/foundation/Assert.h"
#include "platform/ui/Navigation.h"
#include "tests/app/start/StartFixture.h"

using namespace starttest;

namespace {

constexpr const char* kServerAddress = "http://catalogue.test/sc/safeCenter.do?";
constexpr const char* kAddressPrefix = "http://catalogue.test/sc/safeCenter.do?c=";

// What a payload says of itself: the command number and, where a command's
// operations differ in effect, the operation ("type" of the JSON form, the
// first field of the text form).
struct SentCommand {
    int number = -1;
    std::string type;        // JSON form
    std::string firstField;  // text form
};

std::optional<SentCommand> readPayload(const std::string& payload) {
    SentCommand sent;
    if (!payload.empty() && payload[0] == '{') {
        auto json = JsonParser().objectWithString(payload);
        if (!json || !json->get("service")) return std::nullopt;
        sent.number = int(json->get("service")->longLongValue());
        if (const foundation::Value* type = json->get("type")) sent.type = type->description();
        return sent;
    }
    const size_t semicolon = payload.find(';');
    if (semicolon == std::string::npos) return std::nullopt;
    sent.number = std::stoi(payload.substr(0, semicolon));
    sent.firstField = payload.substr(semicolon + 1, payload.find(',', semicolon + 1) - semicolon - 1);
    return sent;
}

// The arguments the screens hand their commands: none, a name, a serial or
// token, a row of the protection list with its switch turned on.
std::vector<foundation::Value> sampleArguments() {
    std::vector<foundation::Value> arguments = {foundation::Value(), foundation::Value("Q3T7K9")};
    for (int row = 0; row < 16; ++row) {
        foundation::Array change;
        change.push_back(foundation::Value(row));
        change.push_back(foundation::Value(0));
        arguments.push_back(foundation::Value(change));
    }
    return arguments;
}

// The payload the command sends for the first sample argument it takes.
std::optional<std::string> builtPayload(const ScreenCommand& command) {
    Answer answer;
    answer.uuid = std::string("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    answer.answer = std::string("424242");
    answer.sid = std::string("7");
    answer.mac = std::string("4a7074688ea4a32cd257f7c672d56365");
    if (!command.assembleURL) return std::nullopt;
    for (const foundation::Value& argument : sampleArguments()) {
        std::optional<std::string> url = command.assembleURL(answer, argument);
        if (!url || !url->starts_with(kAddressPrefix)) continue;
        return rsaUtil::RSA_decrypt(url->substr(std::string(kAddressPrefix).size()));
    }
    return std::nullopt;
}

// The screen a map entry makes, out of its navigation controller.
KAVOCommandViewController* commandScreen(const std::shared_ptr<ui::ViewController>& made) {
    ui::ViewController* screen = made.get();
    if (auto* nav = dynamic_cast<ui::NavigationController*>(screen)) screen = nav->topViewController();
    return dynamic_cast<KAVOCommandViewController*>(screen);
}

class CommandCatalogue : public StartTest {
protected:
    void SetUp() override {
        StartTest::SetUp();
        setenv("QUENTA_SERVER_URL", kServerAddress, 1);
    }
    void TearDown() override {
        unsetenv("QUENTA_SERVER_URL");
        StartTest::TearDown();
    }
};

}  // namespace

TEST_F(CommandCatalogue, EveryScreensCommandsAgreeWithTheCatalogue) {
    auto map = KAVOStoryboard::make();
    std::vector<CommandUse> used;
    for (const std::string& id : map->screenIdentifiers()) {
        auto made = map->instantiateViewControllerWithIdentifier(id);
        KAVOCommandViewController* screen = commandScreen(made);
        if (!screen) continue;
        for (int tag : screen->commandTags()) {
            SCOPED_TRACE(id + " command tag " + std::to_string(tag));
            const ScreenCommand& command = *screen->command(tag);
            ASSERT_TRUE(command.sends);
            const CommandUse use = *command.sends;
            used.push_back(use);
            EXPECT_TRUE(command.agreesWithCatalogue())
                << "effect " << int(effectOf(use)) << ", onOutcomeUnknown " << bool(command.onOutcomeUnknown)
                << ", unknownOutcomeAsFailure " << command.unknownOutcomeAsFailure;

            // The pending-login poll's address is made when its poller
            // starts, from the stored uuid; the poller's own tests read it.
            if (use.command == ServerCommand::PendingLogins) continue;
            std::optional<std::string> payload = builtPayload(command);
            ASSERT_TRUE(payload) << "no sample argument builds its request";
            std::optional<SentCommand> sent = readPayload(*payload);
            ASSERT_TRUE(sent) << *payload;
            EXPECT_EQ(sent->number, commandNumber(use.command)) << *payload;
            if (use.operation != kAnyOperation) {
                const std::string operation = std::to_string(use.operation);
                EXPECT_TRUE(sent->type == operation || sent->firstField == operation) << *payload;
            }
        }
    }

    // Every command the catalogue says changes what the server holds is one
    // a screen sends, so none of them is left out of the checks above.
    for (const CommandEffectRow& row : kCommandEffects) {
        if (row.effect != CommandEffect::Changes) continue;
        bool sent = false;
        for (const CommandUse& use : used)
            sent = sent || (use.command == row.command && effectOf(use) == CommandEffect::Changes);
        EXPECT_TRUE(sent) << "command " << commandNumber(row.command) << " is sent by no screen";
    }
}

TEST(CommandCatalogueTable, EachCommandAndOperationHasOneRow) {
    std::set<std::pair<int, int>> seen;
    std::set<int> commandsWithARowForAny;
    for (const CommandEffectRow& row : kCommandEffects) {
        EXPECT_TRUE(seen.insert({commandNumber(row.command), row.operation}).second)
            << "command " << commandNumber(row.command) << " operation " << row.operation;
        if (row.operation == kAnyOperation) commandsWithARowForAny.insert(commandNumber(row.command));
    }
    // An operation's own row stands beside the command's row for the rest.
    for (const CommandEffectRow& row : kCommandEffects)
        EXPECT_TRUE(commandsWithARowForAny.count(commandNumber(row.command))) << commandNumber(row.command);
    // The operations told apart: the lock types are read, the lock switched;
    // the text-message look-up and poll read, its binding binds.
    EXPECT_EQ(effectOf({ServerCommand::Lock, 0}), CommandEffect::Reads);
    EXPECT_EQ(effectOf({ServerCommand::Lock, 2}), CommandEffect::Changes);
    EXPECT_EQ(effectOf({ServerCommand::TextMessageBinding, 1}), CommandEffect::Reads);
    EXPECT_EQ(effectOf({ServerCommand::TextMessageBinding, 2}), CommandEffect::Changes);
}

// Registering a command whose handling disagrees with the catalogue trips
// the debug assertion.
TEST_F(CommandCatalogue, RegisteringADisagreeingCommandIsCaught) {
#if QUENTA_DEBUG_CHECKS_ON
    struct Screen : KAVOCommandViewController {};
    auto screen = std::make_shared<Screen>();
    std::vector<std::string> failures;
    foundation::AssertionHandler before = foundation::setAssertionHandler(
        [&](const foundation::AssertionFailure& failure) { failures.push_back(failure.message); });

    ScreenCommand forgotten;  // changes the server's state, and forgets to say what then
    forgotten.tag = 1;
    forgotten.sends = CommandUse{ServerCommand::CheckIn};
    ScreenCommand reading;  // only reads, yet handles an unknown outcome
    reading.tag = 2;
    reading.sends = CommandUse{ServerCommand::SecurityLog};
    reading.onOutcomeUnknown = [] {};
    ScreenCommand both;  // both ways at once
    both.tag = 3;
    both.sends = CommandUse{ServerCommand::LetGo};
    both.onOutcomeUnknown = [] {};
    both.unknownOutcomeAsFailure = true;
    ScreenCommand unsaid;  // says nothing of what it sends
    unsaid.tag = 4;
    ScreenCommand fine;
    fine.tag = 5;
    fine.sends = CommandUse{ServerCommand::Lock, 0};
    for (ScreenCommand* command : {&forgotten, &reading, &both, &unsaid, &fine})
        screen->registerCommand(std::move(*command));
    foundation::setAssertionHandler(before);

    ASSERT_EQ(failures.size(), 4u);
    EXPECT_NE(failures[0].find("command 1"), std::string::npos) << failures[0];
    EXPECT_NE(failures[3].find("command 4"), std::string::npos) << failures[3];
    // Registered all the same: the release build goes on.
    EXPECT_EQ(screen->commandTags(), (std::vector<int>{1, 2, 3, 4, 5}));
#else
    GTEST_SKIP() << "debug checks are off in this build";
#endif
}
