#include "app/core/initUtil.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "app/core/CoreConstants.h"
#include "app/core/DBController.h"
#include "app/core/Envelope.h"
#include "app/core/GetSid.h"
#include "app/core/Replies.h"
#include "app/core/StoreKeys.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadSafety.h"
#include "platform/foundation/UserDefaults.h"

namespace {
constexpr double kBindTimeOut = 10.0;
// How long past the handshake's and the bind's time-outs the run still waits
// for replies that keep coming.
constexpr double kBindDeadlineMargin = 10.0;

// The time-outs count only silence: a server that trickles a reply a byte at
// a time would keep the run (and its polling caller) waiting for as long as it
// likes. One deadline covers the handshake and the bind request: when it
// passes, the request under way is cancelled and no other is started.
class RunDeadline {
public:
    explicit RunDeadline(double seconds) : end_(foundation::clock().monotonic() + seconds) {
        std::weak_ptr<State> weak = state_;
        timer_ = foundation::RunLoop::current().addTimer(
            seconds, false,
            [weak](foundation::Timer&) {
                if (auto state = weak.lock()) state->expire();
            },
            http::kHttpRequestRunLoopMode);
    }
    ~RunDeadline() { timer_->invalidate(); }
    RunDeadline(const RunDeadline&) = delete;
    RunDeadline& operator=(const RunDeadline&) = delete;

    // Makes the request the current one; false (it must not start) once the
    // deadline has passed.
    bool begin(const http::HttpRequestRef& request) {
        if (foundation::clock().monotonic() >= end_) state_->expire();
        foundation::MutexGuard lock(state_->mutex);
        if (state_->expired) return false;
        state_->current = request;
        return true;
    }

private:
    struct State {
        foundation::Mutex mutex;
        std::weak_ptr<http::HttpRequest> current GUARDED_BY(mutex);
        bool expired GUARDED_BY(mutex) = false;
        void expire() {
            http::HttpRequestRef late;
            {
                foundation::MutexGuard lock(mutex);
                expired = true;
                late = current.lock();
            }
            if (!late || late->complete()) return;
            foundation::log("bind: not done by its deadline; the request under way is cancelled");
            late->cancel();
        }
    };
    const double end_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    foundation::TimerRef timer_;
};
}  // namespace

void initUtil::finish(bool success, bool connectionError) {
    isConnetError = connectionError;
    IsSyncSuccess = success;
    IsFinish = true;
}

void initUtil::syncThreadUtil(const std::string& serial) {
    dkbase_ = DkBase();
    answer_ = Answer();
    IsFinish = false;
    IsSyncSuccess = false;
    isConnetError = false;
    getHttpData(serial);
}

std::string initUtil::payloadText(const Answer& answer, const std::string& serial) {
    const foundation::DeviceInfo d = foundation::device();
    std::string version = d.systemVersion.empty() ? "5.0.0" : d.systemVersion;
    // Whole points; a size that is no usable number counts as unread.
    auto points = [](double v, const char* unread) {
        return std::isfinite(v) && v > 0 && v < 2147483648.0 ? std::to_string(int(v)) : std::string(unread);
    };
    std::string height = points(d.screenHeight, "480");
    std::string width = points(d.screenWidth, "320");
    auto text = [](const std::optional<std::string>& v) { return v ? *v : std::string("(null)"); };
    return TextPayload(ServerCommand::BindSerial, {text(answer.mac), text(answer.answer), serial, "iphone", version,
                                                   height, width, text(answer.uuid)})
        .text();
}

bool initUtil::isSerial(const std::string& serial) {
    if (serial.size() != 6) return false;
    for (char c : serial) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) return false;
    }
    return true;
}

void initUtil::getHttpData(const std::string& serial) {
    dkbase_.serial = serial;
    // The serial is a field of the comma-separated command text: a comma or
    // semicolon in it would move the fields after it (the uuid the server
    // keeps among them). Nothing is sent for one that is not a serial.
    if (!isSerial(serial)) {
        foundation::log("bind: the serial is not six letters or digits; nothing is sent");
        finish(false, false);
        return;
    }
    RunDeadline deadline(GetSid::kTimeOutSeconds + kBindTimeOut + kBindDeadlineMargin);
    GetSid handshake;
    handshake.setWillStart([&deadline](const http::HttpRequestRef& request) { return deadline.begin(request); });
    answer_ = handshake.getSid("0");
    foundation::log("answer:", answer_.answer ? *answer_.answer : "(null)");
    // Only "10" (no usable handshake reply) ends the run here. After "11" the
    // bind command goes on, carrying it, and the server's reply tells the
    // outcome: a phone being bound has no binding to have lost.
    if (answer_.answer == std::optional<std::string>(AnswerNetworkError)) {
        finish(false, true);
        return;
    }
    auto address = requestAddressForPayload(payloadText(answer_, serial));
    if (!address) {
        finish(false, true);
        return;
    }
    auto request = http::HttpRequest::requestWithURL(*address);
    request->setTimeOutSeconds(kBindTimeOut);
    // Never sent twice, neither after a time-out nor after a dropped
    // connection (the client resends only on a kept one): the server may
    // have read it and refuses a challenge it has seen (bound there, not here).
    request->setNumberOfTimesToRetryOnTimeout(0);
    request->setShouldAttemptPersistentConnection(false);
    if (!deadline.begin(request)) {
        foundation::log("bind: the deadline passed before the request could be sent");
        finish(false, true);
        return;
    }
    request->startSynchronous();
    // The outcome is handled here, on the thread that waited for it, so the
    // flags are final when this run returns.
    if (request->error()) {
        requestFailed(*request);
    } else {
        requestFinished(*request);
    }
}

