#pragma once
// Stretches of the user's road that more than one walk goes along: a phone
// bound before the start, the guide on a first start, a binding's success
// alert on to the hub, the demo serial's binding, and each of the hub's five
// buttons there and back. They use gtest's assertions: the caller checks
// HasFatalFailure() after each.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/e2e/AppSession.h"

namespace e2e {

// The window's texts in one line, labels marked "@", for failure messages.
std::string shownLine(const AppSession& app);
// A value of the program's key/value store ("" when it has none).
std::string storedValue(const AppSession& app, const char* key);

// A phone bound before the program starts, on a build launched before (not
// its first start) and in the bound state given (3, or 10 with payment
// verification); `more` then seeds what the road needs besides.
Options launchedBoundPhone(long long boundState = 3, std::function<void()> more = {});

// First start: the guide's skip button opens the bind screen. The guide and
// the bind screen are pictured ("guide", "bind", see AppSession::picture).
void throughTheGuide(AppSession& app);
// A binding's success alert: its button leads to the hub, and the phone is
// bound (the bound state, 3, or 10 with payment verification, and the
// account's key stored).
void fromTheSuccessToTheHub(AppSession& app, long long boundState = 3);
// The bind screen's serial road with the demo serial: typed into its field,
// the success alert on to the hub (fromTheSuccessToTheHub) and the advert of
// a first visit tapped away (tapTheAdvertAway).
void bindTheDemoSerialAndTapTheAdvertAway(AppSession& app);
// From an empty data folder: the guide (throughTheGuide), then the demo
// serial bound (bindTheDemoSerialAndTapTheAdvertAway).
void throughTheGuideAndTheDemoSerial(AppSession& app);
// Moves the switch in the row whose title is shown to on or off; false when
// the row or its switch is not shown.
bool tapSwitch(AppSession& app, const std::string& rowTitle, bool on);
// Whether the switch in the row whose title is shown stands on (its thumb
// reads " 开 "); nullopt when the row or its switch is not shown.
std::optional<bool> switchIsOn(AppSession& app, const std::string& rowTitle);
// How the switches of protection rows are drawn, read from the window's
// pixels once the screen is still: for each row whose title is in sight,
// true for its thumb on the left (on) tinted orange, false for the thumb on
// the right (off) tinted grey, nullopt when its whole switch is not in sight
// between the navigation bar and the window's bottom or is drawn neither
// way; `seen` says what was read, for messages.
struct DrawnSwitch {
    std::string title;
    std::optional<bool> on;
    std::string seen;
};
std::vector<DrawnSwitch> switchesDrawn(AppSession& app, const std::vector<std::string>& rowTitles);
// The same for one row; nullopt also when its title is not in sight.
std::optional<bool> switchDrawnOn(AppSession& app, const std::string& rowTitle, std::string* seen = nullptr);

// The hub is up and still: its five buttons are shown.
::testing::AssertionResult onTheHub(AppSession& app, double seconds = 30);
// Starts the program with these options on the 320x480 screen and then on
// the tall one and hands each to the walk once the hub is up (the walk is
// told which screen it has).
void onTheHubOfBothScreens(Options options, const std::function<void(AppSession&, bool tall)>& walk);
// Each of the hub's five buttons opens its screen and the back button
// returns to the hub. Each screen is pictured (AppSession::picture).
void everyHubButtonAndBack(AppSession& app);
// A phone that has not seen the server's advert yet: the hub asks for it,
// its banner slides in over the top of the hub (its stripes read from the
// window's pixels), and a tap on it sends it away. Ends once it has gone.
void tapTheAdvertAway(AppSession& app);
// Whether the code tab, opened now, greets the phone with a notice pointing
// at the button that turns payment verification on: it does so once, on a
// phone bound without it.
bool paymentNoticeDue(const AppSession& app);
// The notice, when it is due: read and closed with 确定.
void passThePaymentNotice(AppSession& app, bool due);

// The nine-star grid in sight (the tab's or the hub's quick sheet's), read
// from one picture of the window once its cells are listed: for each cell
// (row, column) the bundle picture it shows, a step's line by one name
// whichever way it is walked ("up", "left", "northeast", "northwest"), ""
// where none fits (an empty cell) and "?" where the cell is not in sight.
using DrawnGrid = std::array<std::array<std::string, 5>, 5>;
DrawnGrid gridDrawn(const AppSession& app);
// The grid as one line, for messages.
std::string describe(const DrawnGrid& grid);

// The window's shown texts and labels whose frames share more than a
// sliver, one inside the other aside (a button's title in its button), as
// "text at x,y wxh and text at ...": the controls that lie over another.
std::vector<std::string> overlappingTexts(const AppSession& app);
// From the settings: 启动密码 opens the set-PIN screen, whose prompt, PIN
// boxes and 开启防暴力猜解 lie apart; it is pictured ("pin-set") and left
// with the back button.
void theSetPinScreenAndBack(AppSession& app);
// On the feedback screen: a text longer than its box is typed, and after
// each stretch of it the caret's line (the text's last) is inside the box
// and nothing of the text shows under the box (read from the window's
// pixels). The text is left in the box.
void aFeedbackLongerThanItsBox(AppSession& app);

}  // namespace e2e
