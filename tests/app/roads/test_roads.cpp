// Roads through the whole app with the server's and the store's faults, and
// after every step, at a quiet point, the oracle: every command and overlay
// ended within its bound, and each fact on screen is what the server holds
// (Facts.h). The corpus (corpus.txt) is replayed first: the roads that
// reach the faults hunts found, and every failing road kept since. Then
// fresh seeds are walked: QUENTA_ROADS_ROUNDS rounds (default 3) of
// QUENTA_ROADS_STEPS steps (default 25) from QUENTA_ROADS_SEED (default 1),
// so a longer hunt is one environment variable away. A failing road is
// printed with its seed, in the corpus's form, and appended to
// QUENTA_ROADS_FAILED (default <build>/roads-failed.txt) for the corpus;
// QUENTA_ROADS_VERBOSE=1 prints every road walked, QUENTA_ROADS_SHOW=1
// what is shown after every step, QUENTA_ROADS_REACH=1 at the end each
// command the server heard by the fault armed for it, and the screens shown.
// The sanitizers watch throughout; a report of theirs prints the road too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "app/core/GetOtp.h"
#include "lib/json/JsonParser.h"
#include "lib/json/JsonWriter.h"
#include "platform/foundation/App.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Label.h"
#include "tests/app/roads/Facts.h"
#include "tests/app/roads/RoadsApp.h"
#include "tests/app/roads/Steps.h"
#include "tests/app/roads/ViewReading.h"
#include "tests/app/roads/Walker.h"
#include "tests/support/TestSupport.h"

#if defined(__has_include)
#if __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#define ROADS_HAVE_SANITIZER_CALLBACK 1
#endif
#endif

