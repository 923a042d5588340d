#pragma once
// The one-time-password tab ("OTP"): the six digits flipping on the engine
// layer, the countdown text and bar of the 30-second window, time
// calibration against the server, reading the code aloud, the switch that
// puts the code on the main screen, and turning payment verification on.
// Live only while the payment-binding state is 3 or 10; otherwise it shows
// an information text alone (with the payment button when the key of payment
// verification did not reach the phone).

#include <memory>
#include <string>
#include <vector>

#include "app/core/BindingState.h"
#include "app/screens/shared/DigitSpeaker.h"
#include "app/screens/token/CodeTab.h"
#include "app/screens/token/OTPLayer.h"
#include "app/screens/token/PaymentVerificationOffer.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"

class OtpViewController : public token::CodeTab {
public:
    static constexpr const char* kScreenIdentifier = "OTP";
    static constexpr int kTagServerTime = 1396;
    // Instead of the code, while the phone may lack the key payment
    // verification was turned on with (BindingState::VerificationKeyMissing).
    static constexpr const char* kKeyMissingInformation =
        "动态口令已停止显示\n\n未能确认本机的口令密钥与服务器一致，\n请点击下方按钮重新开启岚付通付款验证。";

    OtpViewController();
    const char* className() const override { return "OtpViewController"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Actions.
    void timeCheck();
    void playerSound();
    void showFast();
    void boudnNimbra();

    // What a test reads.
    bool isLive() const { return live_; }
    int amount() const { return countdown_.amount(); }
    const std::shared_ptr<OTPLayer>& layer() const { return layArray_.layer; }
    const std::shared_ptr<engine2d::GxScene>& scene() const { return layArray_.scene; }
    ui::Button* fastShowButton() const { return fast_show_btn_.get(); }
    ui::Button* soundButton() const { return soundBtn_.get(); }
    ui::Button* timeButton() const { return timeButton_.get(); }
    ui::Button* paymentButton() const { return show_korvex_B_.get(); }
    ui::ImageView* backGroundImage() const { return backGroundImage_.get(); }
    ui::Label* notificateBar() const { return notificateBar_.get(); }
    ui::Label* notificateArea() const { return notificateArea_.get(); }
    std::shared_ptr<const DigitSpeaker> speaker() const { return speaker_; }
    const PaymentVerificationOffer& offer() const { return offer_; }

protected:
    void alertClicked(ui::AlertView* alertView, int buttonIndex) override;
    void storedTokenRead() override;
    // The six digits, flipped on the layer.
    void showCode() override;
    void showButton() override;
    // Only a live tab has the engine.
    bool showsEngine() const override { return live_; }
    // The digits and the controls go; the information text shows.
    void noLiveCode() override;

private:
    void addCodeButtons(ui::View& root);
    void addPaymentNotice(ui::View& root);
    void addInformation(ui::View& root);
    // Not live: the information text alone.
    void showInformationOnly();
    // Live: the parts placed for the screen's height and the payment state.
    void placeLiveParts();
    std::shared_ptr<ui::Button> roundButton(const ui::Rect& frame, const std::string& title);

    bool live_ = false;
    std::weak_ptr<ui::View> engineView_;
    binding::BindingState boundState_ = binding::BindingState::None;
    std::vector<std::string> decodeArray_;
    bool showFast_ = false;
    OTPLayer::Pair layArray_;
    // Shared with its own reading while one is under way: a reading goes on
    // to the last digit when the user changes tab, even once the container
    // has made a new code tab in place of this one.
    std::shared_ptr<DigitSpeaker> speaker_ = std::make_shared<DigitSpeaker>();
    PaymentVerificationOffer offer_;

    std::shared_ptr<ui::Button> soundBtn_, timeButton_, fast_show_btn_, show_korvex_, show_korvex_B_;
    std::shared_ptr<ui::Label> notificateBar_, notificateArea_;
    std::shared_ptr<ui::ImageView> backGroundImage_;
};
