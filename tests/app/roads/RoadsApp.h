#pragma once
// The whole app as a person meets it, in this process: the app's storyboard
// launched from the launch router in the headless driver's window, on the
// manual clock, with the real store in a data folder of its own and the test
// security server as its server. It can be closed and started again on the
// same data folder (the app's objects and every process-wide one go, as at
// the end of a process), and brought to a quiet point: no command out, no
// overlay or animation running.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/start/QuentaMain.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"
#include "platform/shell/Driver.h"
#include "tests/server/TestServer.h"
#include "tests/support/screens/ScreenFixture.h"

namespace roads {

class RoadsApp {
public:
    // A fresh data folder under `folder` on the given server (reset first);
    // the app starts with start(), on a phone the server knows bound unless
    // unbind() came before: then on an empty data folder, as after its
    // installation.
    RoadsApp(testserver::SecurityServer& server, const std::string& folder);
    void start();
    void unbind() { bound_ = false; }
    // A store row written before the first start (after the binding's).
    void seed(const std::string& key, const std::string& value) { seeds_.emplace_back(key, value); }
    bool started() const { return driver_ != nullptr; }
    ~RoadsApp();
    RoadsApp(const RoadsApp&) = delete;
    RoadsApp& operator=(const RoadsApp&) = delete;

    shell::Driver& driver() { return *driver_; }
    testserver::SecurityServer& server() { return server_; }
    const screentest::BoundAccount& account() const { return account_; }

    // Closes the app (the delegate hears it) and starts it again on the same
    // data folder, from the launch router.
    void restart();
    // How many times the app asked to end itself since the last look.
    int takeExits();

    // Runs the main loop and the manual clock on until no command is out, no
    // request is on the network and nothing moves; false when that did not come within `seconds` of the
    // app's clock (an overlay that never ends).
    bool settle(double seconds = 40);
    // The server's state (GET /_control/state).
    foundation::Value serverState() const;
    // Sends a control to the server; false when it refused it.
    bool control(const std::string& name, const std::string& json) const;
    // Queues an answer for the command's next request that waits until the
    // app gave up on it (past its time-out): settle() moves the clock while
    // the server holds it, and lets it go once the app is quiet.
    void scriptHeld(int command, bool applied);
    // The server's log of requests.
    foundation::Array serverLog() const;

private:
    void launch();
    void tearDown();

    testserver::SecurityServer& server_;
    std::string home_;
    std::string previousHome_;
    screentest::BoundAccount account_;
    bool bound_ = true;
    std::vector<std::pair<std::string, std::string>> seeds_;
    double clockNow_ = 1700000000.0;
    std::unique_ptr<foundation::ManualClockScope> clock_;
    std::unique_ptr<shell::Driver> driver_;
    LaunchedApp app_;
    std::shared_ptr<int> exits_ = std::make_shared<int>(0);
    struct Held {
        std::string gate;
        int command;
        size_t seenBefore;
    };
    std::vector<Held> held_;
    int gates_ = 0;
    bool serverHoldsARequest() const;
    void releaseAnswered();
};

}  // namespace roads
