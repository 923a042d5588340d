#pragma once
// The way every screen talks to the security server, written once.
//
// A screen derives from KAVOCommandViewController and registers each of its
// commands (a ScreenCommand: tag, waiting caption, wait slice, whether the
// handshake runs, time-out, the URL builder and the reply handler). Then:
//
//  1. popOutProgressHUD(tag, argument) (main thread) takes a hold on the
//     navigation item's bar buttons (they are off while any command of the
//     screen holds them), puts the waiting overlay over the navigation
//     controller's view and runs selectorForProgressHUD on the overlay's
//     thread;
//  2. selectorForProgressHUD sets the command's waiting flag, starts
//     threadFunc on a new thread and waits on the command's condition, a
//     wait slice at a time, until the flag is cleared;
//  3. threadFunc runs the handshake when the command needs it (answer "10":
//     the network message; "11": the remote log-out clean-up with alert tag
//     0xffff), builds the URL and starts the request (tag, time-out,
//     compressed replies allowed) with the screen as its delegate;
//  4. the request refuses a body over kMaxReplyBytes as it arrives (the
//     failure counts as a reply that is not the wrapper); one deadline
//     covers the handshake and the request together (the handshake's and
//     the command's time-outs and kCommandDeadlineMargin, from the start of
//     threadFunc): whatever is still under way then is cancelled, even
//     while bytes still trickle in, and the command ends as after a
//     time-out (a handshake cut short is a failed handshake, and nothing is
//     sent after it); requestFinished (main thread)
//     checks the reply wrapper and deciphers the content on a background
//     task ("reply"); back on the main thread it ends the overlay, runs the
//     remote log-out test, parses JSON (not for plain-text replies) and hands
//     the reply to the command's handler; requestFailed ends the overlay and
//     shows the network notice;
//  5. the command's end gives its hold on the bar buttons back (at the
//     latest when its overlay is hidden: hudWasHidden), and hudWasHidden
//     drops the overlay. The command may be started again once its
//     overlay's worker has ended, while that overlay still fades out.
//
// A command that changes what the server holds (the catalogue beside
// ServerCommand says which do) sets onOutcomeUnknown: when
// its request may have reached the server and no reply that can be read came
// back (the connection dropped after the request went out, no whole reply by
// the deadline, a reply that is not the wrapper or does not decipher, an
// HTTP status of 500 or more), the failure reports are not shown, since the
// server may well have done what was asked; the screen reads the server
// again and tells the user where things stand. A request that never went out
// (the host not found, the connection refused, a failed handshake) still
// gets the failure reports: nothing changed. A screen that tells the user
// nothing of any failure of such a command says so instead
// (unknownOutcomeAsFailure). Registering a command checks this against the
// catalogue (a debug assertion): a state-changing command with neither, or
// a reading one with either, is a mistake of the screen.
//
// Every way a command can end (handshake failure or log-out, a URL that
// cannot be built, transport failure or time-out, a reply that is not the
// wrapper, that does not decipher or is not JSON) ends its overlay. Each
// command has its own flag and condition, so a reply ends only its own
// overlay. An alert with tag 0xffff ends the app when it is dismissed.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Models.h"
#include "app/core/Replies.h"
#include "app/core/ServerCommand.h"
#include "lib/http/HttpRequest.h"
#include "lib/kit/ProgressHUD.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ThreadSafety.h"
#include "platform/foundation/Value.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"

// The largest reply body a command takes, in bytes. The largest real reply
// (a page of the security log) is a few kilobytes; anything past this is
// refused as not a reply, before any deciphering.
inline constexpr size_t kMaxReplyBytes = 256 * 1024;
// How long past its time-out a command still waits for the end of a reply
// that keeps coming, in seconds.
inline constexpr double kCommandDeadlineMargin = 1.0;

// The texts the cycle shows.
inline constexpr const char* kNetworkUnstableMessage = "您的网络不稳定，请稍后再试";
// A change whose outcome is unknown, where nothing can be read again to tell.
inline constexpr const char* kOutcomeUnknownTitle = "提示";
inline constexpr const char* kNoticeImageName = "quickAlertB";