void initUtil::requestFinished(http::HttpRequest& request) {
    foundation::Result<std::string> plain = ReplyEnvelope::open(request.responseString().value_or(""));
    foundation::Result<foundation::Value> json =
        plain ? ReplyEnvelope::json(*plain) : foundation::Result<foundation::Value>(plain.error());
    // A reply that does not read is a bind that failed, not a connection
    // error: the request reached the server and was answered.
    if (!json) {
        foundation::log("bind reply: ", json.error()->message);
        finish(false, false);
        return;
    }
    auto reply = BindReply::fromValue(*json);
    if (!reply) {
        foundation::log("bind reply: ", reply.error()->message);
        finish(false, false);
        return;
    }
    dkbase_.result = reply->result.value_or("(null)");
    if (!reply->accepted()) {
        finish(false, false);
        return;
    }
    // An accepted reply reads only with a usable token key and server time.
    dkbase_.server_time = std::to_string(*reply->checktime);
    dkbase_.bid = reply->bid;
    const long long now = foundation::clock().nowSeconds();
    dkbase_.difftime = std::to_string(reply->serverSeconds() - now);
    foundation::log("check_time:", *dkbase_.server_time);
    foundation::log("diff_time:", *dkbase_.difftime);
    // A binding that cannot be saved ends the run too, as a failure: a caller
    // polling IsFinish would otherwise wait for ever.
    finish(saveSynchronised(), false);
}

void initUtil::requestFailed(http::HttpRequest& request) {
    if (auto error = request.error()) foundation::log("bind request failed: ", error->message);
    finish(false, true);
}

std::vector<std::pair<std::string, std::string>> initUtil::bindingRows(const DkBase& dkbase, const Answer& answer) {
    auto text = [](const std::optional<std::string>& v) { return v ? *v : std::string("(null)"); };
    auto push = foundation::UserDefaults::standard().objectForKey(StoreKeys::isPushInfo);
    // The rows of a complete binding, in the order the launch routing and the
    // screens expect to find them.
    return {
        {StoreKeys::bid, text(dkbase.bid)},
        {StoreKeys::mac, text(answer.mac)},
        {StoreKeys::sessionkey, "null"},
        {StoreKeys::uuid, text(answer.uuid)},
        {StoreKeys::diffTime, text(dkbase.difftime)},
        {StoreKeys::suggestTime, "123"},
        {StoreKeys::passward, "null"},
        {StoreKeys::username, "null"},
        {StoreKeys::userType, "null"},
        {StoreKeys::phoneNo, "未绑定"},
        {StoreKeys::imageUrl, "null"},
        {StoreKeys::safePhone, "null"},
        {StoreKeys::read_index, "3.0.0"},
        {StoreKeys::safe_password, "0"},
        {StoreKeys::safe_time, "null"},
        {StoreKeys::faild_count, "0"},
        {StoreKeys::jiuxing, "1"},
        {StoreKeys::remote_version, foundation::device().appVersion},
        {StoreKeys::otpFast, "0"},
        {StoreKeys::keyLogin, "1"},
        {StoreKeys::isPushInfo, push ? push->description() : "(null)"},
        {StoreKeys::account_lock, "0"},
        {StoreKeys::state, "0"},
        {StoreKeys::adversion, "0"},
        {StoreKeys::temp1, "123"},
        {StoreKeys::temp2, "123"},
        {StoreKeys::temp3, "123"},
        {StoreKeys::temp4, "123"},
        {StoreKeys::temp5, "123"},
    };
}

bool initUtil::writeBindingStore(const std::vector<std::pair<std::string, std::string>>& rows) {
    if (!DBController::replaceAllRows(rows)) {
        foundation::log("数据库创建失败！");
        return false;
    }
    foundation::log("数据插入成功！");
    return true;
}

std::vector<std::pair<std::string, std::string>> initUtil::synchronisedRows(const DkBase& dkbase,
                                                                            const Answer& answer) {
    std::vector<std::pair<std::string, std::string>> rows = bindingRows(dkbase, answer);
    // This run's own first values where they differ from the bind screen's.
    // The phone row keeps the screen's "未绑定": the main screen shows the
    // row as it is until the account's data comes, and "null" would show as
    // that word.
    for (auto& [key, value] : rows) {
        if (key == StoreKeys::safe_time) value = "0";
        if (key == StoreKeys::jiuxing) value = "0";
        if (key == StoreKeys::isPushInfo) value = "1";
    }
    return rows;
}

bool initUtil::saveSynchronised() const {
    if (!writeBindingStore(synchronisedRows(dkbase_, answer_))) return false;
    CoreConstants::resetAllRateUserDefault();
    return true;
}

bool initUtil::saveDkbase(const DkBase& dkbase, const Answer& answer) {
    // The server accepted a new binding: a store left from an older one is
    // replaced, never merged with it, and kept until the new one is whole.
    if (!writeBindingStore(bindingRows(dkbase, answer))) return false;
    // A new binding starts the rating prompt's counting afresh.
    CoreConstants::resetAllRateUserDefault();
    return true;
}
