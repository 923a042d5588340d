#include "app/cycle/KAVOCommandViewController.h"

#include <algorithm>
#include <thread>

#include "app/core/Envelope.h"
#include "app/core/GetSid.h"
#include "app/core/LogoutAccount.h"
#include "app/core/OutMark.h"
#include "app/core/StoreKeys.h"
#include "app/core/rsaUtil.h"
#include "app/cycle/Constants.h"
#include "lib/kit/DnNotificationManager.h"
#include "platform/foundation/App.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/Background.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScopedValue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Image.h"
#include "platform/ui/Navigation.h"

KAVOCommandViewController::KAVOCommandViewController() = default;

KAVOCommandViewController::~KAVOCommandViewController() {
    // Requests still out must not call back into a screen that is gone.
    std::vector<http::HttpRequestRef> out;
    {
        foundation::MutexGuard lock(requestsMutex_);
        out.swap(requests_);
    }
    for (auto& r : out) r->clearDelegatesAndCancel();
    // Each request still out is a command that now never reaches finished().
    commandsUnderWay_ -= static_cast<int>(out.size());
}

void CommandRoad::enter() {
    QUENTA_DEBUG_ASSERT(!foundation::RunLoop::isMainThread(), "a command waits for its road off the main thread");
    condition_.lock();
    {
        const foundation::ScopedCount waiting(waiting_);
        // The slice only bounds how often the flag is read again.
        while (taken_) condition_.waitFor(1.0);
    }
    taken_ = true;
    condition_.unlock();
}

void CommandRoad::leave() {
    condition_.lock();
    taken_ = false;
    condition_.broadcast();
    condition_.unlock();
}

int CommandRoad::waiting() const {
    condition_.lock();
    const int n = waiting_;
    condition_.unlock();
    return n;
}

bool ScreenCommand::agreesWithCatalogue() const {
    if (!sends) return false;
    const bool told = onOutcomeUnknown != nullptr;
    if (effectOf(*sends) == CommandEffect::Reads) return !told && !unknownOutcomeAsFailure;
    return told != unknownOutcomeAsFailure;
}

void KAVOCommandViewController::registerCommand(ScreenCommand command) {
    QUENTA_DEBUG_ASSERT(command.agreesWithCatalogue(),
                        "command " + std::to_string(command.tag) +
                            ": says what it sends, and sets onOutcomeUnknown (or unknownOutcomeAsFailure) "
                            "exactly when the catalogue says it changes what the server holds");
    auto s = std::make_unique<CommandState>();
    int tag = command.tag;
    s->command = std::move(command);
    foundation::MutexGuard lock(commandsMutex_);
    commands_[tag] = std::move(s);
}

KAVOCommandViewController::CommandState* KAVOCommandViewController::state(int tag) const {
    foundation::MutexGuard lock(commandsMutex_);
    auto it = commands_.find(tag);
    return it == commands_.end() ? nullptr : it->second.get();
}

const ScreenCommand* KAVOCommandViewController::command(int tag) const {
    CommandState* s = state(tag);
    return s ? &s->command : nullptr;
}

std::vector<int> KAVOCommandViewController::commandTags() const {
    foundation::MutexGuard lock(commandsMutex_);
    std::vector<int> tags;
    for (const auto& entry : commands_) tags.push_back(entry.first);
    return tags;
}

namespace {
// A de-registration (command 24) is out in this run: its mark is not an
// earlier run's.
bool deRegistrationOut = false;
}  // namespace

