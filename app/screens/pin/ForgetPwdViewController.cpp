#include "app/screens/pin/ForgetPwdViewController.h"

#include "app/core/Deployment.h"
#include "app/core/Envelope.h"
#include "app/core/LogoutAccount.h"
#include "app/core/SafePhoneRecord.h"
#include "app/core/StoreKeys.h"
#include "app/cycle/Constants.h"
#include "app/cycle/ScreenAnalytics.h"
#include "app/screens/pin/PinHelp.h"
#include "app/screens/pin/PinViews.h"
#include "platform/foundation/App.h"
#include "platform/ui/Navigation.h"

std::optional<std::string> safePhoneCheckAddress(const Answer& answer, const foundation::Value& argument) {
    std::vector<std::string> fields{answer.uuid.value_or("(null)")};
    if (const auto* list = argument.asArray())
        for (const auto& item : *list) fields.push_back(item.description());
    for (const auto& field : fields)
        if (field.find_first_of(",;") != std::string::npos) return std::nullopt;
    return requestAddressForPayload(TextPayload(ServerCommand::ForgottenPin, fields).text());
}

ForgetPwdViewController::ForgetPwdViewController() {
    ScreenCommand verify;
    verify.tag = kTagVerify;
    verify.sends = CommandUse{ServerCommand::ForgottenPin};
    verify.waitingText = "正在检验远程注销信息...请稍候";
    verify.waitSlice = 9;
    verify.handshake = false;  // the stored uuid goes with the safe phone
    verify.plainTextReply = true;
    // Neither answer of this screen is looked at for the remote log-out: the
    // check's is "true" or not, the de-registration's says whether it was
    // done. (A handshake's answer "11" still ends the binding.)
    verify.testsRemoteLogOut = false;
    verify.invalidReply = FailureReport::notice();
    verify.requestFailure = FailureReport::notice();
    verify.assembleURL = safePhoneCheckAddress;
    verify.onReply = [this](const CommandReply& reply) { verifyReply(reply); };
    registerCommand(std::move(verify));

    ScreenCommand logout = deRegistrationCommand(kTagLogout, "正在进行注销操作...请稍候", [this] { loggedOut(); });
    logout.testsRemoteLogOut = false;
    registerCommand(std::move(logout));
}

void ForgetPwdViewController::viewDidLoad() {
    setTitle("忘记启动密码");
    view()->setBackgroundColor(ui::Color::rgba(0.94, 0.95, 0.96));
    pinviews::installBackButton(*this);
    ui::View* root = view();
    pinviews::caption(root, {20, 10, 280, 36}, "请输入开通远程注销时设置的安全手机号和注销密码", 12);
    phone_ = pinviews::field(root, {30, 50, 260, 34}, "安全手机号", ui::KeyboardType::NumberPad, false);
    password_ = pinviews::field(root, {30, 92, 260, 34}, "注销密码", ui::KeyboardType::NumberPad, true);
    safeBtn_ = pinviews::button(root, {30, 134, 260, 34}, "校验并进入软件", [this] { submit_click(); });
    fastBtn_ = pinviews::button(root, {30, 180, 260, 34}, "快速注销", [this] { fastDeleteAcc(); });
    pinviews::installHelpButton(*this, [this] { helpAction(); });
    Constants::portUIForiPhone5(35, this);
    ScreenAnalytics::trackPageview("forgetPWD");
}

void ForgetPwdViewController::testSubmit() {
    const bool blocked = !softpwd_.protectionOff() && (softpwd_.frozen() || softpwd_.failures() >= pin::kMaxFailures);
    safeBtn_->setEnabled(!blocked);
}

void ForgetPwdViewController::viewWillAppear(bool animated) {
    KAVOCommandViewController::viewWillAppear(animated);
    softpwd_ = pin::softPwd::load(false);
    // What the server holds as far as this phone knows, also a change its
    // store could not keep before (and keeps now, when it can).
    softpwd_.safePhone = safephone::held().value;
    testSubmit();
}

// The check goes to the server even when this phone knows no safe phone:
// the server may hold one this phone's store could not keep.
void ForgetPwdViewController::submit_click() {
    const std::string phone = phone_->text(), password = password_->text();
    if (!pin::isPhoneNumber(phone)) {
        pinviews::notice(*this, "输入的手机号格式错误");
        return;
    }
    // The password may be left empty; otherwise it is what the safe phone's
    // screens accept, so no text can shift the payload's fields.
    if (!password.empty() && !pin::isDeletePassword(password)) {
        pinviews::notice(*this, "注销密码应为10位以内的纯数字密码");
        return;
    }
    pinviews::endEditing(*this);
    if (!popOutProgressHUD(kTagVerify,
                           foundation::Value(foundation::Array{foundation::Value(phone), foundation::Value(password)})))
        return;
    checked_ = phone;
    ScreenAnalytics::trackEvent(ScreenAnalytics::kOtherCategoryWord, "RemoteDeleteForStartPassword", std::nullopt);
}

