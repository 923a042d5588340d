#include "app/screens/token/DcodeViewController.h"

#include <algorithm>

#include "app/core/BindingState.h"
#include "app/core/DBController.h"
#include "app/core/GetOtp.h"
#include "app/core/SharedScreenState.h"
#include "app/core/StoreKeys.h"
#include "app/cycle/Constants.h"
#include "app/cycle/ScreenAnalytics.h"
#include "app/screens/token/CodeEngine.h"
#include "app/screens/token/KAVOSafeProductViewController.h"
#include "app/screens/token/TokenModel.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

namespace {

constexpr const char* kDcodeCategory = "jiuXingView";
// The grid: 5x5 cells of 48 points from (40, 12); stars on the even cells.
constexpr double kGridX = 40, kGridY = 12, kCell = 48;
constexpr double kLowestEngineHeight = 260;

// The tall screen has the countdown, the bar and the buttons lower; on the
// 3.5-inch screen they are a little higher, to end inside it.
constexpr double kTallDown = 30;
constexpr double kShortLift = 10;

}  // namespace

DcodeViewController::DcodeViewController() : CodeTab(token::CountdownKind::JiuXing, kTagServerTime) {}

void DcodeViewController::viewDidLoad() {
    KAVOCommandViewController::viewDidLoad();
    ui::View& root = *view();

    bakImage_ = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 320, roomHeight()});
    if (auto background = ui::Image::named("bg4.jpg"))
        bakImage_->setImage(background->withScale(background->size().width / 320 * background->scale()));
    bakImage_->setTag(SharedScreenState::kQuickJiuXingBackgroundTag);
    root.addSubview(bakImage_);

    engine2dView_ = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 260});
    engine2dView_->setTag(SharedScreenState::kQuickJiuXingHiddenTags[0]);
    root.addSubview(engine2dView_);

    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
            grid_[r][c] =
                std::make_shared<ui::ImageView>(ui::Rect{kGridX + c * kCell, kGridY + r * kCell, kCell, kCell});
            grid_[r][c]->setAccessibilityLabel("cell" + std::to_string(r) + std::to_string(c));
            root.addSubview(grid_[r][c]);
        }
    const int crossings[4][2] = {{1, 1}, {1, 3}, {3, 1}, {3, 3}};
    for (int i = 0; i < 4; ++i) {
        imageAgin_[i] = std::make_shared<ui::ImageView>(grid_[crossings[i][0]][crossings[i][1]]->frame());
        root.addSubview(imageAgin_[i]);
    }

    countdown_.addTo(root, {}, {}, ui::Color::whiteColor());
    keyMissing_ = std::make_shared<ui::Label>(ui::Rect{});
    keyMissing_->setNumberOfLines(0);
    keyMissing_->setTextAlignment(ui::TextAlignment::Center);
    keyMissing_->setBackgroundColor(ui::Color::clearColor());
    keyMissing_->setFont(ui::Font::systemFont(12));
    keyMissing_->setTextColor(ui::Color::whiteColor());
    keyMissing_->setText(kKeyMissingReason);
    keyMissing_->setHidden(true);
    root.addSubview(keyMissing_);

    checkTime_ = std::make_shared<ui::Button>(ui::Rect{}, ui::ButtonType::Custom);
    checkTime_->setBackgroundColor(ui::Color::rgba(0.18, 0.36, 0.62));
    checkTime_->setTitle("时间校准");
    checkTime_->setTitleColor(ui::Color::whiteColor());
    checkTime_->setTag(SharedScreenState::kQuickJiuXingHiddenTags[1]);
    checkTime_->addTarget(
        this, [this](ui::Control*, const ui::Event*) { dcodeCheckTime(); }, ui::kControlEventTouchUpInside);
    root.addSubview(checkTime_);

    flagbtn_ = std::make_shared<ui::Button>(ui::Rect{}, ui::ButtonType::Custom);
    flagbtn_->setBackgroundColor(ui::Color::rgba(0.18, 0.36, 0.62));
    flagbtn_->setTitle("首页显示");
    flagbtn_->setTitle("首页显示 ✓", ui::kControlStateSelected);
    flagbtn_->setTitleColor(ui::Color::whiteColor());
    flagbtn_->setAccessibilityLabel("首页显示九星连珠");
    flagbtn_->setTag(SharedScreenState::kQuickJiuXingHiddenTags[2]);
    flagbtn_->addTarget(
        this, [this](ui::Control*, const ui::Event*) { setShowFlag(); }, ui::kControlEventTouchUpInside);
    root.addSubview(flagbtn_);
    layoutControls(Constants::isTallScreen());

    layArray_ = KAVOMainLayer::initParam();
}

