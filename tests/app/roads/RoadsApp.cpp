#include "tests/app/roads/RoadsApp.h"

#include <stdlib.h>

#include <map>

#include "app/core/CoreConstants.h"
#include "app/cycle/KAVOCommandViewController.h"
#include "app/start/KAVOStoryboard.h"
#include "lib/http/HttpRequest.h"
#include "lib/json/JsonParser.h"
#include "lib/json/JsonWriter.h"
#include "platform/foundation/App.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Resetters.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "tests/support/TestSupport.h"

namespace roads {

RoadsApp::RoadsApp(testserver::SecurityServer& server, const std::string& folder) : server_(server), home_(folder) {
    if (const char* home = std::getenv("QUENTA_HOME")) previousHome_ = home;
    foundation::createDirectories(home_);
    setenv("QUENTA_HOME", home_.c_str(), 1);
    server_.control("reset");
    clock_ = std::make_unique<foundation::ManualClockScope>(clockNow_);
}

void RoadsApp::start() {
    if (bound_) {
        foundation::Dictionary devices{{account_.uuid, foundation::Value(account_.mac)}};
        server_.control(
            "account", *JsonWriter().stringWithObject(foundation::Value(foundation::Dictionary{{"devices", devices}})));
        screentest::seedBoundAccount(account_);
    }
    for (const auto& [key, value] : seeds_) CoreConstants::upDateDBSetValue(value, key);
    launch();
}

RoadsApp::~RoadsApp() {
    tearDown();
    foundation::removeItem(home_);
    if (!previousHome_.empty()) setenv("QUENTA_HOME", previousHome_.c_str(), 1);
}

void RoadsApp::launch() {
    if (!clock_) clock_ = std::make_unique<foundation::ManualClockScope>(clockNow_);
    driver_ = std::make_unique<shell::Driver>();
    // The app's exits are counted; the next step starts it again.
    foundation::setExitHandler([exits = exits_](int) { ++*exits; });
    ignoreFileSizeSignal();
    // The phone has the payment client app: its scheme counts as installed.
    ui::Application::shared().registerURLScheme("nimbra");
    app_ = launchApp(driver_->windowRef(), KAVOStoryboard::make());
    driver_->settle();
}

void RoadsApp::tearDown() {
    if (!driver_) return;
    clockNow_ = foundation::clock().now();
    ui::Application::shared().terminate();
    ui::Application::shared().setDelegate(nullptr);
    // The commands out end (their threads hold the screens) before the
    // process-wide objects go, as the test main's reset expects.
    foundation::RunLoop::main().runUntil([] { return KAVOCommandViewController::commandsUnderWay() == 0; },
                                         testsupport::patience(30));
    if (app_.rootViewController) app_.rootViewController->viewRef()->removeFromSuperview();
    app_ = {};
    driver_->settle();
    foundation::RunLoop::main().drain();
    driver_.reset();
    foundation::resetProcessWideObjects();
    foundation::RunLoop::main().drain();
    clock_.reset();
}

void RoadsApp::restart() {
    tearDown();
    launch();
}

int RoadsApp::takeExits() { return std::exchange(*exits_, 0); }

bool RoadsApp::settle(double seconds) {
    auto& loop = foundation::RunLoop::main();
    // No command out and no request on the network (a picture coming in
    // changes the screen as much as a reply).
    const auto noneOut = [] {
        return KAVOCommandViewController::commandsUnderWay() == 0 && !http::HttpRequest::isNetworkInUse();
    };
    double waited = 0;
    while (waited <= seconds) {
        // A command's reply comes in real time; the clock moves only while
        // nothing is out, or while the server holds what is out (the app
        // then waits for its time-out).
        if (!loop.runUntil(noneOut, 0.05) && !serverHoldsARequest()) loop.runUntil(noneOut, testsupport::patience(3));
        driver_->settle();
        if (noneOut() && ui::isScreenStill()) {
            releaseAnswered();
            return true;
        }
        const double step = noneOut() ? 0.25 : 1.0;
        driver_->advance(step);
        waited += step;
    }
    return false;
}

void RoadsApp::scriptHeld(int command, bool applied) {
    size_t seen = 0;
    for (const foundation::Value& entry : serverLog())
        if (const foundation::Value* c = entry.get("command"); c && c->intValue() == command) ++seen;
    Held h{"roads" + std::to_string(++gates_), command, seen};
    foundation::Dictionary entry{{"command", command}, {"hold", h.gate}, {"apply", applied}};
    server_.control("script", *JsonWriter().stringWithObject(foundation::Value(entry)));
    held_.push_back(h);
}

foundation::Array RoadsApp::serverLog() const {
    auto parsed = JsonParser().objectWithString(server_.controlGet("log"));
    const foundation::Value* requests = parsed ? parsed->get("requests") : nullptr;
    return requests && requests->asArray() ? *requests->asArray() : foundation::Array{};
}

bool RoadsApp::serverHoldsARequest() const {
    if (held_.empty()) return false;
    for (const foundation::Value& entry : serverLog()) {
        const foundation::Value* answered = entry.get("answered");
        const foundation::Value* command = entry.get("command");
        if (!answered || answered->boolValue() || !command) continue;
        for (const Held& h : held_)
            if (h.command == command->intValue()) return true;
    }
    return false;
}

void RoadsApp::releaseAnswered() {
    if (held_.empty()) return;
    std::map<int, size_t> seen;
    for (const foundation::Value& entry : serverLog())
        if (const foundation::Value* c = entry.get("command")) ++seen[c->intValue()];
    std::vector<Held> kept;
    for (const Held& h : held_) {
        if (seen[h.command] > h.seenBefore)
            server_.control("release", "{\"gate\": \"" + h.gate + "\"}");
        else
            kept.push_back(h);
    }
    held_ = kept;
}

foundation::Value RoadsApp::serverState() const {
    auto parsed = JsonParser().objectWithString(server_.controlGet("state"));
    return parsed ? *parsed : foundation::Value();
}

bool RoadsApp::control(const std::string& name, const std::string& json) const {
    try {
        server_.control(name, json);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace roads
