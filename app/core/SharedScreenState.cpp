#include "app/core/SharedScreenState.h"

#include "platform/foundation/Resetters.h"

namespace SharedScreenState {

namespace {

struct State {
    std::atomic<int> mainFrameVisible{0};
    std::atomic<int> seizeMainPulling{kPollsSwitchedOff};
    std::atomic<int> badgeCount{0};
    std::atomic<bool> versionChecked{false};
};

State& state() {
    static State* s = new State;
    static const bool registered =
        (foundation::registerResetter("app.sharedScreenState", foundation::ResetPhase::SharedObject,
                                      [] {
                                          s->mainFrameVisible = 0;
                                          s->seizeMainPulling = kPollsSwitchedOff;
                                          s->badgeCount = 0;
                                          s->versionChecked = false;
                                      }),
         true);
    (void)registered;
    return *s;
}

}  // namespace

std::atomic<int>& MAIN_FRAME_VISIBLE() { return state().mainFrameVisible; }
std::atomic<int>& SEIZE_MAIN_PULLING() { return state().seizeMainPulling; }
void holdMainPolling(MainPollHolder holder) { SEIZE_MAIN_PULLING().fetch_or(holder); }
void releaseMainPolling(MainPollHolder holder) { SEIZE_MAIN_PULLING().fetch_and(~int(holder)); }
bool holdMainPollingIfOpen(MainPollHolder holder) {
    int open = 0;
    return SEIZE_MAIN_PULLING().compare_exchange_strong(open, holder);
}
bool mainPollingOpen() { return SEIZE_MAIN_PULLING().load() == 0; }
bool mainPollingHeldBy(MainPollHolder holder) { return (SEIZE_MAIN_PULLING().load() & holder) != 0; }
std::atomic<int>& safeAuditionBadgeCount() { return state().badgeCount; }
std::atomic<bool>& versionChecked() { return state().versionChecked; }

}  // namespace SharedScreenState
