#pragma once
// What the code tab and the nine-star tab share: the stored token, the live
// code and the countdown of its 30-second window, the time calibration under
// the tab's tag, and one lifecycle. Each appearance reads the stored token
// afresh and shows the countdown, the code and the main-screen switch, then
// ticks once a second (a new window shows the new code); going away stops
// the engine, when the tab shows it, and then the tick.

#include <string>

#include "app/cycle/KAVOCommandViewController.h"
#include "app/screens/shared/LiveCode.h"
#include "app/screens/token/CodeCountdown.h"
#include "app/screens/token/CodeScreenParts.h"
#include "app/screens/token/ProductTab.h"
#include "lib/engine2d/director/GxDirector.h"
#include "lib/kit/StripedProgressBar.h"
#include "platform/ui/Label.h"

namespace token {

class CodeTab : public KAVOCommandViewController, public ProductTab, public engine2d::GxDirectorDelegate {
public:
    ~CodeTab() override;

    // A view as high as the room under the product container's tab buttons.
    void loadView() override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override {
        return o == ui::InterfaceOrientation::Portrait;
    }

    // The live code's one-second tick.
    void onTime(const screens::LiveCode::Tick& tick);

    // What a test reads.
    const std::string& code() const { return code_; }
    ui::Label* lable() const { return countdown_.caption(); }
    StripedProgressBar* progressView() const { return countdown_.bar(); }
    bool hasTimer() const { return liveCode_.hasTimer(); }

protected:
    // Inside the product container the container hosts the tab's commands:
    // the overlay covers it and its bar buttons (返回, 帮助) are off while a
    // command is under way, so nobody leaves in the middle of one.
    ui::ViewController* commandHost() override { return parent() ? parent() : this; }

    // The calibration's reply replaces the difference the live code counts
    // with.
    CodeTab(CountdownKind kind, int calibrationTag);

    // The end of an appearance, once the engine is placed: the stored token,
    // the countdown, the code and the switch, and the tick from now.
    void showLiveCode();
    // The room under the product container's tab buttons: 336 points, 398
    // on the tall screen.
    static double roomHeight();
    void setInitDate();
    void showAomunt();

    // The tab's own parts: what it reads of the stored token, how it shows a
    // new code and its switch, and whether the engine is on it now.
    virtual void storedTokenRead() = 0;
    virtual void showCode() = 0;
    virtual void showButton() = 0;
    virtual bool showsEngine() const = 0;
    // The binding is gone (wiped by a remote log-out told meanwhile): the
    // tab takes the code of its key off.
    virtual void noLiveCode() = 0;

    StoredToken dkbase_;
    CodeCountdown countdown_;
    std::string code_;
    screens::LiveCode liveCode_;
    bool engineAttached_ = false;
};

}  // namespace token