ScreenCommand KAVOCommandViewController::deRegistrationCommand(int tag, std::string waitingText,
                                                               std::function<void()> loggedOut) {
    ScreenCommand logout;
    logout.tag = tag;
    logout.sends = CommandUse{LogoutAccount::kCommand};
    logout.waitingText = std::move(waitingText);
    logout.handshakeFailure = FailureReport::notice();
    logout.invalidReply = FailureReport::notice();
    logout.requestFailure = FailureReport::notice();
    logout.assembleURL = [](const Answer& answer, const foundation::Value&) -> std::optional<std::string> {
        std::optional<std::string> payload = LogoutAccount::payload(answer);
        if (!payload) return std::nullopt;
        return requestAddressForPayload(*payload);
    };
    logout.onReply = [this, loggedOut](const CommandReply& reply) {
        // An answer that says nothing ("" or "{}") tells nothing of what the
        // server did either: the server is asked, as after a lost reply.
        if (reply.text.empty() || reply.text == "{}") {
            settleDeRegistration(loggedOut);
            return;
        }
        foundation::Result<LogoutAccount::Reply> read = reply.as<LogoutAccount::Reply>();
        if (!read) {
            // An answer that cannot be read (not JSON, "isSuccess" no
            // boolean) tells nothing of what the server did: it is asked, as
            // after a lost reply.
            foundation::log("command ", commandNumber(LogoutAccount::kCommand), ": ", read.error()->message);
            settleDeRegistration(loggedOut);
            return;
        }
        if (read->isSuccess) {
            loggedOut();
            return;
        }
        DnNotificationManager::notificationWithMessageForAlert(LogoutAccount::kFailedNotice,
                                                               ui::Image::named(kNoticeImageName), view());
    };
    // Sent, and no reply that can be read: a handshake asks whether the
    // server still knows this phone.
    logout.onOutcomeUnknown = [this, loggedOut] { settleDeRegistration(loggedOut); };
    logout.onFinished = [] {
        deRegistrationOut = false;
        outmark::clear(LogoutAccount::kOutKey);
    };
    return logout;
}

bool KAVOCommandViewController::startDeRegistration(int tag) {
    // Marked out before it goes: a program ended before the outcome is
    // handled asks the server at its next start. Without the mark nothing
    // is sent.
    if (!outmark::set(LogoutAccount::kOutKey, "de-registration")) {
        DnNotificationManager::notificationWithMessageForAlert(kDataNotSavedMessage, ui::Image::named(kNoticeImageName),
                                                               commandHost()->view());
        return false;
    }
    deRegistrationOut = popOutProgressHUD(tag);
    if (!deRegistrationOut) outmark::clear(LogoutAccount::kOutKey);
    return deRegistrationOut;
}

void KAVOCommandViewController::settleDeRegistrationLeftOut() {
    if (deRegistrationOut || !outmark::isSet(LogoutAccount::kOutKey)) return;
    foundation::log("de-registration: command 24 was out when the program ended");
    outmark::clear(LogoutAccount::kOutKey);
    settleDeRegistration([this] {
        // As after a de-registration the server confirmed: the data go, and
        // the alert's button ends the app.
        Constants::normalAlertViewWithTitle(LogoutAccount::kLoggedOutTitle, LogoutAccount::kLoggedOutMessage,
                                            Constants::kRemoteLogOutAlertTag, this);
        LogoutAccount::wipeAfterLogout(true);
    });
}

std::shared_ptr<ProgressHUD> KAVOCommandViewController::hud() const { return lastHud_; }

std::shared_ptr<ProgressHUD> KAVOCommandViewController::hud(int tag) const {
    CommandState* s = state(tag);
    return s ? s->hud : nullptr;
}

bool KAVOCommandViewController::isWaitingForResponse(int tag) const {
    CommandState* s = state(tag);
    return s && s->waiting.load() == 1;
}

void KAVOCommandViewController::setBarButtonsEnabled(bool enabled) {
    ui::NavigationItem* item = commandHost()->navigationItem();
    if (auto* right = item->rightBarButtonItem()) right->setEnabled(enabled);
    if (auto* left = item->leftBarButtonItem()) left->setEnabled(enabled);
}

void KAVOCommandViewController::holdBarButtons(CommandState& s) {
    QUENTA_ASSERT_MAIN_THREAD();
    if (s.holdsBarButtons) return;
    s.holdsBarButtons = true;
    if (barButtonHolds_++ == 0) setBarButtonsEnabled(false);
}

void KAVOCommandViewController::releaseBarButtons(CommandState& s) {
    QUENTA_ASSERT_MAIN_THREAD();
    if (!std::exchange(s.holdsBarButtons, false)) return;
    if (--barButtonHolds_ == 0) setBarButtonsEnabled(true);
}

// ---------------------------------------------------------------- 1. the overlay starter

