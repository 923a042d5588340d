#include "app/screens/hub/PaymentHandBack.h"

#include <cstdio>

#include "app/core/AccountData.h"
#include "app/core/BindingState.h"
#include "app/core/DBController.h"
#include "app/core/Envelope.h"
#include "app/core/OutMark.h"
#include "app/core/Replies.h"
#include "app/core/StoreKeys.h"
#include "app/cycle/Constants.h"
#include "app/cycle/ScreenAnalytics.h"
#include "app/screens/hub/HubModel.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace hub {

namespace {
constexpr const char* kKorvexBindFailedText = "岚付通付款验证开通成功失败";
}  // namespace

ScreenCommand accountDataCommand(int tag) {
    ScreenCommand account = ScreenCommand::unattended(tag, {ServerCommand::AccountData});
    account.timeOutSeconds = 15;
    account.assembleURL = [](const Answer& answer, const foundation::Value&) {
        return requestAddressForPayload(
            TextPayload(ServerCommand::AccountData, {answer.uuid.value_or("(null)"), "1"}).text());
    };
    return account;
}

PaymentHandBack::PaymentHandBack(KAVOCommandViewController& screen, int tag, int recheckTag, MainPageInfo& info,
                                 std::function<void()> showCode, std::function<void()> showFast)
    : screen_(screen),
      tag_(tag),
      recheckTag_(recheckTag),
      info_(info),
      showCode_(std::move(showCode)),
      showFast_(std::move(showFast)) {}

void PaymentHandBack::registerCommand(const std::shared_ptr<CommandRoad>& road) {
    // Command 33: payment verification on, after the payment app handed back.
    ScreenCommand korvex;
    korvex.tag = tag_;
    korvex.sends = CommandUse{ServerCommand::PaymentHandBack};
    korvex.waitingText = "正在进行绑定操作...";
    korvex.road = road;
    korvex.emptyContentIsInvalid = true;
    korvex.testsRemoteLogOut = false;
    korvex.handshakeFailure = FailureReport::alert("错误");
    korvex.invalidReply = FailureReport::silent();
    korvex.onFailure = [](http::HttpRequest&) {};
    // Not sent (the handshake failed, no address) or failed before it
    // reached the server: nothing changed there.
    korvex.afterFailure = [this] {
        settled();
        foundation::UserDefaults::standard().synchronize();
    };
    // Sent, and no reply that can be read (dropped, no reply by the deadline,
    // garbled, an error page): the server may have turned payment
    // verification on and issued the key the reply carried. The account data
    // say whether it is on.
    korvex.onOutcomeUnknown = [this] { outcomeUnknown(); };
    korvex.assembleURL = [](const Answer& answer, const foundation::Value& token) -> std::optional<std::string> {
        std::optional<std::string> payload =
            JsonPayload(ServerCommand::PaymentHandBack, foundation::Dictionary{{"uuid", answer.uuid.value_or("(null)")},
                                                                               {"answer", answer.answer.value_or("")},
                                                                               {"korvexTokenId", token.description()}})
                .text();
        if (!payload) return std::nullopt;
        return requestAddressForPayload(*payload);
    };
    korvex.onReply = [this](const CommandReply& reply) { handleReply(reply); };
    screen_.registerCommand(std::move(korvex));

    // Command 14 operation 1 again, after command 33's unknown outcome.
    ScreenCommand recheck = accountDataCommand(recheckTag_);
    recheck.showsOverlay = true;
    recheck.waitingText = "正在确认付款验证开通结果";
    recheck.onReply = [this](const CommandReply& reply) { handleRecheck(reply); };
    recheck.onInvalidReply = [this] { handleRecheck({}); };
    recheck.onFailure = [this](http::HttpRequest&) { handleRecheck({}); };
    screen_.registerCommand(std::move(recheck));
}

void PaymentHandBack::check() {
    auto& defaults = foundation::UserDefaults::standard();
    if (!out_ && outmark::isSet(kCommandOutKey)) {
        // Command 33 went out before the program was last closed and its
        // reply was never handled: the server may have turned payment
        // verification on with a key the phone never received.
        foundation::log("payment verification: command 33 was out when the program ended");
        out_ = true;
        outcomeUnknown();
        return;
    }
    if (binding::stored() == binding::BindingState::VerificationHandedOff)
        handBackToHandOff();
    else
        handBackTooLate();
    defaults.synchronize();
}

void PaymentHandBack::handBackToHandOff() {
    auto& defaults = foundation::UserDefaults::standard();
    const OptionalText token = defaults.stringForKey(StoreKeys::korvextoken);
    defaults.setString(StoreKeys::korvextoken, "");
    binding::store(binding::storedLast());
    const HandBack handBack = readHandBack(token);
    if (handBack.kind == HandBack::Send) {
        // Marked out before it goes: a program closed before the reply is
        // handled settles it at the next start. Without the mark nothing
        // is sent (a key the store could not keep either would leave the
        // phone showing codes the server no longer checks).
        if (!outmark::set(kCommandOutKey, "payment verification")) {
            showFast_();
            Constants::simpleAlertViewWithTitle(kKorvexFailedTitle, kDataNotSavedMessage);
            ScreenAnalytics::trackEvent("binding", "InKorvexBinding", handBack.label());
            return;
        }
        out_ = true;
        screen_.popOutProgressHUD(tag_, foundation::Value(handBack.text));
    } else {
        showFast_();
        Constants::simpleAlertViewWithTitle(kKorvexFailedTitle, handBack.text);
    }
    ScreenAnalytics::trackEvent("binding", "InKorvexBinding", handBack.label());
}