// How a screen tells the user that the network failed.
// Commands that share a road run one at a time, each from the start of its
// command thread (before its handshake) until it has ended, whichever way:
// the server keeps one handshake answer per phone, so a second handshake
// before the first command's request spoils that request. A command thread
// that finds the road taken waits for it (never on the main thread).
class CommandRoad {
public:
    void enter();
    void leave();
    // Command threads waiting for the road (for tests).
    int waiting() const;

private:
    mutable foundation::Condition condition_;
    bool taken_ GUARDED_BY(condition_) = false;
    int waiting_ GUARDED_BY(condition_) = 0;
};

struct FailureReport {
    // Silent: nothing is shown (background polls and look-ups).
    enum Kind { Notice, Alert, Silent };
    Kind kind = Alert;
    std::string title = "警告";  // of the alert
    std::string message = kNetworkUnstableMessage;
    // An alert with a tag other than 0 goes to the screen's alertClicked when
    // dismissed (0: the simple alert, no action).
    int tag = 0;
    // Runs on the main thread after the report is shown (such as a table
    // reload that puts the switches back).
    std::function<void()> then;

    static FailureReport notice(std::function<void()> then = {}) {
        return {Notice, "", kNetworkUnstableMessage, 0, std::move(then)};
    }
    static FailureReport alert(const std::string& title, int tag = 0) {
        return {Alert, title, kNetworkUnstableMessage, tag, {}};
    }
    static FailureReport alert(const std::string& title, const std::string& message, int tag) {
        return {Alert, title, message, tag, {}};
    }
    static FailureReport silent() { return {Silent, "", "", 0, {}}; }
};

// A reply that passed the checks.
struct CommandReply {
    // The reply's date by the server's clock (its Date header), in seconds
    // since 1970; nullopt without one that reads.
    std::optional<double> serverDate;
    // The deciphered reply text.
    std::string text;
    // The text parsed as JSON; nullopt for a plain-text command or when the
    // text is not JSON.
    std::optional<foundation::Value> json;
    // Why the text is not JSON, when it was parsed and is not; null otherwise.
    foundation::ErrorRef jsonError;
    // When the screen started the request: a request started later has a
    // larger number (see KAVOCommandViewController::requestsStarted).
    long long started = 0;

    // The reply read into a typed struct (see app/core/Replies.h), or the
    // problem when there is no JSON or a member is missing or mistyped.
    template <class T>
    foundation::Result<T> as() const {
        if (!json)
            return jsonError ? jsonError
                             : foundation::Error::make(kReplyErrorDomain, kReplyNotJson, "the reply is not JSON");
        return T::fromValue(*json);
    }
};

struct ScreenCommand {
    int tag = 0;
    // The command the URL builder sends, and its operation where the
    // catalogue tells its operations apart.
    std::optional<CommandUse> sends;
    // Caption of the overlay, such as "正在进行绑定操作...".
    std::string waitingText;
    // How often the waiting overlay looks at the flag, in seconds.
    double waitSlice = 15;
    bool handshake = true;
    // The handshake's mode: "1" for a bound phone, "0" for a first binding
    // (the device identifier and a new uuid instead of the stored uuid).
    std::string handshakeMode = "1";
    // A handshake answer "11" (remote log-out) is sent on as the answer text,
    // like any answer but "10": the serial binding, on a phone that is not
    // bound yet, has no binding to lose, and the server judges the request.
    bool sendsLogOutAnswer = false;
    // Polls and look-ups run without the overlay: the screen calls threadFunc
    // from its own thread and the reply does not touch the waiting flag.
    bool showsOverlay = true;
    double timeOutSeconds = 9;
    // The reply is bare text, not JSON (commands 17, 20, 26).
    bool plainTextReply = false;
    // An empty "content" counts as a reply that is not the wrapper.
    bool emptyContentIsInvalid = false;
    // False for a command whose answer is the wrapper alone (the feedback's):
    // its content is not deciphered, and the reply handler gets empty text.
    bool deciphersReply = true;
    // A request error ends the handling silently after the wrapper test.
    bool stopOnRequestError = false;
    // The reply's "result" 201 wipes the app (the remote log-out); a few
    // background replies are not looked at for it, nor the binding screen's
    // (201 answers something else there and no store exists yet), nor the
    // lock editor's type list, the start PIN's open button, the forgotten-PIN
    // screen's two commands and the feedback.
    bool testsRemoteLogOut = true;
    // Handshake answer "10" (and a URL that cannot be built).
    FailureReport handshakeFailure = FailureReport::alert("警告");
    // A body that is not the reply wrapper, or content that does not decipher.
    FailureReport invalidReply = FailureReport::alert("警告");
    // Transport failure or time-out, unless onFailure is set.
    FailureReport requestFailure = FailureReport::notice();

