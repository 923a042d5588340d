// The real program under a virtual X display: it opens its window on the
// launch screen, routes to the first-start guide, and leaves its first-run
// state behind. The window's
// pixels are saved as a screenshot in the build folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Image.h"
#include "tests/support/TestSupport.h"
#include "tests/support/e2e/AppSession.h"
#include "tests/support/e2e/Pixels.h"

namespace {

struct ScreenCase {
    const char* name;
    std::vector<std::string> args;
    const char* firstGuidePage;
    std::optional<std::string> handBackToken;
    bool tall = false;
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class EndToEnd : public ::testing::TestWithParam<ScreenCase> {};

}  // namespace

TEST_P(EndToEnd, ProgramOpensOnTheLaunchScreenAndRoutesToTheGuide) {
    const ScreenCase& s = GetParam();
    e2e::Options options;
    options.args = s.args;
    options.tall = s.tall;
    e2e::AppSession app(options);
    ASSERT_TRUE(app.ok()) << app.error();
    auto expected = ui::Image::fromFile(testsupport::sourcePath(std::string("resources/images/") + s.firstGuidePage))
                        .valueOr(nullptr);
    ASSERT_NE(expected, nullptr);

    // Wait (without a limit on how fast) until the window shows the guide's
    // first page (its picture under the page dots and the skip button), the
    // program ends, or half a minute passes.
    std::shared_ptr<ui::Image> shot;
    double best = 1e9;
    app.waitUntil([&] {
        shot = app.grab();
        return shot && (best = e2e::meanDifference(*shot, *expected)) < 3;
    });
    const std::string log = app.log();
    ASSERT_TRUE(app.running()) << "the program ended early:\n" << log;
    ASSERT_NE(shot, nullptr) << "the window could not be read\n" << log;
    EXPECT_TRUE(app.screenshot(std::string("launch-") + s.name));
    if (!s.tall) {
        EXPECT_TRUE(app.picture("launch"));
    }
    EXPECT_EQ(shot->pixelWidth(), expected->pixelWidth());
    EXPECT_EQ(shot->pixelHeight(), expected->pixelHeight());
    EXPECT_LT(best, 3) << "the window does not show the guide";

    // The start ran: push state, the first-run marker, and the router's way
    // on to the guide.
    foundation::UserDefaults defaults(app.defaultsPath());
    EXPECT_EQ(defaults.stringForKey("isPushInfo"), std::string("1"));
    EXPECT_EQ(defaults.integerForKey("uniqueuser"), 1);
    EXPECT_TRUE(app.waitForText("跳过")) << log;
    EXPECT_EQ(log.find("unknown screen \"GuideViewController\""), std::string::npos) << log;
    // A hand-back given on the command line reached the delegate.
    EXPECT_EQ(defaults.stringForKey("korvextoken"), s.handBackToken);
}

// Two programs on one data folder would undo each other's store and
// defaults: the second is refused before it opens a window, saying why, and
// the first runs on, also when its lock file was deleted; once the first has
// ended, a program starts there again.
TEST(EndToEndDataFolder, ASecondProgramOnTheSameDataFolderIsRefused) {
    e2e::AppSession app;
    ASSERT_TRUE(app.ok()) << app.error();
    ASSERT_TRUE(app.waitForText("跳过")) << app.log();
    const std::string refusal = "禾盾已在运行：数据文件夹 " + app.home() + " 正由另一个禾盾窗口使用";
    auto second = app.startBeside();
    ASSERT_TRUE(second.ended) << second.output;
    EXPECT_EQ(second.status, 1) << second.output;
    EXPECT_NE(second.output.find(refusal), std::string::npos) << second.output;

    ASSERT_EQ(unlink((app.home() + "/quenta.lock").c_str()), 0);
    auto third = app.startBeside();
    ASSERT_TRUE(third.ended) << third.output;
    EXPECT_EQ(third.status, 1) << third.output;
    EXPECT_NE(third.output.find(refusal), std::string::npos) << third.output;
    EXPECT_TRUE(app.running());
    EXPECT_TRUE(app.waitForText("跳过")) << app.log();
    // Closed as a person closes it, the folder is free for the next start.
    ASSERT_TRUE(app.restart()) << app.error();
    EXPECT_TRUE(app.running());
    EXPECT_EQ(app.log().find("禾盾已在运行"), std::string::npos) << app.log();
}

// Another app opening our URL while the app runs starts a second program:
// it hands the URL and its source to the running one and ends with status 0;
// the running one takes it as the first start takes its own.
TEST(EndToEndDataFolder, AUrlForTheRunningProgramIsHandedToItAndTheSecondEnds) {
    e2e::AppSession app;
    ASSERT_TRUE(app.ok()) << app.error();
    ASSERT_TRUE(app.waitForText("跳过")) << app.log();
    const std::string handBack =
        "kavocenter://nimbra/?%7B%22memo%22%3A%7B%22ResultStatus%22%3A9000%2C%22result%22%3A%22token%3D%5C%22"
        "beside%5C%22%22%7D%7D";
    // From another app than the payment client: taken, and left alone.
    auto other = app.startBeside({"--open-url", handBack, "--source-app", "com.example.other"});
    ASSERT_TRUE(other.ended) << other.output;
    EXPECT_EQ(other.status, 0) << other.output;
    auto handed = app.startBeside({"--open-url", handBack, "--source-app", "com.korvex.client"});
    ASSERT_TRUE(handed.ended) << handed.output;
    EXPECT_EQ(handed.status, 0) << handed.output;
    EXPECT_EQ(handed.output.find("禾盾已在运行"), std::string::npos) << handed.output;
    ASSERT_TRUE(app.waitUntil([&] {
        return foundation::UserDefaults(app.defaultsPath()).stringForKey("korvextoken") == std::string("beside");
    })) << app.log();
    // One that is not a URL is refused by the second program itself.
    auto refused = app.startBeside({"--open-url", "no scheme here", "--source-app", "com.korvex.client"});
    ASSERT_TRUE(refused.ended) << refused.output;
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("禾盾正在运行，但无法把链接交给它：链接没有协议名"), std::string::npos)
        << refused.output;
    EXPECT_TRUE(app.running());
    EXPECT_EQ(foundation::UserDefaults(app.defaultsPath()).stringForKey("korvextoken"), std::string("beside"));
}