bool KAVOCommandViewController::popOutProgressHUD(int tag, const foundation::Value& argument) {
    QUENTA_ASSERT_MAIN_THREAD();
    CommandState* s = state(tag);
    if (!s || !s->command.showsOverlay) return false;
    // Under way until its overlay's worker has ended. An overlay that only
    // fades out covers nothing any more: a start made then goes out.
    if (s->hud && s->hud->taskInProgress()) return false;
    holdBarButtons(*s);
    ui::ViewController* host = commandHost();
    ui::NavigationController* nav = host->navigationController();
    ui::View* covered = nav ? nav->view() : host->view();
    auto overlay = ProgressHUD::initWithView(covered);
    s->hud = overlay;
    lastHud_ = overlay;
    ui::View* parentView = host->view()->superview() ? host->view()->superview() : host->view();
    parentView->addSubview(overlay);
    overlay->setDimBackground(true);
    overlay->setDelegate(this);
    overlay->setLabelText(s->command.waitingText);
    // The task keeps the screen until the overlay's clean-up.
    auto self = std::static_pointer_cast<KAVOCommandViewController>(shared_from_this());
    ++commandsUnderWay_;
    overlay->showWhileExecuting([self, tag, argument] { self->waitForCommand(tag, argument); }, true);
    return true;
}

// ---------------------------------------------------------------- 2. the overlay worker

void KAVOCommandViewController::selectorForProgressHUD(int tag, const foundation::Value& argument) {
    if (!state(tag)) return;
    ++commandsUnderWay_;
    waitForCommand(tag, argument);
}

void KAVOCommandViewController::waitForCommand(int tag, const foundation::Value& argument) {
    CommandState* s = state(tag);
    foundation::compareAndSwap(s->waiting, 0, 1);
    auto self = std::static_pointer_cast<KAVOCommandViewController>(shared_from_this());
    auto command =
        foundation::BackgroundTask::run("command", [self, tag, argument] { self->runCommand(tag, argument); });
    s->condition.lock();
    while (s->waiting.load() == 1) s->condition.waitFor(s->command.waitSlice);
    s->condition.unlock();
    command->wait();
}

// ---------------------------------------------------------------- 3. the command thread

void KAVOCommandViewController::threadFunc(int tag, const foundation::Value& argument) {
    if (!state(tag)) return;
    ++commandsUnderWay_;
    runCommand(tag, argument);
}

void KAVOCommandViewController::runCommand(int tag, const foundation::Value& argument) {
    CommandState* s = state(tag);
    const ScreenCommand& cmd = s->command;
    // Left in finished(), which every ending reaches.
    if (cmd.road) cmd.road->enter();
    auto attempt = std::make_shared<Attempt>();
    armDeadline(tag, attempt,
                (cmd.handshake ? GetSid::kTimeOutSeconds : 0.0) + cmd.timeOutSeconds + kCommandDeadlineMargin);
    Answer answer;
    if (cmd.handshake) {
        GetSid getSid;
        getSid.setWillStart([attempt](const http::HttpRequestRef& request) { return attempt->begin(request); });
        answer = getSid.getSid(cmd.handshakeMode);
        const std::string result = answer.answer.value_or(AnswerNetworkError);
        if (result == AnswerNetworkError) {
            endUnsent(tag, cmd.handshakeFailure);
            return;
        }
        if (result == AnswerRemoteLogout && !cmd.sendsLogOutAnswer) {
            notifyProgressHUDToDisappear(tag);
            auto self = std::static_pointer_cast<KAVOCommandViewController>(shared_from_this());
            foundation::performOnMainThread(
                [self] { Constants::cleanUpAppForRemoteLogOut(Constants::kRemoteLogOutAlertTag, self.get()); });
            finished(cmd);
            runAfterFailure(tag);
            ended();
            return;
        }
    } else {
        answer.uuid = Constants::getValueFromDBByKey(StoreKeys::uuid);
    }

    std::optional<std::string> url = cmd.assembleURL ? cmd.assembleURL(answer, argument) : std::nullopt;
    if (!url) {
        // The payload could not be enciphered: nothing is sent.
        foundation::log("command ", tag, ": the request address cannot be built");
        endUnsent(tag, cmd.handshakeFailure);
        return;
    }
    auto request = http::HttpRequest::requestWithURL(*url);
    request->setTag(tag);
    request->setTimeOutSeconds(cmd.timeOutSeconds);
    request->setDelegate(this);
    request->setAllowCompressedResponse(true);
    // A command is never sent twice: its handshake answer is good for one
    // request, and a server that read it may have acted on it. On a fresh
    // connection the HTTP client does not resend after a drop.
    request->setShouldAttemptPersistentConnection(false);
    // The reply limit holds while the body arrives and while it is inflated:
    // a bomb or an endless reply fails the request at the limit.
    request->setMaxResponseBodySize(kMaxReplyBytes);
    if (!attempt->begin(request)) {
        // The handshake used up the command's time: nothing is sent.
        foundation::log("command ", tag, ": the deadline passed before the request could be sent");
        endUnsent(tag, cmd.handshakeFailure);
        return;
    }
    request->setUserInfo(foundation::Value(++requestsStarted_));
    track(request);
    request->startAsynchronous();
}

