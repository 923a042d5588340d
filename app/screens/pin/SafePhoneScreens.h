#pragma once
// Remote de-registration: the safe phone and the de-registration password
// the server keeps (command 17). Three screens opened from the settings
// screen: open the service (operation 0), change it (2), cancel it (3). The
// store keeps only the masked phone in `safePhone` ("null" when off).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/ServerCommand.h"
#include "app/cycle/KAVOCommandViewController.h"

class SafePhoneScreen : public KAVOCommandViewController {
public:
    // The command's tag is its number.
    static constexpr int kCommand = commandNumber(ServerCommand::SafePhone);
    static constexpr int kConfirmAlertTag = 1;
    static constexpr int kNoNetworkAlertTag = 2;
    static constexpr int kRefusedAlertTag = 3;
    static constexpr int kDoneAlertTag = 4;
    // The alert of a reply that is not the wrapper: no action (it must not
    // send the command again as the confirmation does).
    static constexpr int kBadReplyAlertTag = 5;
    static constexpr const char* kUnknownText = "未能确认操作结果，请稍后再试";
    // The server made the change but the store refused `safePhone`: the
    // title of the alert, whose message says what the server holds.
    static constexpr const char* kNotKeptTitle = "保存失败";
    // The check, after a refusal, of what the server holds (command 26).
    static constexpr int kTagHeldCheck = commandNumber(ServerCommand::ForgottenPin);
    // The same check after a change whose outcome is unknown, under a tag of
    // its own.
    static constexpr int kTagRecheck = 1000 + kTagHeldCheck;

    // Whether the protections stay as they are after a remote de-registration.
    bool isSavaStory() const { return isSavaStory_; }

protected:
    SafePhoneScreen(std::string operation, std::string waitingText, std::string handshakeNotice);
    // The fields after the operation, as sent.
    virtual std::vector<std::string> operationFields() const = 0;
    // The reply was "true" / something else (and the server does not hold
    // what this screen asked for).
    virtual void accepted() = 0;
    virtual void refused() = 0;
    // The safe phone and password the screen asks the server to hold, read
    // after a refusal; none (the default) tells the refusal at once.
    virtual std::vector<std::string> wantedSafePhone() const { return {}; }
    // The server refused, but holds them already.
    virtual void alreadyHeld() {}
    // The confirmation alert's "确定".
    virtual void confirmed() {}
    // The command went out and no readable reply came: the server is asked
    // whether it holds the phone and password the screen asked for
    // (wantedSafePhone), and what it holds decides (recheckedChange); without
    // those, or when the check cannot start, the user is told the outcome is
    // unknown and nothing is stored.
    virtual void outcomeUnknown();
    // What the check after an unknown outcome found: whether the server holds
    // the pair, or nothing when no answer could be read. By default: held is
    // alreadyHeld, not held is notMade, no answer is told as unknown.
    virtual void recheckedChange(std::optional<bool> held);
    // The server does not hold what this screen asked for: the change was
    // not made.
    virtual void notMade() {}
    // The alert of an outcome that stays unknown.
    void tellUnknown();
    // Sends the change, marked out first (safephone::markChangeOut).
    void send();
    void refusedByServer();
    // Writes `safePhone` after the server accepted; when the store refuses,
    // the alert (tag kDoneAlertTag) says what the server now holds
    // (`serverHolds`) and that this phone could not keep it. True when kept.
    bool keepSafePhone(const std::string& value, const std::string& serverHolds);
    void alertClicked(ui::AlertView* alertView, int buttonIndex) override;
    // Title, back button and the screen's own views (addViews, given the
    // root view), moved down together on the tall screen; reports the page.
    void buildCommon(const std::string& title, const std::string& pageWord,
                     const std::function<void(ui::View*)>& addViews);
    std::string keepText() const { return isSavaStory_ ? "保留" : "关闭"; }

    bool isSavaStory_ = true;
    // A check of what the server holds runs for the change sent; the change
    // has ended once it has (checkEnded).
    bool checking_ = false;
    void checkEnded();
    std::string operation_;
};

