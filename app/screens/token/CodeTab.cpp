#include "app/screens/token/CodeTab.h"

#include "app/core/BindingState.h"
#include "app/core/DBController.h"
#include "app/cycle/Constants.h"
#include "app/screens/token/CodeEngine.h"
#include "app/screens/token/KAVOSafeProductViewController.h"

namespace token {

CodeTab::CodeTab(CountdownKind kind, int calibrationTag) : countdown_(kind) {
    registerCalibration(*this, *this, calibrationTag, [this](const std::string& difference) {
        dkbase_.difftime = difference;
        liveCode_.setToken(dkbase_.bid, dkbase_.difftime);
    });
}

CodeTab::~CodeTab() { CodeEngine::stop(this); }

double CodeTab::roomHeight() {
    using Container = KAVOSafeProductViewController;
    return Constants::isTallScreen() ? Container::kTallTabRoomHeight : Container::kTabRoomHeight;
}

void CodeTab::loadView() {
    setView(std::make_shared<ui::View>(ui::Rect{0, 0, 320, roomHeight()}));
    view()->setBackgroundColor(ui::Color::rgba(0.05, 0.09, 0.16));
}

void CodeTab::showLiveCode() {
    setInitDate();
    liveCode_.setToken(dkbase_.bid, dkbase_.difftime);
    liveCode_.refresh();
    showAomunt();
    showCode();
    showButton();
    liveCode_.restart([this](const screens::LiveCode::Tick& tick) { onTime(tick); });
}

void CodeTab::setInitDate() {
    dkbase_ = loadStoredToken();
    storedTokenRead();
}

void CodeTab::showAomunt() { countdown_.appear(liveCode_.secondsIn()); }

void CodeTab::onTime(const screens::LiveCode::Tick& tick) {
    // A binding wiped meanwhile (a remote log-out told by any screen's
    // command) leaves a key the server no longer holds: it gives no code,
    // not even behind the log-out's alert. (A hand-off to the payment app
    // under way keeps the key, and its code.)
    if (!DBController::databaseExit() || binding::stored() == binding::BindingState::None) {
        liveCode_.stop();
        noLiveCode();
        return;
    }
    countdown_.tick(tick, [this] { showCode(); });
}

void CodeTab::viewWillDisappear(bool animated) {
    // Not the command screen's own: that clears the notices, and a code tab's
    // lie over the container, which clears them when it is left. A tab
    // changed keeps the notice just shown (the home-page switch's, the
    // calibration's).
    ui::ViewController::viewWillDisappear(animated);
    if (showsEngine()) CodeEngine::stop(this);
}

void CodeTab::viewDidDisappear(bool animated) {
    KAVOCommandViewController::viewDidDisappear(animated);
    liveCode_.finish();
}

}  // namespace token