    // The URL builder (any thread): the payload, enciphered, after the server
    // address; nullopt when it cannot be built. The Answer is the handshake's
    // (or, without a handshake, carries the stored uuid).
    std::function<std::optional<std::string>(const Answer& answer, const foundation::Value& argument)> assembleURL;
    // The reply handler (main thread), after the overlay has been told to end.
    std::function<void(const CommandReply& reply)> onReply;
    // Replaces the request-failure report (main thread).
    std::function<void(http::HttpRequest& request)> onFailure;
    // Runs on the main thread once the command has ended, whichever way (after
    // the reply handler or the failure report was started).
    std::function<void()> onFinished;
    // The road the command shares with others of its screen (see
    // CommandRoad); none by default.
    std::shared_ptr<CommandRoad> road;
    // Replaces the invalid-reply report (main thread).
    std::function<void()> onInvalidReply;
    // For a command that changes what the server holds (see the top of this
    // file): runs on the main thread, after the overlay has been told to end
    // and instead of the failure reports and afterFailure, when the request
    // may have reached the server and no readable reply came back. The
    // screen reads the server again, tells the user where things stand and
    // stores nothing the server has not confirmed.
    std::function<void()> onOutcomeUnknown;
    // For a command that changes what the server holds and has no
    // onOutcomeUnknown: an unknown outcome goes the way of any other failure.
    // Meant for commands whose every failure after sending passes without a
    // word (the log's read marks), so
    // there is nothing to tell apart; the catalogue check takes it as the
    // screen's choice, where a missing onOutcomeUnknown alone is a mistake.
    bool unknownOutcomeAsFailure = false;
    // Runs on the main thread after any failure of the command has been told
    // (handshake "10" or "11", an address that cannot be built, a reply that
    // is not the wrapper or does not decipher, a transport failure), for
    // screens that undo what they showed before the command was sent.
    std::function<void()> afterFailure;
    // Whether the command's handling agrees with the catalogue: one that
    // changes what the server holds sets onOutcomeUnknown or
    // unknownOutcomeAsFailure (not both); one that only reads sets neither.
    // False when the command does not say what it sends.
    bool agreesWithCatalogue() const;

    // A command the user does not wait on (a poll, a badge, the account data,
    // the advert): no handshake, no overlay, and a failed request or a reply
    // that is not the wrapper ends it without a word.
    static ScreenCommand unattended(int tag, CommandUse sends) {
        ScreenCommand command;
        command.tag = tag;
        command.sends = sends;
        command.handshake = false;
        command.showsOverlay = false;
        command.invalidReply = FailureReport::silent();
        command.requestFailure = FailureReport::silent();
        return command;
    }
    // A step of a binding road (a look-up or the binding itself): nothing is
    // bound yet, so a handshake is a first binding's and the remote log-out
    // is not looked for (201 answers something else there); a failed
    // handshake or an unreadable reply shows the network notice.
    static ScreenCommand bindingStep(int tag, CommandUse sends, std::string waitingText) {
        ScreenCommand command;
        command.tag = tag;
        command.sends = sends;
        command.waitingText = std::move(waitingText);
        // Moved in: g++ 12 at -O2 warns falsely (-Wrestrict) on copying the literal.
        command.handshakeMode = std::string("0");
        command.testsRemoteLogOut = false;
        command.handshakeFailure = FailureReport::notice();
        command.invalidReply = FailureReport::notice();
        return command;
    }
};

