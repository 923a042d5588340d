#include "app/screens/hub/LockOverlay.h"

#include <optional>

#include "app/core/LockMask.h"
#include "app/core/StoreKeys.h"
#include "app/cycle/Constants.h"
#include "app/screens/hub/HubModel.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Time.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/WholeNumber.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

namespace hub {

LockOverlay::~LockOverlay() {
    if (timer_) timer_->invalidate();
}

void LockOverlay::build(ui::View& root) {
    // The whole screen, the tall one included.
    dimLayer_ = std::make_shared<ui::View>(ui::Rect{0, 0, 320, ui::Screen::main().bounds().height()});
    dimLayer_->setBackgroundColor(ui::Color::white(0, 0.72));
    // The lock only dims the screen: the buttons under it still work (the
    // protections screen, where the lock is lifted, among them).
    dimLayer_->setUserInteractionEnabled(false);
    dimLayer_->setHidden(true);
    root.addSubview(dimLayer_);
    // The padlock and its text lie under the hub's row of buttons, clear of it.
    lockImg_ = std::make_shared<ui::ImageView>(ui::Rect{128, kPadlockTop, 64, 64});
    lockImg_->setImage(ui::Image::named("lock_overlay"));
    lockImg_->setHidden(true);
    root.addSubview(lockImg_);
    lockLabel_ = std::make_shared<ui::Label>(ui::Rect{20, kPadlockTop + 70, 280, 48});
    lockLabel_->setFont(ui::Font::systemFont(16));
    lockLabel_->setTextColor(ui::Color::whiteColor());
    lockLabel_->setBackgroundColor(ui::Color::clearColor());
    lockLabel_->setNumberOfLines(2);
    lockLabel_->setTextAlignment(ui::TextAlignment::Center);
    lockLabel_->setText("账户在当前时段已锁定\n锁定期间无法登录和交易");
    lockLabel_->setHidden(true);
    root.addSubview(lockLabel_);
}

void LockOverlay::check() {
    const double now = foundation::clock().now();
    const bool locked = lockmask::lockedAt(lockmask::stored(), now, foundation::TimeZone::local());
    dimLayer_->setHidden(!locked);
    lockLabel_->setHidden(!locked);
    lockImg_->setHidden(!locked);
}

void LockOverlay::scheduleRecheck() {
    if (recheckDue_) return;
    recheckDue_ = true;
    // A look forgotten (forgetRecheck) would come at the same moment.
    if (timer_) timer_->invalidate();
    timer_ = foundation::RunLoop::main().performAfter(lockRecheckDelay(foundation::clock().nowSeconds()),
                                                      [this] { recheck(); });
}

void LockOverlay::recheck() {
    recheckDue_ = false;
    check();
}

bool LockOverlay::alignWithServer(long long duration, std::optional<long long> enabletime) {
    const long long stored = lockmask::stored();
    const long long serverLocal = Constants::gmt8ValueToLocalValue(duration);
    std::optional<int64_t> allDay;
    if (auto date = foundation::UserDefaults::standard().dateForKey(StoreKeys::alldayaclocktime))
        allDay = foundation::wholeNumber<int64_t>(date->seconds);
    std::optional<int64_t> enabledSeconds;
    if (enabletime) enabledSeconds = *enabletime / 1000;
    const LockAlignment change = alignLock(stored, serverLocal, enabledSeconds, allDay);
    if (stored == lockmask::kWholeDay && change.allDaySince)
        foundation::UserDefaults::standard().setObject(
            StoreKeys::alldayaclocktime, foundation::Value(foundation::Date{double(*change.allDaySince)}));
    switch (change.change) {
        case LockAlignment::Unchanged:
            foundation::UserDefaults::standard().synchronize();
            return false;
        case LockAlignment::Cleared:
            lockmask::store(0);
            foundation::UserDefaults::standard().removeObjectForKey(StoreKeys::alldayaclocktime);
            break;
        case LockAlignment::Stored:
            lockmask::store(change.mask);
            if (change.allDaySince)
                foundation::UserDefaults::standard().setObject(
                    StoreKeys::alldayaclocktime, foundation::Value(foundation::Date{double(*change.allDaySince)}));
            else
                foundation::UserDefaults::standard().removeObjectForKey(StoreKeys::alldayaclocktime);
            break;
    }
    foundation::UserDefaults::standard().synchronize();
    check();
    return true;
}

void LockOverlay::bringToFront(ui::View& root) {
    for (ui::View* v : std::initializer_list<ui::View*>{dimLayer_.get(), lockImg_.get(), lockLabel_.get()})
        root.bringSubviewToFront(v);
}

}  // namespace hub
