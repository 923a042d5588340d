#pragma once
// The forgotten-PIN screen: the safe phone and the de-registration password
// prove the owner (command 26); then the PIN and the freeze are cleared and
// the user goes in. Under the anti-brute-force protection a refused check
// counts as a wrong PIN. The quick de-registration (command 24) unbinds the
// phone, wipes the app's data and ends it.

#include <memory>
#include <optional>
#include <string>

#include "app/core/ServerCommand.h"
#include "app/cycle/KAVOCommandViewController.h"
#include "app/screens/pin/PinModel.h"

// The request address of command 26: the stored uuid, then the safe phone and
// the de-registration password given as the command's argument (an array);
// nullopt when a field holds "," or ";", which the text payload cannot carry.
// The safe-phone screens send the same check after a refused change.
std::optional<std::string> safePhoneCheckAddress(const Answer& answer, const foundation::Value& argument);

class ForgetPwdViewController : public KAVOCommandViewController {
public:
    // The tags are the commands' numbers.
    static constexpr int kTagVerify = commandNumber(ServerCommand::ForgottenPin);
    static constexpr int kTagLogout = commandNumber(ServerCommand::LogOut);
    static constexpr int kRefusedAlertTag = 3;
    static constexpr int kClearedAlertTag = 4;
    static constexpr int kConfirmLogoutAlertTag = 150;
    // A refused check where this phone knows no safe phone: the start of the
    // refusal's message.
    static constexpr const char* kNoServiceRefusal = "您没有开通远程注销服务，或输入的远程注销信息错误！";

    ForgetPwdViewController();
    const char* className() const override { return "ForgetPwdViewController"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void submit_click();
    void fastDeleteAcc();
    void helpAction();

    ui::TextField* pwdSafePhone() const { return phone_.get(); }
    ui::TextField* pwdSafePwd() const { return password_.get(); }
    ui::Button* safeBtn() const { return safeBtn_.get(); }

protected:
    void alertClicked(ui::AlertView* alertView, int buttonIndex) override;

private:
    void verifyReply(const CommandReply& reply);
    // The phone is no longer bound: the data go and the alert that ends the app shows.
    void loggedOut();
    // The submit button is off while the app is frozen or about to be.
    void testSubmit();
    std::string refusal() const;

    pin::softPwd softpwd_;
    // The safe phone of the check under way.
    std::string checked_;
    std::shared_ptr<ui::TextField> phone_, password_;
    std::shared_ptr<ui::Button> safeBtn_, fastBtn_;
};
