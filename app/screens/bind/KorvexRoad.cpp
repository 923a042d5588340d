#include "app/screens/bind/KorvexRoad.h"

#include <utility>

#include "app/core/BindingState.h"
#include "app/core/Deployment.h"
#include "app/core/Envelope.h"
#include "app/core/OutMark.h"
#include "app/core/PaymentAppHandOff.h"
#include "app/core/StoreKeys.h"
#include "app/cycle/Constants.h"
#include "app/screens/bind/BindViewController.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"

using namespace BindModel;

namespace {

foundation::UserDefaults& defaults() { return foundation::UserDefaults::standard(); }

}  // namespace

KorvexRoad::KorvexRoad(BindViewController& screen, BindOutcome& outcome) : screen_(screen), outcome_(outcome) {}

void KorvexRoad::registerCommands() {
    // Command 32: the payment account of the account named by the user.
    ScreenCommand account = ScreenCommand::bindingStep(BindViewController::kTagKorvexAccount,
                                                       {ServerCommand::PaymentAccount}, "正在获取帐户信息");
    account.waitSlice = 9;
    account.handshake = false;
    account.assembleURL = [](const Answer&, const foundation::Value& argument) -> std::optional<std::string> {
        const foundation::String* name = argument.asString();
        if (!name) return std::nullopt;
        foundation::Dictionary fields;
        fields.set("nick", foundation::Value(*name));
        auto payload = JsonPayload(ServerCommand::PaymentAccount, std::move(fields)).text();
        if (!payload) return std::nullopt;
        return requestAddressForPayload(*payload);
    };
    account.onFailure = [this](http::HttpRequest&) { outcome_.failed(Road::Korvex, kNetworkNotice, std::nullopt); };
    account.onReply = [this](const CommandReply& reply) { handleAccount(reply); };
    screen_.registerCommand(std::move(account));

    // Command 34: the token the payment client handed back, after a
    // first-bind handshake.
    ScreenCommand korvex =
        ScreenCommand::bindingStep(BindViewController::kTagKorvexBind, {ServerCommand::PaymentBinding}, "正在绑定");
    korvex.assembleURL = [this](const Answer& answer, const foundation::Value& argument) -> std::optional<std::string> {
        outcome_.rememberAnswer(answer);
        const foundation::String* token = argument.asString();
        if (!token) return std::nullopt;
        const auto stored = defaults().stringForKey(kTokenFromKorvexKey);
        defaults().removeObjectForKey(kTokenFromKorvexKey);
        defaults().synchronize();
        auto payload =
            JsonPayload(ServerCommand::PaymentBinding,
                        korvexBindFields(answer, *token, stored, DeviceFields::of(foundation::device()), pushToken()))
                .text();
        if (!payload) return std::nullopt;
        return requestAddressForPayload(*payload);
    };
    korvex.onReply = [this](const CommandReply& reply) { outcome_.handleReply(reply, Road::Korvex); };
    korvex.onFailure = [this](http::HttpRequest&) { outcome_.failed(Road::Korvex, kNetworkNotice, std::nullopt); };
    // Ended before anything was sent (the handshake got no answer): the
    // handed-back token is used up, so the hand-off is over as after any
    // failed binding; a pending state left behind would turn a later
    // binding of another road into one with payment verification.
    korvex.afterFailure = [] { stateAfterFailure(); };
    // Sent without a readable reply: the server may have bound the phone,
    // whose token key came only in the reply.
    korvex.onOutcomeUnknown = [this] {
        bindOutcomeUnknown_ = true;
        outcome_.failed(Road::Korvex, kBindUnknownNotice, std::nullopt);
    };
    // Ended, whichever way: its outcome has been handled here.
    korvex.onFinished = [this] {
        if (std::exchange(bindOut_, false)) outmark::clear(kBindOutKey);
    };
    screen_.registerCommand(std::move(korvex));
}

void KorvexRoad::handleAccount(const CommandReply& reply) {
    auto account = reply.as<KorvexAccountReply>();
    if (!account) {
        foundation::log("payment account reply: ", account.error()->message);
        outcome_.notice(kNetworkNotice);
        return;
    }
    if (account->result != 202) {
        outcome_.notice(korvexRefusalNotice(*account));
        return;
    }
    if (!ui::Application::shared().canOpenURL(PaymentAppHandOff::kScheme)) {
        Constants::compicatedAlertViewWithTitle("警告",
                                                "您尚未安装“迅付”应用，无法进行迅付绑定操作\n现在就安装”迅付“？",
                                                BindViewController::kAlertInstall, &screen_);
        BindOutcome::track(Road::Korvex, std::string("korvexNimbraNotInstalled"));
        return;
    }
    korvexCount_ = *account->username;
    kvToken_ = std::to_string(*account->sid);
    defaults().setString(kTokenFromKorvexKey, kvToken_);
    defaults().synchronize();
    Constants::compicatedAlertViewWithTitle("提示",
                                            handOffQuestion(account->cert, Constants::hideKorvexName(korvexCount_)),
                                            BindViewController::kAlertHandOff, &screen_);
    BindOutcome::track(Road::Korvex, std::string(account->cert ? "korvexStopCertAndBind" : "korvexDirectBind"));
}

void KorvexRoad::start() {
    auto alert = ui::AlertView::create("请输入您的禾川账号", "", &screen_, "确定", {"取消"});
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    alert->setTag(BindViewController::kAlertKorvexName);
    alert->show();
    BindOutcome::track(Road::Korvex, std::string("korvexBindButtonPush"));
}

