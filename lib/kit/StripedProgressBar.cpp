#include "lib/kit/StripedProgressBar.h"

#include <cmath>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Window.h"

namespace {
ui::Color rgb(int r, int g, int b, double a = 1) { return ui::Color::rgba(r / 255.0, g / 255.0, b / 255.0, a); }
}  // namespace

StripedProgressBar::StripedProgressBar(const ui::Rect& frame) : ui::ProgressView(ui::ProgressViewStyle::Default) {
    setFrame(frame);
    setBackgroundColor(ui::Color::clearColor());
    setOpaque(false);
    initializeProgressBar();
}

StripedProgressBar::~StripedProgressBar() { stopTimer(); }

void StripedProgressBar::initializeProgressBar() {
    progressOffset_ = 0;
    timer_.reset();
    setAnimated(true);
}

void StripedProgressBar::setAnimated(bool animated) {
    animated_ = animated;
    if (animated_ && window())
        startTimer();
    else if (!animated_)
        stopTimer();
}

void StripedProgressBar::startTimer() {
    if (timer_ && timer_->isValid()) return;  // never a second timer
    // The timer belongs to this bar and is stopped before the bar goes, so
    // it may call the bar directly.
    timer_ = foundation::RunLoop::main().addTimer(
        kFrameSeconds, true, [this](foundation::Timer&) { setNeedsDisplay(); }, foundation::kCommonModes);
}

void StripedProgressBar::stopTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

// A bar off screen stops redrawing; it starts again when it comes back.
void StripedProgressBar::didMoveToWindow() {
    ui::ProgressView::didMoveToWindow();
    if (window() && animated_)
        startTimer();
    else
        stopTimer();
}

ui::Path StripedProgressBar::stripeWithOrigin(ui::Point o, const ui::Rect& bounds) {
    double h = bounds.height();
    ui::Path p;
    p.moveTo(o);
    p.lineTo({o.x + 7, o.y});
    p.lineTo({o.x - 1, o.y + h});
    p.lineTo({o.x - 8, o.y + h});
    p.close();
    return p;
}

void StripedProgressBar::drawRect(const ui::Rect& rect) {
    ui::GraphicsContext* ctx = ui::currentContext();
    if (!ctx) return;
    cornerRadius_ = rect.height() / 2;
    progressOffset_ = progressOffset_ + 1 >= double(kPhases) ? 0 : progressOffset_ + 1;
    if (!keepsLayers_) {
        drawBar(*ctx, rect);
        return;
    }
    // The stripes come back to the same place every kPhases redraws: while
    // the bar keeps its size and progress, each phase's picture is drawn
    // once and then composited again.
    if (rect != phasesRect_ || progress() != phasesProgress_) {
        for (auto& p : phases_) p.reset();
        phasesRect_ = rect;
        phasesProgress_ = progress();
    }
    auto& kept = phases_[size_t(progressOffset_) % kPhases];
    if (kept && kept->fits(*ctx)) {
        ctx->drawLayerPicture(*kept);
        return;
    }
    ctx->saveGState();
    ctx->beginTransparencyLayer();
    drawBar(*ctx, rect);
    kept = ctx->endTransparencyLayerKeeping();
    ctx->restoreGState();
}

void StripedProgressBar::drawBar(ui::GraphicsContext& ctx, const ui::Rect& rect) {
    drawTrough(ctx, rect);

    if (progress() <= 0) return;
    ui::Rect bar{1, 1, rect.width() * progress() - 2, rect.height() - 2};
    if (bar.width() <= 0) return;
    ui::Path rounded = ui::Path::roundedRect(bar, cornerRadius_);
    drawBarAndStripes(ctx, bar, rounded);
    drawGloss(ctx, bar, rounded);
}

// The trough, kept as a layer while the bar's size stays (the picture
// starts transparent, so compositing the layer gives the pixels drawing it
// straight does).
void StripedProgressBar::drawTrough(ui::GraphicsContext& ctx, const ui::Rect& rect) {
    double w = rect.width(), h = rect.height();
    if (rect != troughRect_) {
        trough_.reset();
        troughRect_ = rect;
    }
    if (keepsLayers_ && trough_ && trough_->fits(ctx)) {
        ctx.drawLayerPicture(*trough_);
        return;
    }
    ctx.saveGState();
    if (keepsLayers_) ctx.beginTransparencyLayer();
    ctx.setStrokeColor(ui::Color::white(1, 0.2));
    ctx.addPath(ui::Path::roundedRect({0.5, 0, w - 1, h - 1}, cornerRadius_));
    ctx.strokePath();
    ctx.setFillColor(rgb(25, 29, 33));
    ctx.addPath(ui::Path::roundedRect({0, 0, w, h - 1}, cornerRadius_));
    ctx.fillPath();
    ctx.setStrokeColor(rgb(17, 20, 23));
    ctx.strokeLine({cornerRadius_, 0}, {w - cornerRadius_, 0});
    if (keepsLayers_) trough_ = ctx.endTransparencyLayerKeeping();
    ctx.restoreGState();
}