class KAVOCommandViewController : public ui::ViewController,
                                  public ProgressHUDDelegate,
                                  public http::HttpRequestDelegate,
                                  public ui::AlertViewDelegate {
public:
    KAVOCommandViewController();
    ~KAVOCommandViewController() override;
    const char* className() const override { return "KAVOCommandViewController"; }

    // Adds a command; its tag identifies it from then on. The command must
    // agree with the catalogue (a debug assertion).
    void registerCommand(ScreenCommand command);
    const ScreenCommand* command(int tag) const;
    // The tags of the registered commands, in increasing order.
    std::vector<int> commandTags() const;
    // The de-registration (command 24) after a handshake, as the settings
    // screen and the forgotten-PIN screen send it: a refusal shows the
    // failure notice; `loggedOut` runs (main thread) once the server has
    // unbound the phone, whether its reply said so or, when the reply was
    // lost or cannot be read, the handshake of settleDeRegistration found the
    // phone unknown.
    ScreenCommand deRegistrationCommand(int tag, std::string waitingText, std::function<void()> loggedOut);
    // Starts the de-registration registered under `tag`, marked out first
    // (LogoutAccount::kOutKey); false when it does not start (nothing is sent
    // when the mark cannot be written, and the user is told).
    bool startDeRegistration(int tag);
    // A de-registration that was out when the program last ended: the server
    // is asked whether it still knows the phone (settleDeRegistration); when
    // it does not, the data are wiped and an alert ends the app.
    void settleDeRegistrationLeftOut();

    // --- the cycle (see the top of this file) ---
    // Main thread. False (and nothing happens) for an unknown tag or while the
    // command is still under way (until its overlay's worker has ended).
    bool popOutProgressHUD(int tag, const foundation::Value& argument = {});
    // The overlay's thread: waits until the command has been handled.
    void selectorForProgressHUD(int tag, const foundation::Value& argument);
    // The command's thread: handshake, URL and request.
    void threadFunc(int tag, const foundation::Value& argument);
    // Any thread: gives the command's hold on the bar buttons back (on the
    // main thread), clears the command's flag and signals its condition.
    void notifyProgressHUDToDisappear(int tag);

    // The overlay of the command under way (the last started), or nullptr.
    std::shared_ptr<ProgressHUD> hud() const;
    std::shared_ptr<ProgressHUD> hud(int tag) const;
    // Whether the command's waiting flag is set.
    bool isWaitingForResponse(int tag) const;
    // How many commands, of every screen, have started and not yet ended:
    // counted from the main thread's call (popOutProgressHUD, or threadFunc
    // called directly) until the end's last step on the main thread has run.
    // A command whose screen went away with its request still out ends
    // there. Tests wait for none to be under way instead of a fixed time.
    static int commandsUnderWay() { return commandsUnderWay_.load(); }
    // How many requests the screen's commands have started: a reply whose
    // CommandReply::started is at most the count read at some moment
    // answers a request that was started before that moment.
    long long requestsStarted() const { return requestsStarted_.load(); }

    // ProgressHUDDelegate.
    void hudWasHidden(ProgressHUD* hud) override;
    // HttpRequestDelegate: replies of the registered commands go through the
    // checks; other tags go to requestFinishedForOtherTag / requestFailedForOtherTag.
    void requestFinished(http::HttpRequest& request) override;
    void requestFailed(http::HttpRequest& request) override;
    // AlertViewDelegate: tag 0xffff ends the app (unless the screen says it
    // stays open); other tags go to alertClicked.
    void clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) override;

    // Cleans up the drop-down notices so they do not follow the user.
    void viewWillDisappear(bool animated) override;

    // Tells the user that the network failed, on the main thread.
    void reportFailure(const FailureReport& report);

    // After a de-registration (command 24) whose outcome is unknown: a
    // handshake asks the server whether it still knows this phone. When it
    // does not, `loggedOut` runs on the main thread, as after a success;
    // otherwise an alert says the phone is still bound, or that no answer
    // came either.
    void settleDeRegistration(std::function<void()> loggedOut);