namespace {

using roads::CorpusEntry;
using roads::Road;
using roads::Step;

// The road under way, for the sanitizers' death callback.
std::string gRoadSoFar;

void printRoadOnDeath() { std::cerr << "\nroads: the road that led here:\n" << gRoadSoFar << std::flush; }

long envNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

std::string roadText(const std::string& name, const Road& road) {
    std::ostringstream out;
    out << "road " << name << "\n";
    for (const Step& s : road) out << "  " << s.text() << "\n";
    out << "end\n";
    return out.str();
}

// How every drawn road starts: a log with records the oracle can tell
// apart, and a few protections and a lock on, so each switch and the lock's
// hours have something to agree with. (What the app keeps of its own, the
// safe phone, is set up through the app.)
Road setUpSteps(std::mt19937_64& rng) {
    Road road;
    road.push_back({"server",
                    R"(audit {"events": [)"
                    R"({"id": 901, "type": 0, "category": 0, "time": 1699990000000, "location": "杭州一"},)"
                    R"({"id": 902, "type": 1, "category": 1, "time": 1699991000000, "location": "广州二"},)"
                    R"({"id": 903, "type": 1, "category": 3, "time": 1699992000000, "location": "北京三"}]})"});
    const char* protections[] = {R"([])", R"(["19", "6"])", R"(["10", "80", "22"])", R"(["10", "8"])"};
    road.push_back({"server", std::string(R"(protect {"protects": )") + protections[rng() % 4] + "}"});
    if (rng() % 2) road.push_back({"server", R"(protect {"lock_mask": 16128, "lock_types": 3})"});
    // Where the road begins: on a phone to bind (a quarter of the roads), a
    // start PIN and a safe phone (the forgotten-PIN road), a safe phone the
    // server holds as this phone does (its change and cancel with the right
    // pair), a login waiting to be let through with the hub's quick
    // verification on, or as above alone.
    const std::string safePhone = R"(safephone {"phone": "13900001111", "password": "123456", "keep": "1"})";
    switch (rng() % 8) {
        case 0:
        case 1:
            road.push_back({"unbound", ""});
            break;
        case 2:
            road.push_back({"server", safePhone});
            road.push_back({"seed", "safePhone 139******11"});
            road.push_back({"seed", "passward 1234"});
            break;
        case 3:
            road.push_back({"server", safePhone});
            road.push_back({"seed", "safePhone 139******11"});
            break;
        case 4:
            // The server's clock at the app's, so that the request is still
            // open by the server's date when the hub polls.
            road.push_back({"server", R"(clock {"time": 1700000000})"});
            road.push_back(
                {"server", R"(hub {"pending": [{"time": 1700000000000, "location": "杭州", "business": "登录"}]})"});
            road.push_back({"seed", "keyLogin 1"});  // the hub asks about it
            break;
        default:
            break;
    }
    road.push_back({"restart", ""});  // the app starts on what the server holds
    return road;
}

// What the roads reached, counted when QUENTA_ROADS_REACH=1 asks and
// printed at the end: each command the server heard (with its operation
// where a command has several) and the fault its answer was scripted with,
// and every screen shown at a quiet point.
struct Reach {
    std::map<std::string, std::map<std::string, int>> sent;
    std::map<std::string, int> screens;
    void print() const {
        std::cout << "roads reach: command | requests by the fault armed for them\n";
        for (const auto& [command, kinds] : sent) {
            std::cout << "  " << command << " |";
            for (const auto& [kind, n] : kinds) std::cout << " " << kind << "=" << n;
            std::cout << "\n";
        }
        std::cout << "roads reach: screens shown at quiet points\n";
        for (const auto& [screen, n] : screens) std::cout << "  " << screen << " " << n << "\n";
    }
};
Reach gReach;
const bool kCountReach = envNumber("QUENTA_ROADS_REACH", 0) != 0;

// The command of a logged request, with the operation of a command whose
// operations differ (the field that carries it).
std::string commandName(const foundation::Value& entry) {
    const foundation::Value* c = entry.get("command");
    if (!c) return "";
    const int command = c->intValue();
    const std::map<int, size_t> operationField = {{10, 1}, {14, 1}, {17, 2}, {18, 2}, {31, 0}};
    std::string name = std::to_string(command);
    const auto op = operationField.find(command);
    const foundation::Value* fields = entry.get("fields");
    const foundation::Array* list = fields ? fields->asArray() : nullptr;
    if (op != operationField.end() && list && list->size() > op->second)
        name += " op " + (*list)[op->second].description();
    return name;
}

class RoadRunner {
public:
    explicit RoadRunner(testserver::SecurityServer& server, const std::string& folder)
        : app_(server, folder), walker_(app_) {}

    // Takes the road's steps, or draws `steps` fresh ones when rng is given;
    // stops at the first step after which the oracle objects. Returns what
    // it objected to ("" when nothing).
    std::string walk(Road& road, std::mt19937_64* rng, int steps) {
        gRoadSoFar.clear();
        const size_t given = road.size();
        for (size_t i = 0; rng ? i < given + size_t(steps) : i < given; ++i) {
            if (i >= given) road.push_back(walker_.draw(*rng));
            const Step& step = road[i];
            // The server's state is set up before the app first starts; the
            // first start is the first step that is not such a set-up.
            if (!app_.started() && (step.word == "server" || step.word == "unbound" || step.word == "seed")) {
                gRoadSoFar += "  " + step.text() + "\n";
                walker_.take(step);
                continue;
            }
            if (!app_.started()) {
                app_.start();
                if (!app_.settle()) return "the first screen never came to rest";
                if (step.word == "restart") continue;
            }
            gRoadSoFar += "  " + step.text() + "\n";
            walker_.take(step);
            std::string problem = check();
            if (kCountReach) countReach();
            if (envNumber("QUENTA_ROADS_SHOW", 0)) std::cout << step.text() << "\n  " << screen() << "\n";
            if (!problem.empty()) {
                road.resize(i + 1);
                return problem;
            }
        }
        return "";
    }
    ~RoadRunner() { walker_.storeWritable(); }

private:
    void countReach() {
        const foundation::Array log = app_.serverLog();
        for (size_t i = logSeen_; i < log.size(); ++i) {
            const std::string name = commandName(log[i]);
            const foundation::Value* c = log[i].get("command");
            if (!name.empty()) ++gReach.sent[name][walker_.takeArmed(c->intValue())];
        }
        logSeen_ = log.size();
        if (app_.started())
            for (const std::string& screen : roads::shownScreens(app_.driver().window())) ++gReach.screens[screen];
    }
    std::string check() {
        if (!app_.started()) return "";
        if (!app_.settle()) return "a command or an overlay did not end within 40 s of the app's clock\n" + screen();
        if (app_.takeExits() > 0) {
            // The app ended itself (its alert said why): a person starts it again.
            walker_.storeWritable();
            app_.restart();
            if (!app_.settle()) return "the app did not come to rest after it ended itself and started again";
        }
        std::vector<std::string> differ = roads::factsThatDiffer(app_.driver(), app_.serverState(), walker_.typed());
        if (differ.empty()) return "";
        std::string out;
        for (const std::string& d : differ) out += d + "\n";
        return out + screen();
    }
    std::string screen() {
        std::string out = "shown:";
        for (const std::string& t : app_.driver().visibleTexts()) out += " [" + t + "]";
        return out + "\nsaid: " + roads::alertsAndNotices();
    }