void StripedProgressBar::drawBarAndStripes(ui::GraphicsContext& ctx, const ui::Rect& bar, const ui::Path& rounded) {
    // The bar.
    ctx.saveGState();
    ctx.addPath(rounded);
    ctx.clip();
    const double barColors[8] = {80 / 255.0, 35 / 255.0, 46 / 255.0, 1, 183 / 255.0, 100 / 255.0, 65 / 255.0, 1};
    const double ends[2] = {0, 1};
    ctx.drawLinearGradient(ui::Gradient::withComponents(barColors, ends, 2), {bar.minX(), 0}, {bar.maxX(), 0},
                           ui::kGradientDrawsBeforeStartLocation | ui::kGradientDrawsAfterEndLocation);
    ctx.restoreGState();

    // The stripes.
    ctx.saveGState();
    ctx.addPath(rounded);
    ctx.clip();
    // Stripes up to the bar's far end: one reaches 8 points left of its
    // origin, so none starting past it can show.
    ui::Path stripes;
    for (int i = 0; i <= bar.width() / kStripeSpacing + 2; ++i)
        stripes.addPath(stripeWithOrigin({i * kStripeSpacing + progressOffset_, 1}, bar));
    ctx.addPath(stripes);
    ctx.clip();
    ctx.setFillColor(ui::Color::white(0, 0.28));
    ctx.fillRect(bar);
    ctx.restoreGState();
}

// The gloss: a light gradient over the lower half and a soft shadow along
// the middle, each drawn in a layer of its own that only changes with the
// bar's size: the layers are kept and composited again while the stripes
// move. Then the outline.
void StripedProgressBar::drawGloss(ui::GraphicsContext& ctx, const ui::Rect& bar, const ui::Path& rounded) {
    if (bar != glossBar_) {
        gloss_.reset();
        glossShadow_.reset();
        glossBar_ = bar;
    }
    ctx.saveGState();
    ctx.setBlendMode(ui::BlendMode::Overlay);
    ctx.clipToRect({bar.x(), bar.y() + std::floor(bar.height()) / 2, bar.width(), std::floor(bar.height()) / 2});
    if (keepsLayers_ && gloss_ && gloss_->fits(ctx)) {
        ctx.drawLayerPicture(*gloss_);
    } else {
        ctx.beginTransparencyLayer();
        const double glossColors[8] = {0, 0, 0, 0, 1, 1, 1, 0.47};
        const double ends[2] = {0, 1};
        ctx.drawLinearGradient(ui::Gradient::withComponents(glossColors, ends, 2), {0, 0}, {0, bar.width()}, 0);
        gloss_ = ctx.endTransparencyLayerKeeping();
    }
    ctx.restoreGState();

    ctx.saveGState();
    ctx.setBlendMode(ui::BlendMode::SoftLight);
    if (keepsLayers_ && glossShadow_ && glossShadow_->fits(ctx)) {
        ctx.drawLayerPicture(*glossShadow_);
    } else {
        ctx.beginTransparencyLayer();
        ui::Rect lower{bar.x(), bar.y() + std::floor(bar.height() / 2), bar.width(), std::floor(bar.height() / 2)};
        ctx.setBlendMode(ui::BlendMode::Normal);
        ctx.setShadow({0, -1}, 4, ui::Color::white(0, 0.56));
        ctx.setFillColor(ui::Color::blackColor());
        ctx.fillRect(lower);
        ctx.clearShadow();
        ctx.clearRect(lower);
        glossShadow_ = ctx.endTransparencyLayerKeeping();
    }
    ctx.restoreGState();

    ctx.saveGState();
    ctx.setBlendMode(ui::BlendMode::Overlay);
    ctx.setStrokeColor(ui::Color::white(1, 0.12));
    ctx.setLineWidth(2);
    ctx.addPath(rounded);
    ctx.strokePath();
    ctx.restoreGState();
}