protected:
    virtual void requestFinishedForOtherTag(http::HttpRequest& request) { (void)request; }
    virtual void requestFailedForOtherTag(http::HttpRequest& request) { (void)request; }
    virtual void alertClicked(ui::AlertView* alertView, int buttonIndex) {
        (void)alertView;
        (void)buttonIndex;
    }
    // The binding screen stays open after a remote log-out.
    virtual bool endsAppOnRemoteLogOutAlert() const { return true; }
    // The controller whose bar buttons a command turns off, whose navigation
    // controller's view the overlay covers and whose view shows the notices:
    // the screen itself, or the container a tab screen is shown in.
    virtual ui::ViewController* commandHost() { return this; }

private:
    struct CommandState {
        ScreenCommand command;
        std::atomic<int> waiting{0};
        foundation::Condition condition;
        std::shared_ptr<ProgressHUD> hud;  // main thread
        // Whether the command holds the bar buttons off (main thread).
        bool holdsBarButtons = false;
    };
    CommandState* state(int tag) const;
    void reportInvalidReply(const ScreenCommand& cmd);
    // The command thread's early end, before anything was sent: the overlay
    // goes, the report shows, and the command's end and afterFailure run.
    void endUnsent(int tag, const FailureReport& report);
    // Runs the command's afterFailure on the main thread (from any thread).
    void runAfterFailure(int tag);
    void setBarButtonsEnabled(bool enabled);
    // The bar buttons are off from the first hold to the last give-back
    // (main thread); a command that holds none gives none back.
    void holdBarButtons(CommandState& s);
    void releaseBarButtons(CommandState& s);
    // selectorForProgressHUD and threadFunc past the count of commandsUnderWay.
    void waitForCommand(int tag, const foundation::Value& argument);
    void runCommand(int tag, const foundation::Value& argument);
    void track(const http::HttpRequestRef& request);
    // One run of threadFunc: the request under way (the handshake's, then
    // the command's) and whether its deadline has passed.
    struct Attempt {
        foundation::Mutex mutex;
        std::weak_ptr<http::HttpRequest> current GUARDED_BY(mutex);
        bool expired GUARDED_BY(mutex) = false;
        // Makes the request the current one; false (it must not start) once
        // the deadline has passed.
        bool begin(const http::HttpRequestRef& request);
    };
    // At `seconds` from now on the app's clock the attempt expires and its
    // current request, if not ended, is cancelled.
    static void armDeadline(int tag, const std::shared_ptr<Attempt>& attempt, double seconds);
    // Whether a failed or unreadable reply leaves the outcome unknown: the
    // command changes the server's state and its request went out.
    static bool outcomeUnknown(const ScreenCommand& command, const http::HttpRequest& request, bool readable);
    void forget(http::HttpRequest& request);
    void finished(const ScreenCommand& command);
    // The last step of every ending: the command is no longer under way.
    static void ended();
    // What the background part of a reply's handling found.
    struct OpenedReply {
        bool valid = false;         // the wrapper, and content that deciphers
        bool stopSilently = false;  // a request error the command stops on
        std::string text;           // the deciphered text
        std::string problem;        // why it is not valid, for the log
    };
    static OpenedReply openReply(const ScreenCommand& command, const std::string& body, bool requestError);
    void handleReply(const ScreenCommand& command, http::HttpRequest& request, const OpenedReply& opened);

    mutable foundation::Mutex commandsMutex_;
    std::map<int, std::unique_ptr<CommandState>> commands_ GUARDED_BY(commandsMutex_);
    std::shared_ptr<ProgressHUD> lastHud_;  // main thread
    int barButtonHolds_ = 0;                // main thread
    mutable foundation::Mutex requestsMutex_;
    std::vector<http::HttpRequestRef> requests_ GUARDED_BY(requestsMutex_);
    std::atomic<long long> requestsStarted_{0};
    static inline std::atomic<int> commandsUnderWay_{0};
};
