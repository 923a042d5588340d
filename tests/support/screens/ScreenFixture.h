#pragma once
// The fixture every screen test starts from:
//  - every process-wide object (application, main screen, image cache,
//    alerts, action sheets, notices, tracker) as the test main's reset after
//    the previous case left it;
//  - the manual clock installed and a headless driver window of 320x480
//    (or the tall screen's 320x568 points at scale 2);
//  - the test security server started on 127.0.0.1 and made the app's server;
//  - the key/value store and the user defaults seeded as a bound account
//    (the rows a finished binding writes), and the server told that the
//    phone is bound, so no test runs a live binding in its set-up;
//  - the app's exits recorded instead of ending the process.
// A fixture that needs less says so in its constructor's Options.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/shell/Driver.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/ScreenMap.h"
#include "platform/ui/ViewController.h"
#include "tests/server/TestServer.h"

namespace screentest {

// The account the fixture seeds: the store's uuid and device identifier, the
// token key and the server-minus-device time.
struct BoundAccount {
    std::string uuid = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
    std::string mac = "0e3c0b1f9a4d4a55b0c1d2e3f4a5b6c7";
    std::string bid = "3132333435363738393031323334353637383930";  // "12345678901234567890"
    std::string difftime = "0";
};

// Writes the store of a finished binding for the account (as the binding
// synchroniser does) and the defaults a launched, bound app has.
// False when the store cannot be written.
bool seedBoundAccount(const BoundAccount& account);

class ScreenFixture : public ::testing::Test {
public:
    struct Options {
        bool server = true;        // start the test security server
        bool boundAccount = true;  // seed the store and defaults (needs nothing else)
        bool tall = false;         // the tall screen: 320x568 points at scale 2
    };

    ScreenFixture() = default;
    explicit ScreenFixture(Options options) : options_(options) {}

protected:
    void SetUp() override;
    void TearDown() override;

    // The app's defaults, as the screens read them.
    static foundation::UserDefaults& defaults() { return foundation::UserDefaults::standard(); }

    // Puts the screen in a navigation controller in the window and runs its
    // appearance (viewWillAppear, viewDidAppear). Returns the screen.
    template <class Screen>
    std::shared_ptr<Screen> show(std::shared_ptr<Screen> screen) {
        present(screen);
        return screen;
    }
    // Makes a screen of the map by its identifier and shows it.
    std::shared_ptr<ui::ViewController> show(ui::ScreenMap& map, const std::string& identifier);

    // Runs the main loop in real time (the server and the command threads are
    // real) until pred holds; false after `seconds`.
    bool waitFor(const std::function<bool()>& pred, double seconds = 20);

    // --- the test server ---
    testserver::SecurityServer& server() { return *server_; }
    // Queues one scripted answer (see tests/server/security_server.py).
    void script(const foundation::Dictionary& entry);
    // The server's log of requests, oldest first.
    foundation::Array serverLog();
    // The command numbers the server saw since the test started.
    std::vector<int> commands();
    // The texts of the drop-down notices queued or showing.
    std::vector<std::string> noticeTexts();
    // How many requests of the command the server saw.
    size_t countOf(int command);

    // --- changes whose outcome is unknown ---
    // A way a change's reply goes wrong once its request went out: lost (the
    // connection dropped), held past the deadline (no fault), garbled or an
    // error page; `applied`: the server made the change first.
    struct UnknownOutcome {
        const char* fault;
        bool applied;
        std::string name() const;
    };
    // Each of them after the server made the change, and an error page after
    // it did not.
    static const std::vector<UnknownOutcome>& unknownOutcomes();
    // Queues the case's answer for the command's next request; a held one
    // waits on a gate of its own until releaseHeld().
    void scriptUnknownOutcome(int command, const UnknownOutcome& outcome);
    // For a held answer: once the server has had the request the case was
    // scripted for, moves the app's clock `seconds` on, past the request's
    // time-out; nothing for the other cases.
    void passTheDeadline(const UnknownOutcome& outcome, double seconds = 10);
    // Lets a held answer go out (to a client that gave up on it).
    void releaseHeld();

    const BoundAccount& account() const { return account_; }
    shell::Driver& driver() { return *driver_; }
    foundation::ManualClock& clock() { return **clock_; }
    ui::NavigationController* navigation() { return nav_.get(); }
    // Exit codes the app asked for (the process does not end).
    const std::vector<int>& exits() const { return exits_; }

private:
    void present(const std::shared_ptr<ui::ViewController>& screen);

    Options options_;
    BoundAccount account_;
    std::unique_ptr<foundation::ManualClockScope> clock_;
    std::unique_ptr<testserver::SecurityServer> server_;
    std::unique_ptr<shell::Driver> driver_;
    std::shared_ptr<ui::NavigationController> nav_;
    // Every screen shown: their background work may outlive the case.
    std::vector<std::weak_ptr<ui::ViewController>> presented_;
    std::vector<int> exits_;
    // The command and its request count the last unknown outcome was
    // scripted for, and the gate a held answer waits on.
    int heldCommand_ = 0;
    size_t heldAfter_ = 0;
    std::string heldGate_;
    int gates_ = 0;
};

}  // namespace screentest