// The data folder removed while the program runs: the program says so and
// makes nothing at the path again (no folder, no store, no defaults); a new
// start there has a first start's folder of its own.
TEST(EndToEndDataFolder, AFolderRemovedWhileTheProgramRunsIsLeftToTheNextStart) {
    e2e::AppSession app;
    ASSERT_TRUE(app.ok()) << app.error();
    ASSERT_TRUE(app.waitForText("跳过")) << app.log();
    std::error_code ec;
    std::filesystem::remove_all(app.home(), ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(app.waitForText("数据文件夹已不在")) << app.log();
    ASSERT_TRUE(app.waitForText("退出")) << app.log();
    EXPECT_NE(app.log().find("the data folder " + app.home() + " was removed or replaced"), std::string::npos)
        << app.log();
    EXPECT_TRUE(app.running());
    EXPECT_FALSE(std::filesystem::exists(app.home())) << "the running program made its folder again";

    // Closed and started again: a first start on a new folder, not refused.
    ASSERT_TRUE(app.restart()) << app.error();
    ASSERT_TRUE(app.waitForText("跳过")) << app.log();
    EXPECT_EQ(app.log().find("禾盾已在运行"), std::string::npos) << app.log();
    EXPECT_EQ(foundation::UserDefaults(app.defaultsPath()).integerForKey("uniqueuser"), 1);
}

// The data folder renamed away while the program runs (another made at its
// path): the door moved with it, so a hand-back through the old folder still
// reaches the program, which can keep it nowhere. It is turned away, and the
// second start says so and ends with status 1; nothing was written.
TEST(EndToEndDataFolder, AHandBackAfterTheFolderWasMovedAwayIsTurnedAway) {
    e2e::AppSession app;
    ASSERT_TRUE(app.ok()) << app.error();
    ASSERT_TRUE(app.waitForText("跳过")) << app.log();
    const std::string away = app.home() + ".old";
    ASSERT_EQ(rename(app.home().c_str(), away.c_str()), 0);
    ASSERT_TRUE(std::filesystem::create_directory(app.home()));
    ASSERT_TRUE(app.waitForText("数据文件夹已不在")) << app.log();

    const std::string handBack =
        "kavocenter://nimbra/?%7B%22memo%22%3A%7B%22ResultStatus%22%3A9000%2C%22result%22%3A%22token%3D%5C%22"
        "moved%5C%22%22%7D%7D";
    auto handed =
        app.startBeside({"--open-url", handBack, "--source-app", "com.korvex.client"}, 30, {"QUENTA_HOME=" + away});
    ASSERT_TRUE(handed.ended) << handed.output;
    EXPECT_EQ(handed.status, 1) << handed.output;
    EXPECT_NE(
        handed.output.find("禾盾正在运行，但无法把链接交给它：它的数据文件夹 " + away + " 已在运行中被删除或替换"),
        std::string::npos)
        << handed.output;
    EXPECT_TRUE(app.running());
    EXPECT_TRUE(app.waitUntilStill()) << app.log();
    EXPECT_EQ(foundation::UserDefaults(away + "/Library/Preferences/quenta.defaults").stringForKey("korvextoken"),
              std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(app.defaultsPath())) << "the program wrote into the new folder";
}

INSTANTIATE_TEST_SUITE_P(Start, EndToEnd,
                         ::testing::Values(ScreenCase{"320x480",
                                                      {"--open-url",
                                                       "kavocenter://nimbra/?%7B%22memo%22%3A%7B%22ResultStatus%22%3A"
                                                       "9000%2C%22result%22%3A%22token%3D%5C%22e2e%5C%22%22%7D%7D",
                                                       "--source-app", "com.korvex.client"},
                                                      "lead111.jpg",
                                                      "e2e",
                                                      false},
                                           ScreenCase{"640x1136", {}, "lead111-568h@2x.png", std::nullopt, true}),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                             std::string n = info.param.name;
                             return "Screen" + n.substr(0, n.find('x')) + "x" + n.substr(n.find('x') + 1);
                         });
