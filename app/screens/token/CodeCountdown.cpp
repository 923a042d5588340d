#include "app/screens/token/CodeCountdown.h"

#include "platform/ui/Font.h"

namespace token {

void CodeCountdown::addTo(ui::View& root, const ui::Rect& captionFrame, const ui::Rect& barFrame,
                          const ui::Color& textColor) {
    caption_ = std::make_shared<ui::Label>(captionFrame);
    caption_->setTextAlignment(ui::TextAlignment::Center);
    caption_->setBackgroundColor(ui::Color::clearColor());
    caption_->setOpaque(false);
    caption_->setFont(ui::Font::systemFont(15));
    caption_->setTextColor(textColor);
    root.addSubview(caption_);

    bar_ = StripedProgressBar::create(barFrame);
    root.addSubview(bar_);
}

void CodeCountdown::appear(int secondsIn) {
    amount_ = secondsIn;
    show(CountdownMoment::Appearance);
}

void CodeCountdown::tick(const screens::LiveCode::Tick& tick, const std::function<void()>& showNewCode) {
    amount_ = tick.secondsIn;
    if (!tick.newWindow) {
        show(CountdownMoment::SameWindowTick);
        return;
    }
    showNewCode();
    show(CountdownMoment::NewWindowTick);
}

void CodeCountdown::show(CountdownMoment moment) {
    Countdown c = countdown(kind_, moment, amount_);
    caption_->setText(c.text);
    bar_->setProgress(c.progress);
}

}  // namespace token