void KAVOCommandViewController::endUnsent(int tag, const FailureReport& report) {
    notifyProgressHUDToDisappear(tag);
    reportFailure(report);
    if (const ScreenCommand* c = command(tag)) finished(*c);
    runAfterFailure(tag);
    ended();
}

bool KAVOCommandViewController::Attempt::begin(const http::HttpRequestRef& request) {
    foundation::MutexGuard lock(mutex);
    if (expired) return false;
    current = request;
    return true;
}

void KAVOCommandViewController::armDeadline(int tag, const std::shared_ptr<Attempt>& attempt, double seconds) {
    // The requests' time-outs count only silence: a server that trickles the
    // handshake or the reply a byte at a time would keep the command waiting
    // for as long as it likes. At the deadline the command gives up, as after
    // a time-out.
    foundation::performOnMainThread([attempt, seconds, tag] {
        foundation::RunLoop::main().performAfter(seconds, [attempt, tag] {
            http::HttpRequestRef late;
            {
                foundation::MutexGuard lock(attempt->mutex);
                attempt->expired = true;
                late = attempt->current.lock();
            }
            if (!late || late->complete()) return;
            foundation::log("command ", tag, ": not done by its deadline; the request under way is cancelled");
            late->cancel();
        });
    });
}

bool KAVOCommandViewController::outcomeUnknown(const ScreenCommand& command, const http::HttpRequest& request,
                                               bool readable) {
    if (!command.onOutcomeUnknown) return false;
    if (!request.requestWasSent()) return false;
    return !readable || request.responseStatusCode() >= 500;
}

void KAVOCommandViewController::track(const http::HttpRequestRef& request) {
    foundation::MutexGuard lock(requestsMutex_);
    requests_.push_back(request);
}

void KAVOCommandViewController::finished(const ScreenCommand& command) {
    if (command.road) command.road->leave();
    if (!command.onFinished) return;
    auto self = std::static_pointer_cast<KAVOCommandViewController>(shared_from_this());
    const int tag = command.tag;
    foundation::performOnMainThread([self, tag] {
        if (const ScreenCommand* c = self->command(tag); c && c->onFinished) c->onFinished();
    });
}

void KAVOCommandViewController::ended() {
    // After all that the ending posted to the main thread before.
    foundation::performOnMainThread([] { --commandsUnderWay_; });
}

void KAVOCommandViewController::forget(http::HttpRequest& request) {
    foundation::MutexGuard lock(requestsMutex_);
    requests_.erase(std::remove_if(requests_.begin(), requests_.end(),
                                   [&](const http::HttpRequestRef& r) { return r.get() == &request; }),
                    requests_.end());
}

// ---------------------------------------------------------------- ending

void KAVOCommandViewController::notifyProgressHUDToDisappear(int tag) {
    CommandState* s = state(tag);
    if (!s) return;
    auto self = std::static_pointer_cast<KAVOCommandViewController>(shared_from_this());
    foundation::performOnMainThread([self, tag] {
        if (CommandState* held = self->state(tag)) self->releaseBarButtons(*held);
    });
    s->condition.lock();
    foundation::compareAndSwap(s->waiting, 1, 0);
    s->condition.signal();
    s->condition.unlock();
}

void KAVOCommandViewController::hudWasHidden(ProgressHUD* hidden) {
    QUENTA_ASSERT_MAIN_THREAD();
    hidden->removeFromSuperview();
    std::vector<CommandState*> shownBy;
    {
        foundation::MutexGuard lock(commandsMutex_);
        for (auto& [tag, s] : commands_)
            if (s->hud.get() == hidden) shownBy.push_back(s.get());
    }
    for (CommandState* s : shownBy) {
        releaseBarButtons(*s);
        s->hud.reset();
    }
    if (lastHud_.get() == hidden) lastHud_.reset();
}