void KorvexRoad::nameGiven(const std::string& name) {
    screen_.popOutProgressHUD(BindViewController::kTagKorvexAccount, foundation::Value(name));
    BindOutcome::track(Road::Korvex, std::string("korvexSubmitName"));
}

void KorvexRoad::handOffAnswered(int buttonIndex) {
    if (buttonIndex != 0) return;
    if (auto url = PaymentAppHandOff::url(korvexCount_, kvToken_)) {
        // The pending state and the sid must outlive this program, which may
        // be closed before the payment app hands back: a store that cannot
        // keep them would make that hand-back go unanswered.
        const binding::BindingState before = binding::stored();
        binding::store(binding::BindingState::BindingHandedOff);
        if (!defaults().synchronize()) {
            foundation::log("payment binding: the user defaults cannot be written; no hand-off");
            binding::store(before);
            outcome_.notice(kSaveFailedNotice);
            return;
        }
        BindOutcome::track(Road::Korvex, std::string("korvexCallNimbra"));
        ui::Application::shared().openURL(*url);
    } else {
        outcome_.notice(kNetworkNotice);
    }
}

void KorvexRoad::installAnswered(int buttonIndex) {
    if (buttonIndex != 0) return;
    BindOutcome::track(Road::Korvex, std::string("korvexToInstallNimbra"));
    ui::Application::shared().openURL(Deployment::paymentAppStoreAddress());
}

bool KorvexRoad::bindUnderWay() const { return screen_.bindUnderWay(); }

void KorvexRoad::bindEnded() {
    // Whether the binding that just ended is the one whose outcome is
    // unknown: it says nothing about a later binding.
    const bool outcomeUnknown = std::exchange(bindOutcomeUnknown_, false);
    if (!handBackWaits_) return;
    handBackWaits_ = false;
    const auto waiting = defaults().stringForKey(StoreKeys::korvextoken);
    if (!waiting || waiting->empty()) return;
    const binding::BindingState state = binding::stored();
    if (binding::showsLiveCode(state) || outcomeUnknown) {
        // Bound, by this road or another (or perhaps bound): a later
        // hand-back has nothing left to bind.
        foundation::log("payment binding: a hand-back that came during the binding is not used");
        defaults().setString(StoreKeys::korvextoken, "");
        defaults().synchronize();
        return;
    }
    // The binding failed: the hand-off is still open for the newer hand-back.
    binding::store(binding::BindingState::BindingHandedOff);
    handBackCheck();
}

void KorvexRoad::handBackCheck() {
    if (bindUnderWay()) {
        handBackWaits_ = true;
        return;
    }
    if (!bindOut_ && outmark::isSet(kBindOutKey)) {
        // The binding with a handed-back token went out before the program
        // was last closed, and its reply was never handled: the server may
        // have bound the phone, whose key came only in the reply. As when
        // the running screen gets no readable reply: bind again; the token
        // is used up, and a later hand-back has nothing left to bind.
        foundation::log("payment binding: command 34 was out when the program ended");
        defaults().removeObjectForKey(kBindOutKey);
        defaults().setString(StoreKeys::korvextoken, "");
        outcome_.failed(Road::Korvex, kBindUnknownNotice, std::nullopt);
        defaults().synchronize();
        return;
    }
    if (binding::stored() != binding::BindingState::BindingHandedOff) {
        const auto late = defaults().stringForKey(StoreKeys::korvextoken);
        defaults().setString(StoreKeys::korvextoken, "");
        defaults().synchronize();
        // A token handed back after the hand-off ended (the screen said it
        // was cut short) to a phone not bound yet: the payment app told the
        // person it succeeded, and nothing was bound with it.
        if (binding::stored() == binding::BindingState::None && !outcome_.bound() &&
            HandBack::of(late).kind == HandBack::Token) {
            foundation::log("payment binding: a hand-back came with no hand-off waiting; not used");
            outcome_.notice(kLateHandBackNotice);
        }
        return;
    }
    const auto stored = defaults().stringForKey(StoreKeys::korvextoken);
    defaults().setString(StoreKeys::korvextoken, "");
    const HandBack handBack = HandBack::of(stored);
    switch (handBack.kind) {
        case HandBack::Error:
            binding::store(binding::BindingState::None);
            Constants::simpleAlertViewWithTitle("迅付绑定失败", handBack.text);
            BindOutcome::track(Road::Korvex, std::string("korvexGetTokenFailed"));
            break;
        case HandBack::Token:
            bindOutcomeUnknown_ = false;
            // Marked out before it goes (written with the cleared token below).
            defaults().setInteger(kBindOutKey, 1);
            bindOut_ = screen_.popOutProgressHUD(BindViewController::kTagKorvexBind, foundation::Value(handBack.text));
            if (!bindOut_) defaults().removeObjectForKey(kBindOutKey);
            BindOutcome::track(Road::Korvex, std::string("korvexGetTokenSucces"));
            break;
        case HandBack::Interrupted:
            binding::store(binding::BindingState::None);
            Constants::simpleAlertViewWithTitle("迅付绑定失败", "操作中断，请重试");
            BindOutcome::track(Road::Korvex, std::string("korvexGetTokenInterrupted"));
            break;
    }
    defaults().synchronize();
}