    roads::RoadsApp app_;
    roads::Walker walker_;
    size_t logSeen_ = 0;
};

class Roads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
#ifdef ROADS_HAVE_SANITIZER_CALLBACK
        __sanitizer_set_death_callback(printRoadOnDeath);
#endif
        // The phone can send text messages (the SMS binding asks).
        setenv("QUENTA_DEVICE_MODEL", "iPhone", 1);
        setenv("QUENTA_CARRIER", "中国联通", 1);
    }
    static void TearDownTestSuite() {
        if (kCountReach) gReach.print();
    }
    void SetUp() override {
        server_ = std::make_unique<testserver::SecurityServer>();
        server_->useAsDeploymentServer();
    }
    void TearDown() override { server_.reset(); }

    // Walks one entry in a folder of its own; the failure message names it.
    std::string run(const CorpusEntry& entry, Road& road, int steps) {
        RoadRunner runner(*server_, testsupport::home() + "/round" + std::to_string(++rounds_));
        std::optional<std::mt19937_64> rng;
        if (entry.seed) {
            rng.emplace(*entry.seed);
            road = setUpSteps(*rng);
        }
        return runner.walk(road, rng ? &*rng : nullptr, steps);
    }
    void keep(const CorpusEntry& entry, const Road& road) {
        const char* path = std::getenv("QUENTA_ROADS_FAILED");
        roads::appendToCorpus(path && *path ? path : QUENTA_BINARY_DIR "/roads-failed.txt",
                              {entry.name, std::nullopt, road});
    }

    std::unique_ptr<testserver::SecurityServer> server_;
    int rounds_ = 0;
};

const int kSteps = int(envNumber("QUENTA_ROADS_STEPS", 25));

// Every road of the corpus; a road marked "open" reaches a fault whose mend
// is under way elsewhere: it is walked and what it finds is printed, and it
// fails the case only with QUENTA_ROADS_STRICT=1.
// The hub turns its code from a once-a-second timer, so for less than a
// second after a step begins it still shows the step before's code (found
// by seed 7012, at 0.19 s into a step): the oracle takes that code then, and
// only then. The key is the test server's; 1700000010 is a step's edge.
TEST(LiveCodeOracle, TakesTheStepBeforesCodeOnlyWithinASecondOfTheEdge) {
    const std::string key = "3132333435363738393031323334353637383930";
    foundation::ManualClockScope clock(1700000010.0);
    const std::string before = GetOtp::otpCreate(key, "-1");  // the step before the edge
    const std::string after = GetOtp::otpCreate(key, "0");    // the step after it
    const std::string twoBefore = GetOtp::otpCreate(key, "-31");
    ASSERT_NE(before, after);
    ASSERT_NE(twoBefore, before);
    struct Case {
        double secondsIntoStep;
        std::string shown;
        bool taken;
    };
    const Case cases[] = {
        {0.19, after, true},  {0.19, before, true}, {0.19, twoBefore, false}, {0.99, before, true},
        {1.0, before, false}, {5.0, before, false}, {5.0, after, true},
    };
    for (const Case& c : cases) {
        clock->setWallTime(1700000010.0 + c.secondsIntoStep);
        EXPECT_EQ(roads::liveCodeMayBe(c.shown, key, "0"), c.taken)
            << c.secondsIntoStep << " s into the step, shown " << c.shown;
    }
}