void KAVOCommandViewController::reportFailure(const FailureReport& report) {
    if (report.kind == FailureReport::Silent) return;
    auto self = std::static_pointer_cast<KAVOCommandViewController>(shared_from_this());
    foundation::performOnMainThread([self, report] {
        if (report.kind == FailureReport::Notice) {
            DnNotificationManager::notificationWithMessageForAlert(report.message, ui::Image::named(kNoticeImageName),
                                                                   self->commandHost()->view());
        } else if (report.tag != 0) {
            Constants::normalAlertViewWithTitle(report.title, report.message, report.tag, self.get());
        } else {
            Constants::simpleAlertViewWithTitle(report.title, report.message);
        }
        if (report.then) report.then();
    });
}

void KAVOCommandViewController::settleDeRegistration(std::function<void()> loggedOut) {
    // The screen stays until the answer has been told.
    auto self = std::static_pointer_cast<KAVOCommandViewController>(shared_from_this());
    auto answer = std::make_shared<std::string>(AnswerNetworkError);
    // The check has a deadline of its own, as a command's handshake has: a
    // handshake that trickles ends as one that got no answer.
    auto attempt = std::make_shared<Attempt>();
    armDeadline(commandNumber(LogoutAccount::kCommand), attempt, GetSid::kTimeOutSeconds + kCommandDeadlineMargin);
    foundation::BackgroundTask::run(
        "binding check",
        [answer, attempt] {
            GetSid getSid;
            getSid.setWillStart([attempt](const http::HttpRequestRef& request) { return attempt->begin(request); });
            *answer = getSid.getSid("1").answer.value_or(AnswerNetworkError);
        },
        [self, answer, loggedOut = std::move(loggedOut)] {
            if (*answer == AnswerRemoteLogout) {
                loggedOut();
                return;
            }
            const bool noAnswer = *answer == AnswerNetworkError;
            Constants::simpleAlertViewWithTitle(
                kOutcomeUnknownTitle, noAnswer ? LogoutAccount::kUnknownNoAnswer : LogoutAccount::kUnknownStillBound);
        });
}

// ---------------------------------------------------------------- 4. replies

void KAVOCommandViewController::requestFinished(http::HttpRequest& request) {
    QUENTA_ASSERT_MAIN_THREAD();
    forget(request);
    CommandState* s = state(request.tag());
    if (!s) {
        requestFinishedForOtherTag(request);
        return;
    }
    const ScreenCommand& cmd = s->command;
    const int tag = cmd.tag;
    auto self = std::static_pointer_cast<KAVOCommandViewController>(shared_from_this());
    auto requestRef = request.shared_from_this();
    // Deciphering takes a private-key operation per block: it runs off the
    // main thread, and the overlay stays until the reply has been handled.
    auto body = std::make_shared<std::string>(request.responseString().value_or(""));
    auto opened = std::make_shared<OpenedReply>();
    const bool requestError = request.error() != nullptr;
    foundation::BackgroundTask::run(
        "reply",
        [self, tag, body, opened, requestError] {
            if (const ScreenCommand* c = self->command(tag)) *opened = openReply(*c, *body, requestError);
        },
        [self, tag, requestRef, opened] {
            CommandState* state = self->state(tag);
            if (!state) return;
            const ScreenCommand& c = state->command;
            if (c.showsOverlay) self->notifyProgressHUDToDisappear(tag);
            self->handleReply(c, *requestRef, *opened);
            self->finished(c);
            ended();
        });
}

KAVOCommandViewController::OpenedReply KAVOCommandViewController::openReply(const ScreenCommand& cmd,
                                                                            const std::string& body,
                                                                            bool requestError) {
    OpenedReply out;
    foundation::Result<std::string> content = ReplyEnvelope::content(body);
    if (!content) {
        out.problem = content.error()->message;
        return out;
    }
    if (cmd.emptyContentIsInvalid && content->empty()) {
        out.problem = "the reply's content is empty";
        return out;
    }
    if (cmd.stopOnRequestError && requestError) {
        out.stopSilently = true;
        return out;
    }
    if (!cmd.deciphersReply) {
        out.valid = true;
        return out;
    }
    std::optional<std::string> text = rsaUtil::RSA_decrypt(*content);
    if (!text) {
        out.problem = "the reply's content does not decipher";
        return out;
    }
    out.valid = true;
    out.text = std::move(*text);
    return out;
}