void DcodeViewController::viewWillAppear(bool animated) {
    KAVOCommandViewController::viewWillAppear(animated);
    // The quick sheet hides the engine's host: the sheet shows the grid only.
    if (!engine2dView_->isHidden()) {
        const ui::Rect bounds = view()->bounds();
        // The view less 200 points, and never so short that the top row of
        // stars leaves it (a view under a bar and a tab menu).
        engine2dView_->setFrame({0, 0, bounds.size.width, std::max(kLowestEngineHeight, bounds.size.height - 200)});
        layoutGrid(engine2dView_->frame().size.height);
        engineAttached_ = CodeEngine::attach(*engine2dView_, engine2dView_->bounds(), this) != nullptr;
        CodeEngine::run(layArray_.scene);
    }
    // A view too low for the bar as the tall screen places it (the hub's
    // quick sheet, 295 points) has the countdown and the bar where the
    // 3.5-inch screen has them.
    if (countdown_.bar()->frame().maxY() > view()->bounds().height()) layoutControls(false);
    showLiveCode();
}

void DcodeViewController::layoutControls(bool tall) {
    const double down = tall ? kTallDown : 0;
    const double lift = tall ? 0 : kShortLift;
    countdown_.caption()->setFrame({20, 256 + down / 2 - lift, 280, 24});
    countdown_.bar()->setFrame({30, 284 + down - 1.4 * lift, 260, 12});
    checkTime_->setFrame({40, 310 + down - 2 * lift, 110, 40});
    flagbtn_->setFrame({170, 310 + down - 2 * lift, 110, 40});
    placeKeyMissingReason();
}

void DcodeViewController::layoutGrid(double engineHeight) {
    // The stars sit where the layer's anchors are: the top row's centre is
    // 227 points above the engine view's bottom edge.
    const double top = engineHeight - 227 - kCell / 2;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) grid_[r][c]->setFrame({kGridX + c * kCell, top + r * kCell, kCell, kCell});
    const int crossings[4][2] = {{1, 1}, {1, 3}, {3, 1}, {3, 3}};
    for (int i = 0; i < 4; ++i) imageAgin_[i]->setFrame(grid_[crossings[i][0]][crossings[i][1]]->frame());
    placeKeyMissingReason();
}

void DcodeViewController::placeKeyMissingReason() {
    // Where the countdown and its bar are, below the stars and above the
    // buttons.
    const double top = std::max(countdown_.caption()->frame().y() - 4, grid_[4][0]->frame().maxY());
    const double bottom = std::min(countdown_.bar()->frame().maxY() + 4, checkTime_->frame().y());
    keyMissing_->setFrame({10, top, 300, bottom - top});
}

void DcodeViewController::storedTokenRead() { isShowFast_ = dkbase_.jiuxing != "0"; }

void DcodeViewController::showCode() {
    code_ = liveCode_.code();
    path_ = Calculate().getNums(code_);
    // The stars follow the code tab: no path where it shows no code. That
    // is a phone not bound (or whose payment verification the server has
    // turned off), and one whose key may no longer be the server's (payment
    // verification turned on with a key that did not reach the phone).
    const binding::BindingState state = binding::stored();
    const bool live = binding::showsLiveCode(state);
    if (!live) {
        code_.clear();
        path_.clear();
        keyMissing_->setText(state == binding::BindingState::VerificationKeyMissing ? kKeyMissingReason
                                                                                    : kNoCodeReason);
    }
    // Without a code there is nothing to count down to: the reason instead.
    countdown_.caption()->setHidden(!live);
    countdown_.bar()->setHidden(!live);
    keyMissing_->setHidden(live);
    // Only a layer on the engine view draws; without it (the quick sheet, no
    // GL) nothing loads its textures.
    if (engineAttached_ && layArray_.layer) layArray_.layer->changeMoving(path_);
    drawing_ = token::drawPath(path_);
    const token::JiuXingDrawing& drawing = drawing_;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
            grid_[r][c]->setImage(ui::Image::named(drawing.cells[r][c]));
        }
    for (int i = 0; i < 4; ++i) {
        imageAgin_[i]->setImage(ui::Image::named(drawing.overlays[i]));
    }
}

void DcodeViewController::showButton() { flagbtn_->setSelected(isShowFast_); }

void DcodeViewController::dcodeCheckTime() {
    popOutProgressHUD(kTagServerTime);
    ScreenAnalytics::trackEvent(kDcodeCategory, "jiuXingTimeCheck", std::nullopt);
}

void DcodeViewController::setShowFlag() {
    const bool on = !isShowFast_;
    const bool written = Constants::upDateDBSetValue(on ? "1" : "0", StoreKeys::jiuxing);
    // A write the store refuses (a full disk) leaves the switch as the store
    // has it, and the user is told: a switch shown turned while the hub,
    // which reads the store, does otherwise would tell an untruth.
    if (!written) {
        token::showNotice(*this, *this, "设置失败，请稍后再试");
        return;
    }
    isShowFast_ = on;
    flagbtn_->setSelected(on);
    token::showNotice(*this, *this, on ? "您已成功设置首页显示九星连珠" : "您已成功取消首页显示九星连珠");
    ScreenAnalytics::trackEvent(kDcodeCategory, "ShowJiuXingFast",
                                std::string(on ? "jiuXingFastOpen" : "jiuXingFastClose"));
}
