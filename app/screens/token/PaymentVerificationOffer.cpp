#include "app/screens/token/PaymentVerificationOffer.h"

#include "app/core/BindingState.h"
#include "app/core/Deployment.h"
#include "app/core/Envelope.h"
#include "app/core/PaymentAppHandOff.h"
#include "app/core/Replies.h"
#include "app/core/StoreKeys.h"
#include "app/cycle/Constants.h"
#include "app/cycle/ScreenAnalytics.h"
#include "lib/kit/DnNotificationManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"

namespace {

constexpr const char* kOfferCategory = "binding";
constexpr const char* kAction = "InKorvexBinding";

void track(const char* label) { ScreenAnalytics::trackEvent(kOfferCategory, kAction, std::string(label)); }

}  // namespace

PaymentVerificationOffer::PaymentVerificationOffer(KAVOCommandViewController& screen) : screen_(screen) {
    ScreenCommand command;
    command.tag = kTagGetKorvexID;
    command.sends = CommandUse{ServerCommand::PaymentAccount};
    command.waitingText = "正在获取帐户信息";
    command.waitSlice = 9;
    command.handshake = false;
    // Not the reply wrapper: the notice in the screen's own view; a failed
    // request's goes to the container's (the cycle's host).
    command.onInvalidReply = [this] { notice(kNetworkUnstableMessage); };
    command.assembleURL = [](const Answer&, const foundation::Value&) -> std::optional<std::string> {
        std::optional<std::string> payload =
            JsonPayload(
                ServerCommand::PaymentAccount,
                foundation::Dictionary{{"uuid", Constants::getValueFromDBByKey(StoreKeys::uuid).value_or("(null)")}})
                .text();
        if (!payload) return std::nullopt;
        return requestAddressForPayload(*payload);
    };
    command.onReply = [this](const CommandReply& reply) { handleReply(reply); };
    screen_.registerCommand(std::move(command));
}

void PaymentVerificationOffer::boudnNimbra() {
    track("inKorvexBindButtonPush");
    if (ui::Application::shared().canOpenURL(PaymentAppHandOff::kScheme)) {
        screen_.popOutProgressHUD(kTagGetKorvexID);
        return;
    }
    Constants::compicatedAlertViewWithTitle("警告", kNotInstalledMessage, kInstallAlertTag, &screen_);
    track("inKorvexNimbraNotInstalled");
}

std::string PaymentVerificationOffer::confirmMessage(const std::string& account, bool cert) {
    if (cert)
        return "检测到您是岚付通数字证书用户\n是否停用数字证书并为帐号\n" + account +
               "\n开通付款验证？\n(更加便捷，安全性不变)";
    return "是否为岚付通帐号\n" + account + "\n开通付款验证？";
}

void PaymentVerificationOffer::handleReply(const CommandReply& reply) {
    auto answer = reply.as<KorvexAccountReply>();
    if (answer && answer->result == 202) {
        korvexCount_ = answer->username;
        kvToken_ = std::to_string(*answer->sid);
        Constants::compicatedAlertViewWithTitle("提示", confirmMessage(*korvexCount_, answer->cert), kConfirmAlertTag,
                                                &screen_);
        track(answer->cert ? "inKorvexStopCertAndBind" : "inKorvexDirectBind");
        return;
    }
    if (!answer) {
        // A reply that cannot be read says nothing about the account: telling
        // the user it has no payment account would be a guess, and a wrong
        // one sends them off to link an account that may be linked already.
        // Nothing was changed by this read, so it can simply be tried again.
        foundation::log("payment account reply: ", answer.error()->message);
        notice(kNetworkUnstableMessage);
        return;
    }
    notice(korvexRefusalNotice(*answer));
}

void PaymentVerificationOffer::notice(const std::string& message) {
    DnNotificationManager::notificationWithMessageForAlert(message, ui::Image::named(kNoticeImageName), screen_.view());
}

bool PaymentVerificationOffer::alertClicked(ui::AlertView* alertView, int buttonIndex) {
    const int tag = alertView->tag();
    if (tag != kInstallAlertTag && tag != kConfirmAlertTag) return false;
    if (buttonIndex != 0) return true;  // "取消"
    if (tag == kInstallAlertTag) {
        track("inKorvexToInstallNimbra");
        ui::Application::shared().openURL(Deployment::paymentAppStoreAddress());
        return true;
    }
    if (!korvexCount_ || !kvToken_) return true;
    // Only a phone bound without payment verification hands off: one logged
    // out meanwhile (a poll elsewhere wiped the binding while the question
    // was up) would keep a pending state that no later binding clears.
    const binding::BindingState state = binding::stored();
    if (state != binding::BindingState::Bound && state != binding::BindingState::VerificationKeyMissing) return true;
    std::optional<std::string> url = PaymentAppHandOff::url(*korvexCount_, *kvToken_);
    if (!url) return true;
    // The pending hand-off must outlive this program, which may be ended
    // before the payment app hands back: a hand-back the main screen does
    // not expect goes unanswered. Defaults that cannot keep it make none.
    auto& defaults = foundation::UserDefaults::standard();
    binding::store(binding::BindingState::VerificationHandedOff);
    if (!defaults.synchronize()) {
        foundation::log("payment verification: the user defaults cannot be written; no hand-off");
        binding::store(state);
        notice(kDataNotSavedMessage);
        return true;
    }
    track("inKorvexCallNimbra");
    ui::Application::shared().openURL(*url);
    return true;
}