void KAVOCommandViewController::handleReply(const ScreenCommand& cmd, http::HttpRequest& request,
                                            const OpenedReply& opened) {
    if (outcomeUnknown(cmd, request, opened.valid || opened.stopSilently)) {
        foundation::log("command ", cmd.tag, ": the reply (status ", request.responseStatusCode(),
                        ") cannot be read; its outcome is unknown");
        cmd.onOutcomeUnknown();
        return;
    }
    if (opened.stopSilently) return;
    if (!opened.valid) {
        foundation::log("command ", cmd.tag, ": ", opened.problem);
        reportInvalidReply(cmd);
        return;
    }
    // Parsed once, for the log-out test and for the screen.
    std::optional<foundation::Value> json;
    foundation::ErrorRef jsonError;
    if (cmd.testsRemoteLogOut || !cmd.plainTextReply) {
        foundation::Result<foundation::Value> parsed = ReplyEnvelope::json(opened.text);
        jsonError = parsed.error();
        json = std::move(parsed).value();
    }
    if (cmd.testsRemoteLogOut)
        Constants::testIfRemoteLogOutWhenRequestFinished(json, Constants::kRemoteLogOutAlertTag, this);
    CommandReply reply;
    if (auto headers = request.responseHeaders()) {
        auto date = headers->find("Date");
        if (date != headers->end()) reply.serverDate = http::HttpRequest::dateFromRFC1123String(date->second);
    }
    reply.text = opened.text;
    reply.started = request.userInfo().longLongValue();
    if (!cmd.plainTextReply) {
        reply.json = std::move(json);
        reply.jsonError = std::move(jsonError);
    }
    if (cmd.onReply) cmd.onReply(reply);
}

void KAVOCommandViewController::requestFailed(http::HttpRequest& request) {
    QUENTA_ASSERT_MAIN_THREAD();
    forget(request);
    CommandState* s = state(request.tag());
    if (!s) {
        requestFailedForOtherTag(request);
        return;
    }
    if (s->command.showsOverlay) notifyProgressHUDToDisappear(s->command.tag);
    if (outcomeUnknown(s->command, request, false)) {
        http::HttpErrorRef error = request.error();
        foundation::log("command ", s->command.tag, ": the request went out but ",
                        error ? error->message : std::string("no reply came"), "; its outcome is unknown");
        s->command.onOutcomeUnknown();
        finished(s->command);
        ended();
        return;
    }
    if (http::HttpErrorRef error = request.error(); error && error->code == http::kResponseTooLargeErrorType) {
        // The body went past kMaxReplyBytes: the server answered, but nothing
        // a command takes; it is refused as not a reply, before any deciphering.
        foundation::log("command ", s->command.tag, ": ", error->message);
        reportInvalidReply(s->command);
        finished(s->command);
        ended();
        return;
    }
    if (s->command.onFailure)
        s->command.onFailure(request);
    else
        reportFailure(s->command.requestFailure);
    finished(s->command);
    if (s->command.afterFailure) s->command.afterFailure();
    ended();
}

void KAVOCommandViewController::reportInvalidReply(const ScreenCommand& cmd) {
    if (cmd.onInvalidReply)
        cmd.onInvalidReply();
    else
        reportFailure(cmd.invalidReply);
    if (cmd.afterFailure) cmd.afterFailure();
}

void KAVOCommandViewController::runAfterFailure(int tag) {
    CommandState* s = state(tag);
    if (!s || !s->command.afterFailure) return;
    auto self = std::static_pointer_cast<KAVOCommandViewController>(shared_from_this());
    foundation::performOnMainThread([self, s] { s->command.afterFailure(); });
}

// ---------------------------------------------------------------- alerts and disappearance

void KAVOCommandViewController::clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) {
    if (alertView->tag() == Constants::kRemoteLogOutAlertTag) {
        if (endsAppOnRemoteLogOutAlert()) foundation::exitApp(0);
        return;
    }
    alertClicked(alertView, buttonIndex);
}

void KAVOCommandViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
}