void ForgetPwdViewController::verifyReply(const CommandReply& reply) {
    if (reply.text == "true") {
        // The server holds this safe phone: this phone keeps it too (or
        // remembers it until its store takes it).
        const std::string mask = pin::maskPhone(checked_);
        if (softpwd_.safePhone != mask) {
            safephone::keep(mask);
            softpwd_.safePhone = mask;
        }
        // The PIN and the freeze go together, or the user is told that
        // nothing was kept and may check again.
        if (!Constants::upDateDBSetValues(
                {{StoreKeys::passward, "null"}, {StoreKeys::safe_time, "null"}, {StoreKeys::faild_count, "0"}})) {
            Constants::simpleAlertViewWithTitle("删除失败", kDataNotSavedMessage);
            return;
        }
        Constants::normalAlertViewWithTitle("启动密码删除成功",
                                            "您的软件启动密码已经删除，如果需要可以重新设置启动密码，但一定要记住哦！",
                                            kClearedAlertTag, this);
        return;
    }
    if (Constants::getValueFromDBByKey(StoreKeys::safe_password) == std::optional<std::string>("1")) {
        const int count =
            std::min(pin::leadingCount(Constants::getValueFromDBByKey(StoreKeys::faild_count).value_or("0")) + 1,
                     pin::kMaxFailures);
        softpwd_.isSafePwd = std::string("1");  // moved in: GCC's -Wrestrict misfires on = "1"
        if (!Constants::upDateDBSetValue(std::to_string(count), StoreKeys::faild_count)) {
            // A refused check the store cannot count must not pass uncounted:
            // no more checks here, as after the fifth.
            softpwd_.failCounts = std::to_string(pin::kMaxFailures);
            testSubmit();
            Constants::normalAlertViewWithTitle("校验失败", kDataNotSavedMessage, kRefusedAlertTag, this);
            return;
        }
        softpwd_.failCounts = std::to_string(count);
        testSubmit();
        Constants::normalAlertViewWithTitle(
            "校验失败", refusal() + "此校验错误次数也会加入到防暴力猜解保护中，错误达5次会冻结30分钟。",
            kRefusedAlertTag, this);
    } else {
        Constants::normalAlertViewWithTitle("校验失败", refusal() + "请您稍后再试！", kRefusedAlertTag, this);
    }
}

// A refused check, where this phone knows no safe phone, may also mean
// that the service is not open.
std::string ForgetPwdViewController::refusal() const {
    if (softpwd_.safePhone == "null") return kNoServiceRefusal;
    return "您的远程注销信息校验错误！";
}

void ForgetPwdViewController::fastDeleteAcc() {
    Constants::compicatedAlertViewWithTitle("确定要快速注销？",
                                            "快速注销后，本手机将与你的禾川账号解除绑定。如需再次使用，请到禾盾官网（" +
                                                Deployment::securityCentreSite() + "）重新绑定。",
                                            kConfirmLogoutAlertTag, this);
}

void ForgetPwdViewController::loggedOut() {
    LogoutAccount::wipeAfterLogout(false);
    Constants::normalAlertViewWithTitle(LogoutAccount::kLoggedOutTitle, LogoutAccount::kLoggedOutMessage,
                                        LogoutAccount::kLoggedOutAlertTag, this);
}

void ForgetPwdViewController::helpAction() {
    pinhelp::Help help = pinhelp::forgetPin();
    pinviews::showHelp(*this, help.questions, help.answers, "QuickHelp/wangjiMima");
}

void ForgetPwdViewController::alertClicked(ui::AlertView* alertView, int buttonIndex) {
    switch (alertView->tag()) {
        case kRefusedAlertTag:
            if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
            break;
        case kClearedAlertTag:
            // Into the app by the segue alone: it presents the main screen
            // over this one, and a dismissal after it would take the main
            // screen straight away again, back to this form.
            performSegueWithIdentifier("forgetSuccess");
            break;
        case kConfirmLogoutAlertTag:
            if (buttonIndex == 0) {
                startDeRegistration(kTagLogout);
                ScreenAnalytics::trackEvent(ScreenAnalytics::kOtherCategoryWord, "QuickLogOutForStartPassword",
                                            std::nullopt);
            }
            break;
        case LogoutAccount::kLoggedOutAlertTag:
            if (buttonIndex == 0) foundation::exitApp(0);
            break;
        default:
            break;
    }
}
