#include "lib/kit/PrRefreshTableHeaderView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/foundation/Device.h"
#include "platform/foundation/Time.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

namespace {

constexpr double kFlipDuration = 0.18;
// The inset opens the header when loading starts and closes it when it ends.
constexpr double kOpenDuration = 0.2;
constexpr double kCloseDuration = 0.3;

const char* statusText(PrRefreshState s) {
    switch (s) {
        case PrRefreshPulling:
            return "放松执行刷新...";
        case PrRefreshNormal:
            return "下拉进行刷新...";
        case PrRefreshLoading:
            return "刷新中...";
    }
    return "";
}

std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, const ui::Font& font, const ui::Color& color) {
    auto l = ui::Label::create(frame);
    l->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    l->setFont(font);
    l->setTextColor(color);
    l->setBackgroundColor(ui::Color::clearColor());
    l->setTextAlignment(ui::TextAlignment::Center);
    return l;
}

// Whether a date lies in the years 1 to 9999 (a date that is no number, or
// beyond them, has no text to show).
bool isCalendarDate(double unixSeconds) {
    constexpr double kFirst = -62135596800.0;  // 0001-01-01 00:00:00 UTC
    constexpr double kLast = 253402300799.0;   // 9999-12-31 23:59:59 UTC
    return unixSeconds >= kFirst && unixSeconds <= kLast;
}

void setTopInset(ui::ScrollView* sv, double top, double duration = 0) {
    ui::EdgeInsets insets;
    insets.top = top;
    sv->setContentInset(insets, duration);
}

}  // namespace

PrRefreshTableHeaderView::PrRefreshTableHeaderView(const ui::Rect& frame)
    : PrRefreshTableHeaderView(frame, "whiteArrow.png", ui::Color::whiteColor()) {}

PrRefreshTableHeaderView::PrRefreshTableHeaderView(const ui::Rect& frame, const std::string& arrowImageName,
                                                   const ui::Color& textColor)
    : ui::View(frame) {
    setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    setBackgroundColor(ui::Color::clearColor());
    const double w = frame.width(), h = frame.height();

    lastUpdatedLabel_ = makeLabel({0, h - 30, w, 20}, ui::Font::systemFont(12), textColor);
    addSubview(lastUpdatedLabel_);
    statusLabel_ = makeLabel({0, h - 48, w, 20}, ui::Font::boldSystemFont(13), textColor);
    addSubview(statusLabel_);

    arrowImage_ = ui::Layer::create();
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    arrowImage_->setFrame({25, h - 65, 30, 55});
    arrowImage_->setContentsGravity(ui::ContentsGravity::ResizeAspect);
    arrowImage_->setContentsScale(ui::Screen::main().scale());
    arrowImage_->setContents(ui::Image::named(arrowImageName));
    ui::Transaction::commit();
    layer().addSublayer(arrowImage_);

    activityView_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    activityView_->setFrame({25, h - 38, 20, 20});
    addSubview(activityView_);

    setState(PrRefreshNormal);
}

std::string PrRefreshTableHeaderView::lastUpdatedText(double unixSeconds) {
    return "最后更新: " + foundation::formatShortDateTime(unixSeconds, foundation::device().locale);
}

void PrRefreshTableHeaderView::refreshLastUpdatedDate() {
    std::optional<double> date;
    if (delegate_) date = delegate_->prRefreshTableHeaderDataSourceLastUpdated(this);
    if (!date || !isCalendarDate(*date)) {
        lastUpdatedLabel_->setText("");
        return;
    }
    lastUpdatedLabel_->setText(lastUpdatedText(*date));
    auto& defaults = foundation::UserDefaults::standard();
    defaults.setString(kLastRefreshKey, lastUpdatedLabel_->text());
    defaults.synchronize();
}

bool PrRefreshTableHeaderView::delegateIsLoading() {
    return delegate_ && delegate_->prRefreshTableHeaderDataSourceIsLoading(this);
}