// The person centre's counts: a count shown is the server's, a count the
// screen cannot show is shown as no number, and a count not shown at all
// (its label empty after a read that failed and said so: the next text is
// the next caption) is no number made up (found by seed 1014).
TEST(PersonCentreOracle, TellsAMadeUpCountFromNoneShown) {
    foundation::ManualClockScope clock(1700000000.0);
    shell::Driver driver;
    auto state = JsonParser().objectWithString(R"({"protect": {"person": {"count": 0, "safepoint": 20}}})");
    ASSERT_TRUE(state);
    struct Case {
        std::string count, points;
        size_t differences;
    };
    const Case cases[] = {{"0", "20", 0}, {"", "", 0}, {"5", "20", 1}, {"0", "-3", 1}, {"", "7", 1}};
    for (const Case& c : cases) {
        auto panel = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 480});
        double y = 0;
        for (const std::string& t : {std::string("危险登录（次）"), c.count, std::string("已开启保护（项）"),
                                     std::string("签到积分"), c.points, std::string("签到")}) {
            auto label = ui::Label::create({0, y += 30, 200, 24});
            label->setText(t);
            panel->addSubview(label);
        }
        driver.window().addSubview(panel);
        EXPECT_EQ(roads::factsThatDiffer(driver, *state, {}).size(), c.differences)
            << "shown count \"" << c.count << "\", points \"" << c.points << "\"";
        panel->removeFromSuperview();
    }
}

TEST_F(Roads, TheCorpusRoadsShowWhatTheServerHolds) {
    const char* path = std::getenv("QUENTA_ROADS_CORPUS");
    ASSERT_TRUE(path) << "QUENTA_ROADS_CORPUS names the corpus";
    const std::vector<CorpusEntry> corpus = roads::readCorpus(path);
    ASSERT_FALSE(corpus.empty()) << path;
    const bool strict = envNumber("QUENTA_ROADS_STRICT", 0) != 0;
    for (const CorpusEntry& entry : corpus) {
        Road road = entry.road;
        const std::string problem = run(entry, road, kSteps);
        const bool open = entry.name.find("[open") != std::string::npos;
        if (problem.empty()) {
            if (open) std::cout << "roads: " << entry.name << " finds nothing now: drop its open mark\n";
            continue;
        }
        const std::string report = entry.name + ":\n" + problem + roadText(entry.name, road);
        if (open && !strict) {
            std::cout << "roads: reaches an open fault: " << report << "\n";
            continue;
        }
        ADD_FAILURE() << report;
    }
}

TEST_F(Roads, FreshSeedsShowWhatTheServerHolds) {
    const long first = envNumber("QUENTA_ROADS_SEED", 1);
    const long rounds = envNumber("QUENTA_ROADS_ROUNDS", 3);
    for (long seed = first; seed < first + rounds; ++seed) {
        CorpusEntry entry{"seed " + std::to_string(seed), uint64_t(seed), {}};
        Road road;
        const std::string problem = run(entry, road, kSteps);
        if (envNumber("QUENTA_ROADS_VERBOSE", 0)) std::cout << roadText(entry.name, road);
        if (problem.empty()) continue;
        keep(entry, road);
        ADD_FAILURE() << "seed " << seed << " (QUENTA_ROADS_SEED=" << seed << " QUENTA_ROADS_ROUNDS=1):\n"
                      << problem << roadText(entry.name, road);
    }
}

}  // namespace
