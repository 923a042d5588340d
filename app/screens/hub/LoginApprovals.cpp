#include "app/screens/hub/LoginApprovals.h"

#include <algorithm>

#include "app/core/SharedScreenState.h"
#include "app/cycle/Constants.h"
#include "app/cycle/ScreenAnalytics.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

namespace hub {

LoginApprovals::LoginApprovals(KAVOCommandViewController& screen, ui::AlertViewDelegate* alertDelegate,
                               const MainPageInfo& info, Tags tags)
    : screen_(screen),
      alertDelegate_(alertDelegate),
      info_(info),
      tags_(tags),
      poller_(screen, tags.poll, kPollPeriod, [] { return SharedScreenState::mainPollingOpen(); }) {}

// A prompt or let-go that the screen takes with it holds the gate no more.
LoginApprovals::~LoginApprovals() {
    stopCountdown();
    SharedScreenState::releaseMainPolling(SharedScreenState::kPollsApproval);
}

void LoginApprovals::registerCommands(const std::shared_ptr<CommandRoad>& road) {
    // Command 21: the pending approvals.
    ScreenCommand poll = poller_.command(4);
    poll.emptyContentIsInvalid = true;
    poll.testsRemoteLogOut = false;
    poll.onReply = [this](const CommandReply& reply) { handlePoll(reply); };
    screen_.registerCommand(std::move(poll));

    // Command 19: let the request on the alert pass.
    ScreenCommand letGo = screens::letGoCommand(tags_.letGo, "正在进行放行操作...");
    letGo.emptyContentIsInvalid = true;
    letGo.testsRemoteLogOut = false;
    letGo.road = road;
    letGo.handshakeFailure = FailureReport::alert("警告");
    // A let-go that went out and got no reply that can be read (dropped, no
    // reply by the deadline, garbled, an error page, too large) may well have
    // let the login through: the pending list is asked again and the user
    // told where the request stands. One that never went out keeps the alert.
    letGo.onOutcomeUnknown = [this] { letGoOutcomeUnknown(); };
    letGo.requestFailure = FailureReport::alert("警告");
    letGo.onReply = [this](const CommandReply& reply) { handleLetGo(reply); };
    screen_.registerCommand(std::move(letGo));

    // Command 21 again, for a let-go whose outcome is unknown.
    ScreenCommand recheck = poller_.command(4);
    recheck.tag = tags_.recheck;
    recheck.emptyContentIsInvalid = true;
    recheck.testsRemoteLogOut = false;
    recheck.onReply = [this](const CommandReply& reply) { handleRecheck(reply); };
    recheck.onInvalidReply = [this] { handleRecheck({}); };
    recheck.onFailure = [this](http::HttpRequest&) { handleRecheck({}); };
    screen_.registerCommand(std::move(recheck));
}

void LoginApprovals::makeAlert() {
    alert_ = ui::AlertView::create(kVerifyTitle, "", alertDelegate_, "放行", {"忽略"});
    alert_->setTag(tags_.alert);
}

void LoginApprovals::startOrStop(bool on) {
    if (on) {
        if (isPolling()) return;
        SharedScreenState::releaseMainPolling(SharedScreenState::kPollsSwitchedOff);
        // The request address is built once per poller.
        poller_.start();
    } else {
        poller_.stop();
        SharedScreenState::holdMainPolling(SharedScreenState::kPollsSwitchedOff);
    }
}

long long LoginApprovals::difference() const { return foundation::textLongLongValue(info_.difftime.value_or("0")); }

int LoginApprovals::secondsLeft(const VerifyRequest& request) const {
    return hub::secondsLeft(request, foundation::clock().now(), difference(), serverDate_, serverDateSeenAt_);
}

void LoginApprovals::handlePoll(const CommandReply& reply) {
    if (reply.text.empty()) return;
    if (auto date = reply.serverDate) {
        serverDate_ = date;
        serverDateSeenAt_ = foundation::clock().now();
    }
    // A reply that comes while a request is being answered changes nothing;
    // nor one that comes while the outcome of a let-go is on screen: the
    // prompt is not drawn over it, or that outcome would come back once the
    // prompt is answered and tell what may no longer be so.
    if ((alert_ && alert_->isVisible()) || screen_.isWaitingForResponse(tags_.letGo)) return;
    if (outcome_ && outcome_->isVisible()) return;
    auto poll = reply.as<PollReply>();
    pending_.clear();
    if (poll) show(*poll);
}

void LoginApprovals::show(const PollReply& poll) {
    pending_ = pendingRequests(poll, ignored_);
    // A request whose time has run out is no longer pending, even while the
    // server still lists it.
    std::erase_if(pending_, [&](const VerifyRequest& r) { return secondsLeft(r) < 1; });
    if (pending_.empty()) return;
    // The polls are held (the one-key-verify tab is on screen, or quick
    // verification went off) since this one went out: no prompt, or its
    // answer would open the gate under the tab.
    if (!SharedScreenState::holdMainPollingIfOpen(SharedScreenState::kPollsApproval)) {
        pending_.clear();
        return;
    }
    raiseAlert();
}

void LoginApprovals::raiseAlert() {
    stopCountdown();
    shown_ = pending_.back();
    countDown_ = secondsLeft(*shown_);
    countdownTimer_ = foundation::RunLoop::main().addTimer(1.0, true, [this](foundation::Timer&) { tick(); });
    alert_->setMessage(verifyMessage(*shown_, countDown_));
    alert_->show();
}

void LoginApprovals::stopCountdown() {
    if (countdownTimer_) countdownTimer_->invalidate();
    countdownTimer_.reset();
}

void LoginApprovals::tick() {
    if (pending_.empty() || !shown_) {
        stopCountdown();
        return;
    }
    --countDown_;
    if (countDown_ < 1) {
        countDown_ = 0;
        stopCountdown();
        if (alert_->isVisible()) {
            alert_->dismissWithClickedButtonIndex(1, true);
            answer(1);
        }
    }
    alert_->setMessage(verifyMessage(*shown_, countDown_));
}

void LoginApprovals::answer(int buttonIndex) {
    countDown_ = 0;
    stopCountdown();
    if (!shown_) return;
    if (buttonIndex == 1) {
        rememberIgnored(ignored_, *shown_);
        SharedScreenState::releaseMainPolling(SharedScreenState::kPollsApproval);
        ScreenAnalytics::trackEvent(ScreenAnalytics::kOtherCategoryWord, "QuickOKV", "quickOKVIgnore");
    } else if (buttonIndex == 0 && !screens::letsGoWhole(shown_->checkid)) {
        // Its id would reach the server as another: nothing is sent, and the
        // request is not put to the user again.
        foundation::log("let-go: a request whose checkid cannot be sent is not let go");
        rememberIgnored(ignored_, *shown_);
        pending_.clear();
        tell("错误", "放行操作失败");
        SharedScreenState::releaseMainPolling(SharedScreenState::kPollsApproval);
    } else if (buttonIndex == 0) {
        unsure_ = shown_;
        if (!screen_.popOutProgressHUD(tags_.letGo, foundation::Value(shown_->checkid)))
            SharedScreenState::releaseMainPolling(SharedScreenState::kPollsApproval);
        ScreenAnalytics::trackEvent(ScreenAnalytics::kOtherCategoryWord, "QuickOKV", "quickOKVLetGo");
    }
}

void LoginApprovals::tell(const std::string& title, const std::string& message) {
    outcome_ = Constants::simpleAlertViewWithTitle(title, message);
}

void LoginApprovals::handleLetGo(const CommandReply& reply) {
    if (reply.text.empty()) {
        tell("错误", "与服务器握手失败，请重新绑定");
        return;
    }
    auto letGo = reply.as<LetGoReply>();
    if (!letGo) {
        // Text that is no let-go answer (not JSON, not an object, a member of
        // another type) says nothing of the outcome: the login may have been
        // let through, so it is no refusal.
        letGoOutcomeUnknown();
    } else if (letGo->success) {
        pending_.clear();
        tell("成功", "放行操作成功");
    } else {
        tell("错误", "放行操作失败");
    }
}

void LoginApprovals::letGoOutcomeUnknown() {
    foundation::log("let-go: its outcome is unknown; asking for the pending list again");
    screen_.threadFunc(tags_.recheck, {});
}

void LoginApprovals::handleRecheck(const CommandReply& reply) {
    std::optional<PollReply> list = reply.text.empty() ? std::nullopt : reply.as<PollReply>().value();
    if (!list || !list->success || !unsure_) {
        tell(kUnknownTitle, kUnknownNoList);
        unsure_.reset();
        return;
    }
    const bool listed = std::any_of(list->results.begin(), list->results.end(),
                                    [&](const VerifyRequest& r) { return r.checkid == unsure_->checkid; });
    unsure_.reset();
    if (listed) {
        // Still pending: the next poll puts it to the user again.
        tell(kUnknownTitle, kUnknownStillPending);
    } else {
        pending_.clear();
        tell(kUnknownTitle, kUnknownGone);
    }
}

// Gives back only the let-go's own hold: the one-key-verify tab, come on
// screen meanwhile, keeps the gate.
void LoginApprovals::letGoEnded() { SharedScreenState::releaseMainPolling(SharedScreenState::kPollsApproval); }

}  // namespace hub