void PrRefreshTableHeaderView::setState(PrRefreshState s) {
    switch (s) {
        case PrRefreshPulling:
            statusLabel_->setText(statusText(s));
            ui::Transaction::begin();
            ui::Transaction::setAnimationDuration(kFlipDuration);
            arrowImage_->setTransform(ui::Transform3D::makeRotation(std::numbers::pi, 0, 0, 1));
            ui::Transaction::commit();
            break;
        case PrRefreshNormal:
            if (state_ == PrRefreshPulling) {
                ui::Transaction::begin();
                ui::Transaction::setAnimationDuration(kFlipDuration);
                arrowImage_->setTransform(ui::Transform3D::identity());
                ui::Transaction::commit();
            }
            statusLabel_->setText(statusText(s));
            activityView_->stopAnimating();
            ui::Transaction::begin();
            ui::Transaction::setDisableActions(true);
            arrowImage_->setHidden(false);
            arrowImage_->setTransform(ui::Transform3D::identity());
            ui::Transaction::commit();
            refreshLastUpdatedDate();
            break;
        case PrRefreshLoading:
            statusLabel_->setText(statusText(s));
            activityView_->startAnimating();
            ui::Transaction::begin();
            ui::Transaction::setDisableActions(true);
            arrowImage_->setHidden(true);
            ui::Transaction::commit();
            break;
    }
    state_ = s;
}

void PrRefreshTableHeaderView::prRefreshScrollViewDidScroll(ui::ScrollView* scrollView) {
    if (!scrollView) return;
    // Held for the call: the delegate asked below may let the table go.
    const std::shared_ptr<ui::View> keepScrollView = scrollView->weak_from_this().lock();
    const double y = scrollView->contentOffset().y;
    if (state_ == PrRefreshLoading) {
        // An offset that is no number opens nothing.
        setTopInset(scrollView, -y > 0 ? std::min(-y, kLoadingInset) : 0);
        return;
    }
    if (!scrollView->isDragging()) return;
    const bool loading = delegateIsLoading();
    if (state_ == PrRefreshPulling && y > -kTriggerDistance && y < 0 && !loading) {
        setState(PrRefreshNormal);
    } else if (state_ == PrRefreshNormal && y < -kTriggerDistance && !loading) {
        setState(PrRefreshPulling);
    }
    if (scrollView->contentInset().top != 0) setTopInset(scrollView, 0);
}

void PrRefreshTableHeaderView::prRefreshScrollViewDidEndDragging(ui::ScrollView* scrollView) {
    if (!scrollView) return;
    // Held for the call: the delegate asked or told below may let the table go.
    const std::shared_ptr<ui::View> keepScrollView = scrollView->weak_from_this().lock();
    // A release while a refresh runs (ours or the delegate's) starts no second one.
    if (state_ == PrRefreshLoading || delegateIsLoading()) return;
    if (!(scrollView->contentOffset().y <= -kTriggerDistance)) return;
    const unsigned finishes = finishes_;
    // The screen may drop this header (for a new one) when told to load.
    const std::weak_ptr<ui::View> self = weak_from_this();
    const bool owned = !self.expired();
    if (delegate_) delegate_->prRefreshTableHeaderDidTriggerRefresh(this);
    if (owned && self.expired()) return;
    // A delegate that finished its load within the trigger (an answer at
    // hand, or a failure at once) has closed the header already: opening it
    // now would leave it loading for good.
    if (finishes_ != finishes) return;
    setState(PrRefreshLoading);
    setTopInset(scrollView, kLoadingInset, kOpenDuration);
}

void PrRefreshTableHeaderView::prRefreshScrollViewDataSourceDidFinishedLoading(ui::ScrollView* scrollView) {
    // The content that the inset held open slides back up with it.
    ++finishes_;
    if (scrollView) scrollView->setContentInset({}, kCloseDuration);
    setState(PrRefreshNormal);
}
