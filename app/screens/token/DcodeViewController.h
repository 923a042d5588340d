#pragma once
// The nine-star tab ("JIUXING"): the code turned into a path of three or
// four stars, drawn on a 5x5 grid of pictures (stars, lines, first and last
// marks) and traced by the engine's particle layer; the countdown, time
// calibration and the switch that puts the stars on the main screen. The
// main screen's quick sheet shows the same screen in a compact form, with
// the views tagged kCompactHiddenTags hidden before it appears.

#include <array>
#include <memory>
#include <string>

#include "app/screens/token/CodeTab.h"
#include "app/screens/token/KAVOMainLayer.h"
#include "app/screens/token/TokenModel.h"
#include "platform/ui/Control.h"

class DcodeViewController : public token::CodeTab {
public:
    static constexpr const char* kScreenIdentifier = "JIUXING";
    static constexpr int kTagServerTime = 1397;
    // In place of the countdown while the phone may lack the key payment
    // verification was turned on with (BindingState::VerificationKeyMissing).
    static constexpr const char* kKeyMissingReason =
        "九星连珠已停止显示：本机口令密钥未能确认，\n请在动态口令页面重新开启岚付通付款验证。";
    // In its place while the code tab shows no code either: the phone is
    // not bound, or the server turned payment verification off.
    static constexpr const char* kNoCodeReason =
        "九星连珠尚未启用：动态口令尚未启用，\n请完成手机绑定或开通岚付通付款验证后再来查看。";

    DcodeViewController();
    const char* className() const override { return "DcodeViewController"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void dcodeCheckTime();
    void setShowFlag();

    // What a test reads.
    const std::string& path() const { return path_; }
    // The pictures the grid shows, by name.
    const token::JiuXingDrawing& drawing() const { return drawing_; }
    ui::ImageView* cell(int row, int column) const { return grid_[row][column].get(); }
    ui::ImageView* overlay(int i) const { return imageAgin_[i].get(); }
    const std::shared_ptr<KAVOMainLayer>& layer() const { return layArray_.layer; }
    const std::shared_ptr<engine2d::GxScene>& scene() const { return layArray_.scene; }
    ui::Button* flagButton() const { return flagbtn_.get(); }
    ui::View* engine2dView() const { return engine2dView_.get(); }
    ui::Label* keyMissingLabel() const { return keyMissing_.get(); }

protected:
    void storedTokenRead() override;
    // The path of the code, on the grid and traced by the layer.
    void showCode() override;
    void showButton() override;
    // Not on the quick sheet, which hides the engine's host.
    bool showsEngine() const override { return !engine2dView_->isHidden(); }
    // The path goes and the reason shows, as for a binding without a code.
    void noLiveCode() override { showCode(); }

private:
    // The countdown, the bar and the two buttons, placed for the tall screen
    // or for the 3.5-inch one.
    void layoutControls(bool tall);
    void layoutGrid(double engineHeight);
    void placeKeyMissingReason();

    std::string path_;
    token::JiuXingDrawing drawing_;
    bool isShowFast_ = false;
    KAVOMainLayer::Pair layArray_;

    std::array<std::array<std::shared_ptr<ui::ImageView>, 5>, 5> grid_;
    std::array<std::shared_ptr<ui::ImageView>, 4> imageAgin_;
    std::shared_ptr<ui::Button> flagbtn_, checkTime_;
    std::shared_ptr<ui::ImageView> bakImage_;
    std::shared_ptr<ui::View> engine2dView_;
    std::shared_ptr<ui::Label> keyMissing_;
};
