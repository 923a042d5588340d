#pragma once
// Turning payment verification on from the main screen: when the payment
// app hands back (the binding state says it was called), its token is sent
// (command 33) and the reply's new token key and time difference are stored
// and shown as the code; a failure or an interruption is told in an alert.
// When the command went out and no readable reply came back, the server may
// have turned payment verification on with a key the phone never received:
// the account data are read again (command 14 operation 1, whose "otp" says
// whether payment verification is on) and the user is told where things
// stand. While the server is, or may be, on with the lost key, the phone
// shows no code (BindingState::VerificationKeyMissing) until payment
// verification is turned on again from the code screen.
// From before command 33 goes out until its outcome is settled, the user
// defaults carry a mark (kCommandOutKey): a program closed meanwhile finds
// it at the next start and settles the outcome with the server as one that
// is not known. A hand-back that comes when no hand-off waits for it is not
// sent, and the user is told so.

#include <functional>

#include "app/core/Models.h"
#include "app/cycle/KAVOCommandViewController.h"

namespace hub {

// The account data read (command 14 operation 1) under `tag`, without its
// handlers: the main screen sends it on every appearance, the hand-back again
// after an unknown outcome.
ScreenCommand accountDataCommand(int tag);

class PaymentHandBack {
public:
    // `info` is the screen's account record, which a binding updates;
    // `showCode` shows the record's code at once, `showFast` the code panel
    // and icons as the record and the binding state say.
    // `tag` is command 33's, `recheckTag` the account data read after an
    // unknown outcome.
    PaymentHandBack(KAVOCommandViewController& screen, int tag, int recheckTag, MainPageInfo& info,
                    std::function<void()> showCode, std::function<void()> showFast);

    // What the user is told after an unknown outcome, by what the server
    // says of payment verification.
    static constexpr const char* kUnknownOff =
        "未能确认付款验证开通结果，服务器上付款验证未开通；如需开通，请在禾盾令牌中重新开启岚付通付款验证";
    static constexpr const char* kUnknownOn =
        "未能确认付款验证开通结果，服务器上付款验证已开通，但本机未收到新的口令密钥，动态口令已停止显示；请在禾盾令牌中"
        "重新开启岚付通付款验证";
    static constexpr const char* kUnknownNoRead =
        "未能确认付款验证开通结果，动态口令已停止显示；请在禾盾令牌中重新开启岚付通付款验证";
    // Turned on (result 202 with a usable key) while the store could not
    // keep the new key: the server checks a key the phone does not hold.
    static constexpr const char* kKeyNotKept =
        "岚付通付款验证已开通，但数据无法保存：存储空间不足或数据目录不可写，本机未能保存新的口令密钥，动态口令已停止显"
        "示；"
        "请检查后在禾盾令牌中重新开启岚付通付款验证";
    // A hand-back that comes when no hand-off waits for it (after the hub
    // said the operation was cut short): it is not sent.
    static constexpr const char* kLateHandBack =
        "迅付返回的结果晚于本次操作，开通已中断，付款验证未因此开通；如需开通，请在禾盾令牌中重新开启岚付通付款验证";

    // The user-defaults key of the mark that command 33 is out.
    static constexpr const char* kCommandOutKey = "korvexverifyout";

    // Command 33 takes turns on `road` with the screen's other commands that
    // prove the phone.
    void registerCommand(const std::shared_ptr<CommandRoad>& road);
    // Whether a request the screen started as number `started` went out
    // before command 33 was last seen to turn payment verification on: what
    // the server said of it then is older than that.
    bool startedBeforeTurnedOn(long long started) const { return started <= turnedOnAfter_; }
    // Looks whether the payment app has handed back (on every appearance,
    // and when a hand-back arrives while the screen is shown), and settles a
    // command 33 that a closed program left out.
    void check();

private:
    void handleReply(const CommandReply& reply);
    // Sent, and what the server did is not known: the account data are read
    // again under an overlay.
    void outcomeUnknown();
    // The account data read after an unknown outcome; an empty reply when
    // the read failed.
    void handleRecheck(const CommandReply& reply);
    // The state with the new key missing, the mark gone (one write).
    void keyMissing();
    // Command 33's outcome is handled: the mark goes (the caller synchronizes).
    void settled();
    // The pending hand-off's hand-back: command 33 with the token, or the
    // payment app's failure told.
    void handBackToHandOff();
    // A hand-back with no hand-off waiting for it.
    void handBackTooLate();

    KAVOCommandViewController& screen_;
    int tag_, recheckTag_;
    MainPageInfo& info_;
    std::function<void()> showCode_, showFast_;
    // The screen's count of started requests when command 33's success came.
    long long turnedOnAfter_ = -1;
    // Command 33 went out from this screen and its outcome is not settled.
    bool out_ = false;
};

}  // namespace hub
