#pragma once
// Process-wide flags and counts that more than one screen reads or changes.
// Change them by compare-and-swap (foundation::compareAndSwap) where two
// threads meet; they go back to their start values between tests.

#include <atomic>

namespace SharedScreenState {

// 1 while the main screen is on screen.
std::atomic<int>& MAIN_FRAME_VISIBLE();
// The poll gate of the main screen's approval poller: it polls only while
// this is 0. Each holder sets a bit of its own (MainPollHolder) and clears
// only that bit, so nobody opens the gate while another still holds it.
// Change it through the functions below.
std::atomic<int>& SEIZE_MAIN_PULLING();

enum MainPollHolder : int {
    // Quick verification is off; also the start value, so nothing polls
    // before the main screen has read the switch.
    kPollsSwitchedOff = 1,
    // The main screen's prompt is up, or its let-go is under way.
    kPollsApproval = 2,
    // The one-key-verify tab is on screen and polls itself.
    kPollsVerifyTab = 4,
};
void holdMainPolling(MainPollHolder holder);
void releaseMainPolling(MainPollHolder holder);
// Takes the gate for `holder` only while nobody holds it.
bool holdMainPollingIfOpen(MainPollHolder holder);
bool mainPollingOpen();
bool mainPollingHeldBy(MainPollHolder holder);
// The security log's unread count: the main screen's badge shows it and the
// security log zeroes it when it comes on screen.
std::atomic<int>& safeAuditionBadgeCount();
// The store's version look-up already ran in this process.
std::atomic<bool>& versionChecked();

// The tags of the nine-star screen's views that the main screen's quick sheet
// hides before the screen appears there: the engine's host, the calibration
// button and the home-page switch.
inline constexpr int kQuickJiuXingHiddenTags[3] = {3121, 3122, 3123};
// The tag of the nine-star screen's background picture, which the quick
// sheet replaces with its own.
inline constexpr int kQuickJiuXingBackgroundTag = 3124;

}  // namespace SharedScreenState
