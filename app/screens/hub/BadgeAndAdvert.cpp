#include "app/screens/hub/BadgeAndAdvert.h"

#include "app/core/Envelope.h"
#include "app/core/SharedScreenState.h"
#include "app/core/StoreKeys.h"
#include "app/cycle/Constants.h"
#include "app/screens/hub/HubModel.h"
#include "lib/kit/DnNotificationManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace hub {

BadgeAndAdvert::BadgeAndAdvert(KAVOCommandViewController& screen, Tags tags, SendUnattended send,
                               std::function<void()> placed)
    : screen_(screen), tags_(tags), send_(std::move(send)), placed_(std::move(placed)) {}

void BadgeAndAdvert::registerBadgeCommand() {
    // Command 14 operation 2: the security log's unread count.
    ScreenCommand badge = ScreenCommand::unattended(tags_.badge, {ServerCommand::AccountData});
    badge.emptyContentIsInvalid = true;
    badge.testsRemoteLogOut = false;
    badge.onFailure = [this](http::HttpRequest&) { updateBadge(); };
    badge.assembleURL = [](const Answer& answer, const foundation::Value&) {
        return requestAddressForPayload(
            TextPayload(ServerCommand::AccountData, {answer.uuid.value_or("(null)"), "2"}).text());
    };
    badge.onReply = [this](const CommandReply& reply) {
        if (auto count = reply.as<BadgeReply>()) {
            SharedScreenState::safeAuditionBadgeCount() = int(count->count);
            updateBadge();
        }
    };
    screen_.registerCommand(std::move(badge));
}

void BadgeAndAdvert::registerAdvertCommand() {
    // Command 23: the advert on offer.
    ScreenCommand advert = ScreenCommand::unattended(tags_.advert, {ServerCommand::Advert});
    advert.emptyContentIsInvalid = true;
    advert.testsRemoteLogOut = false;
    advert.assembleURL = [](const Answer&, const foundation::Value&) {
        return requestAddressForPayload(
            TextPayload(ServerCommand::Advert,
                        {Constants::getValueFromDBByKey(StoreKeys::adversion).value_or("(null)")})
                .text());
    };
    advert.onReply = [this](const CommandReply& reply) {
        auto offer = reply.as<AdvertReply>();
        if (!offer || !offer->success) return;
        // An offer of the version already kept was made before an earlier
        // offer's reply kept it (two appearances with their offers under way
        // at once): that advert is taken already and is not shown twice.
        if (Constants::getValueFromDBByKey(StoreKeys::adversion) == offer->version) return;
        // The version is kept before the picture arrives: a missed advert is
        // not offered again until the server's version changes.
        Constants::upDateDBSetValue(*offer->version, StoreKeys::adversion);
        auto request = http::HttpRequest::requestWithURL(*offer->url);
        request->setTag(tags_.advertPicture);
        request->setTimeOutSeconds(15);
        send_(tags_.advertPicture, request);
    };
    screen_.registerCommand(std::move(advert));
}

void BadgeAndAdvert::requestBadge() { screen_.threadFunc(tags_.badge, {}); }

void BadgeAndAdvert::updateBadge() {
    if (badge_) badge_->removeFromSuperview();
    badge_ = CustomBadge::customBadgeWithString("", ui::Color::whiteColor(), ui::Color::redColor(), true,
                                                ui::Color::whiteColor(), 1.0, true);
    const int count = SharedScreenState::safeAuditionBadgeCount();
    const std::string digits = std::to_string(count);
    // The count goes in as text only, so the badge stays 25 x 25; a count
    // whose digits that lozenge would cut (wider than its inside) would show
    // as another number, and only that badge is sized to hold them.
    badge_->setBadgeText(digits);
    const ui::Rect square = badge_->frame();
    if (ui::sizeWithFont(digits, badge_->badgeFont()).width > square.width() - 2 * 0.1 * square.height())
        badge_->autoBadgeSizeWithString(digits);
    // Over the security log's button, which the tall screen moves down with
    // the rest of the hub (the badge comes after that move).
    badge_->setCenter({290, 160.0 + (Constants::isTallScreen() ? hub::kTallShift : 0)});
    badge_->setHidden(count == 0);
    screen_.view()->addSubview(badge_);
    if (placed_) placed_();
}

void BadgeAndAdvert::requestAdvert() { screen_.threadFunc(tags_.advert, {}); }

void BadgeAndAdvert::advertPicture(const std::vector<uint8_t>& data) {
    if (data.empty()) return;
    if (!foundation::compareAndSwap(SharedScreenState::MAIN_FRAME_VISIBLE(), 1, 1)) return;
    auto picture = ui::Image::fromData(data).valueOr(nullptr);
    if (!picture) return;
    DnNotificationManager::notificationWithMessageForAD(std::nullopt, picture);
}

}  // namespace hub
