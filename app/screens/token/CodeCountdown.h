#pragma once
// The countdown under a code tab's code: the caption and the striped bar of
// the 30-second window, as the tab appears and at each tick of its live code.

#include <functional>
#include <memory>

#include "app/screens/shared/LiveCode.h"
#include "app/screens/token/TokenModel.h"
#include "lib/kit/StripedProgressBar.h"
#include "platform/ui/Color.h"
#include "platform/ui/Label.h"

namespace token {

class CodeCountdown {
public:
    explicit CodeCountdown(CountdownKind kind) : kind_(kind) {}

    // Makes the caption (centred, 15 points, in textColor) and the bar and
    // adds them to root.
    void addTo(ui::View& root, const ui::Rect& captionFrame, const ui::Rect& barFrame, const ui::Color& textColor);
    // The tab appears `secondsIn` seconds into the window.
    void appear(int secondsIn);
    // A tick of the live code; at a new window `showNewCode` runs before the
    // countdown starts again.
    void tick(const screens::LiveCode::Tick& tick, const std::function<void()>& showNewCode);

    int amount() const { return amount_; }
    ui::Label* caption() const { return caption_.get(); }
    StripedProgressBar* bar() const { return bar_.get(); }

private:
    void show(CountdownMoment moment);

    CountdownKind kind_;
    int amount_ = 0;
    std::shared_ptr<ui::Label> caption_;
    std::shared_ptr<StripedProgressBar> bar_;
};

}  // namespace token