void PaymentHandBack::handBackTooLate() {
    auto& defaults = foundation::UserDefaults::standard();
    const OptionalText late = defaults.stringForKey(StoreKeys::korvextoken);
    defaults.setString(StoreKeys::korvextoken, "");
    // A token the payment app handed back after the hub said the operation
    // was cut short (or to a program that had been closed meanwhile): the
    // payment app told the person it succeeded, and nothing here was
    // turned on. A late failure report adds nothing to the payment app's.
    const binding::BindingState state = binding::stored();
    if (readHandBack(late).kind != HandBack::Send ||
        (state != binding::BindingState::Bound && state != binding::BindingState::VerificationKeyMissing))
        return;
    foundation::log("payment verification: a hand-back came with no hand-off waiting; not sent");
    Constants::simpleAlertViewWithTitle(kKorvexFailedTitle, kLateHandBack);
}

void PaymentHandBack::outcomeUnknown() {
    foundation::log("payment verification: its outcome is unknown; reading the account data again");
    // Under an overlay: nothing may start another hand-off before the
    // answer settles the binding state.
    if (!screen_.popOutProgressHUD(recheckTag_)) handleRecheck({});
}

void PaymentHandBack::handleReply(const CommandReply& reply) {
    std::string label = "inKorvexBindFailed";
    auto answer = reply.as<KorvexReply>();
    if (!answer && reply.json && ReplyReader(*reply.json).integer("result") == 202) {
        // On, by the server's word, with a key or a time the phone cannot
        // use: the server now checks a key the phone does not have.
        foundation::log("payment verification: turned on, but the reply cannot be used: ", answer.error()->message);
        outcomeUnknown();
        return;
    }
    if (!answer) {
        Constants::simpleAlertViewWithTitle("提示", kKorvexBindFailedText);
    } else if (answer->result == 202) {
        char diff[32];
        std::snprintf(diff, sizeof diff, "%lli", diffFromChecktime(*answer->checktime, foundation::clock().now()));
        if (!storeKorvexBinding(*answer->bid, diff)) {
            // On, with a key the store could not keep: the server checks a
            // key the phone does not hold, so the old key's codes are no
            // longer shown, as for a key that cannot be used.
            foundation::log("payment verification: turned on, but the store cannot keep the new key");
            keyMissing();
            showFast_();
            Constants::simpleAlertViewWithTitle("提示", kKeyNotKept);
            ScreenAnalytics::trackEvent("binding", "InKorvexBinding", label);
            return;
        }
        binding::storeBoth(binding::BindingState::PaymentVerification);
        settled();
        foundation::UserDefaults::standard().synchronize();
        turnedOnAfter_ = screen_.requestsStarted();
        info_.bid = answer->bid;
        info_.difftime = diff;
        // Moved in: g++ 12 at -O2 warns falsely (-Wrestrict) on copying the literal.
        info_.isOtpFast = std::string("1");
        showCode_();
        Constants::simpleAlertViewWithTitle("提示", "岚付通付款验证开通成功");
        label = "inKorvexBindSuccess";
    } else {
        // A refusal without words of its own says that it failed.
        Constants::simpleAlertViewWithTitle("提示", answer->message.value_or(kKorvexBindFailedText));
    }
    settled();
    foundation::UserDefaults::standard().synchronize();
    showFast_();
    ScreenAnalytics::trackEvent("binding", "InKorvexBinding", label);
}

void PaymentHandBack::keyMissing() {
    binding::storeBoth(binding::BindingState::VerificationKeyMissing);
    settled();
    foundation::UserDefaults::standard().synchronize();
}

void PaymentHandBack::settled() {
    out_ = false;
    foundation::UserDefaults::standard().removeObjectForKey(kCommandOutKey);
}

void PaymentHandBack::handleRecheck(const CommandReply& reply) {
    // Logged out remotely meanwhile: nothing is left to tell.
    if (!DBController::databaseExit()) {
        settled();
        foundation::UserDefaults::standard().synchronize();
        return;
    }
    std::optional<bool> on;
    if (auto data = reply.as<AccountData>()) on = data->otp;
    const char* message = kUnknownOff;
    if (on && !*on) {
        // Off: the command did not take effect, and the phone keeps the
        // state and the key it had.
        foundation::log("payment verification: the server has it off");
        settled();
        foundation::UserDefaults::standard().synchronize();
    } else {
        // On (or not known): the key the server issued did not reach the
        // phone, so the phone's key may no longer be the server's.
        foundation::log("payment verification: the server has it ", on ? "on" : "in an unknown state",
                        "; no code is shown until it is turned on again");
        keyMissing();
        message = on ? kUnknownOn : kUnknownNoRead;
    }
    showFast_();
    Constants::simpleAlertViewWithTitle(kOutcomeUnknownTitle, message);
}

}  // namespace hub