class RemoteDeleteViewController : public SafePhoneScreen {
public:
    // The server already holds the typed phone and password.
    static constexpr const char* kAlreadyOpenTitle = "远程注销已开通";
    static constexpr const char* kAlreadyOpenText = "本账号已用此安全手机号开通了远程注销，本机已记下。";
    // After an opening whose outcome was unknown, the server does not hold them.
    static constexpr const char* kNotOpenedText =
        "服务器上没有你输入的安全手机号和注销密码，本次开通没有完成，请稍后再试。";
    // The refusal, when the server does not hold the typed phone and password.
    // The server also refuses to open a service it holds already, with a pair
    // this phone may have lost (a store that could not keep it, a new
    // install): told only to check the account's activation, the user would
    // look for a fault that is not there and never learn to type the pair set
    // earlier. So the words for that case come first.
    static constexpr const char* kRefusedText =
        "如果本账号已开通远程注销，请输入开通时设置的安全手机号和注销密码再试；否则请你到禾盾官网确定你的账号已经激活了"
        "安全中心手机版。";

    RemoteDeleteViewController();
    const char* className() const override { return "RemoteDeleteViewController"; }
    void viewDidLoad() override;

    void RemoteSubmit();
    void checkProtect();
    void helpRemote();

    ui::TextField* safePhoneField() const { return safePhone_.get(); }
    ui::TextField* deletePasswordField() const { return deletePassword_.get(); }
    ui::Button* protectBtn() const { return protectBtn_.get(); }

protected:
    std::vector<std::string> operationFields() const override;
    void accepted() override;
    void refused() override;
    void confirmed() override;
    std::vector<std::string> wantedSafePhone() const override;
    void alreadyHeld() override;
    void notMade() override;

private:
    std::shared_ptr<ui::TextField> safePhone_, deletePassword_;
    std::shared_ptr<ui::Button> protectBtn_;
};

class modifySafePhoneViewController : public SafePhoneScreen {
public:
    // The server already holds the new phone and password.
    static constexpr const char* kAlreadyChangedTitle = "远程注销信息已修改";
    static constexpr const char* kAlreadyChangedText = "服务器上的安全手机号和注销密码已是你输入的新信息，本机已记下。";
    // After a change whose outcome was unknown, the server does not hold them.
    static constexpr const char* kNotChangedText = "服务器上的远程注销信息没有修改，本次修改没有完成，请稍后再试。";

    modifySafePhoneViewController();
    const char* className() const override { return "modifySafePhoneViewController"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void Modify_Action();
    void changeSaveProtect();

    ui::TextField* oldSafePhone() const { return fields_[0].get(); }
    ui::TextField* oldSafePwd() const { return fields_[1].get(); }
    ui::TextField* nwSafePhone() const { return fields_[2].get(); }
    ui::TextField* nwSafePwd() const { return fields_[3].get(); }
    ui::Button* saveStory() const { return saveStory_.get(); }

protected:
    std::vector<std::string> operationFields() const override;
    void accepted() override;
    void refused() override;
    void confirmed() override;
    std::vector<std::string> wantedSafePhone() const override;
    void alreadyHeld() override;
    void notMade() override;

private:
    std::vector<std::shared_ptr<ui::TextField>> fields_;
    std::shared_ptr<ui::Button> saveStory_;
};

class deleteSafePwdViewController : public SafePhoneScreen {
public:
    // After a cancel whose outcome is unknown: whether the server still holds
    // the typed phone and password.
    static constexpr int kTagCancelRecheck = kTagRecheck;
    // What that read found: the service is still on. (Not holding the pair
    // says nothing: a mistyped password reads the same as a made cancel.)
    static constexpr const char* kStillOnText = "服务器上的远程注销仍然开通，本次取消没有完成，请稍后再试。";

    deleteSafePwdViewController();
    const char* className() const override { return "deleteSafePwdViewController"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void submit_btn();

    ui::TextField* oldSafePhone() const { return oldSafePhone_.get(); }
    ui::TextField* oldSafePwd() const { return oldSafePwd_.get(); }

protected:
    std::vector<std::string> operationFields() const override;
    void accepted() override;
    void refused() override;
    void outcomeUnknown() override;
    // Whether the server still holds the typed pair decides.
    void recheckedChange(std::optional<bool> held) override;

private:
    std::shared_ptr<ui::TextField> oldSafePhone_, oldSafePwd_;
};
