#include "platform/ui/Layer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Resetters.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Render.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/WholeNumber.h"

namespace ui {

namespace {
std::atomic<bool> treeChanged{true};
// Since the last takeLayerDamage: whether anything but a layer's own picture
// changed, and the layers whose pictures changed.
bool wholeDamage = true;
std::vector<std::weak_ptr<const Layer>>& damagedLayers() {
    static std::vector<std::weak_ptr<const Layer>> v;
    return v;
}
std::atomic<int> runningAnimations{0};
// The running animations that are not ambient.
std::atomic<int> movingAnimations{0};
thread_local bool defaultDrawingRan = false;
std::vector<std::weak_ptr<Layer>>& dirtyLayers() {
    static std::vector<std::weak_ptr<Layer>> v;
    // Layers a case left waiting for display are not drawn by the next case.
    static const bool registered =
        (foundation::registerResetter("ui.dirtyLayers", foundation::ResetPhase::SharedObject, [] { v.clear(); }), true);
    (void)registered;
    return v;
}
double now() { return foundation::clock().monotonic(); }
}  // namespace

int activeAnimationCount() { return runningAnimations.load(); }
int movingAnimationCount() { return movingAnimations.load(); }

namespace {
void countStart(const Animation& a) {
    ++runningAnimations;
    if (!a.ambient) ++movingAnimations;
}
void countEnd(const Animation& a) {
    --runningAnimations;
    if (!a.ambient) --movingAnimations;
}
}  // namespace
bool takeLayerTreeChanged() { return treeChanged.exchange(false); }
void markDefaultDrawing() { defaultDrawingRan = true; }

Rect LayerState::frame() const {
    Rect local{-anchorPoint.x * bounds.width(), -anchorPoint.y * bounds.height(), bounds.width(), bounds.height()};
    Rect r = transform.affine().apply(local);
    return r.offsetBy(position.x, position.y);
}

Transform3D LayerState::toSuperlayer() const {
    // bounds space -> anchor-relative -> transform -> position
    Transform3D t = Transform3D::makeTranslation(-bounds.x() - anchorPoint.x * bounds.width(),
                                                 -bounds.y() - anchorPoint.y * bounds.height(), 0);
    return t.concat(transform).concat(Transform3D::makeTranslation(position.x, position.y, 0));
}

Layer::Layer() { contentsScale_ = 1; }

static void stopLater(const std::shared_ptr<Animation>& anim);

Layer::~Layer() {
    // Animations of a layer that goes away end unfinished, so whoever waits
    // for their end (a completion handler) still hears of it.
    for (auto& a : animations_)
        if (!a.ended) {
            countEnd(*a.animation);
            stopLater(a.animation);
        }
    for (auto& s : sublayers_) s->superlayer_ = nullptr;
    if (mask_) mask_->superlayer_ = nullptr;
}

void Layer::changed() {
    treeChanged = true;
    wholeDamage = true;
}

void Layer::contentsChanged() {
    treeChanged = true;
    if (wholeDamage) return;
    auto self = weak_from_this();
    if (self.expired()) {
        wholeDamage = true;
        return;
    }
    damagedLayers().push_back(std::move(self));
}

LayerDamage takeLayerDamage() {
    LayerDamage d;
    d.whole = wholeDamage;
    if (!d.whole)
        for (auto& w : damagedLayers()) {
            auto l = w.lock();
            if (!l) continue;
            const LayerState& s = l->modelState();
            // Antialiased edges, and a shadow around the picture.
            double margin = 1;
            if (s.shadowOpacity > 0)
                margin +=
                    2 * s.shadowRadius + std::max(std::abs(s.shadowOffset.width), std::abs(s.shadowOffset.height));
            const Transform3D t = l->transformToRoot();
            const Rect b = s.bounds;
            const Point c[4] = {t.project({b.minX(), b.minY()}), t.project({b.maxX(), b.minY()}),
                                t.project({b.minX(), b.maxY()}), t.project({b.maxX(), b.maxY()})};
            double x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
            for (const Point& p : c) {
                x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
                y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
            }
            if (!std::isfinite(x0 + x1 + y0 + y1)) {
                d.whole = true;
                break;
            }
            d.places.push_back({x0 - margin, y0 - margin, x1 - x0 + 2 * margin, y1 - y0 + 2 * margin});
            d.layers.push_back(std::move(l));
        }
    if (d.whole) {
        d.places.clear();
        d.layers.clear();
    }
    wholeDamage = false;
    damagedLayers().clear();
    return d;
}

void Layer::propertyWillChange(const std::string& key, const AnimatableValue& oldModel) {
    std::shared_ptr<Animation> action;
    if (delegate_) {
        action = delegate_->actionForLayer(*this, key, oldModel);
    } else if (superlayer_ && !Transaction::disableActions()) {
        auto basic = BasicAnimation::create(key);
        basic->fromValue = valueForKeyPath(presentationState(), key);
        basic->duration = Transaction::animationDuration();
        basic->timingFunction = Transaction::animationTimingFunction();
        if (basic->duration > 0) action = basic;
    }
    if (action) addAnimation(action, key);
}

#define UI_LAYER_SETTER(member, key, value)     \
    do {                                        \
        if (model_.member == (value)) return;   \
        propertyWillChange(key, model_.member); \
        model_.member = (value);                \
        changed();                              \
    } while (0)

void Layer::setBounds(const Rect& r) {
    bool resized = r.size != model_.bounds.size;
    UI_LAYER_SETTER(bounds, "bounds", r);
    if (resized && drawsDirectly()) setNeedsDisplay();
}
void Layer::setPosition(Point p) { UI_LAYER_SETTER(position, "position", p); }
void Layer::setAnchorPoint(Point p) { UI_LAYER_SETTER(anchorPoint, "anchorPoint", p); }
void Layer::setTransform(const Transform3D& t) { UI_LAYER_SETTER(transform, "transform", t); }
void Layer::setOpacity(double o) { UI_LAYER_SETTER(opacity, "opacity", o); }
void Layer::setBackgroundColor(const Color& c) { UI_LAYER_SETTER(backgroundColor, "backgroundColor", c); }
void Layer::setCornerRadius(double r) { UI_LAYER_SETTER(cornerRadius, "cornerRadius", r); }
void Layer::setBorderWidth(double w) { UI_LAYER_SETTER(borderWidth, "borderWidth", w); }
void Layer::setBorderColor(const Color& c) { UI_LAYER_SETTER(borderColor, "borderColor", c); }
void Layer::setShadowColor(const Color& c) { UI_LAYER_SETTER(shadowColor, "shadowColor", c); }
void Layer::setShadowOpacity(double o) { UI_LAYER_SETTER(shadowOpacity, "shadowOpacity", o); }
void Layer::setShadowOffset(Size s) { UI_LAYER_SETTER(shadowOffset, "shadowOffset", s); }
void Layer::setShadowRadius(double r) { UI_LAYER_SETTER(shadowRadius, "shadowRadius", r); }

#undef UI_LAYER_SETTER

void Layer::setHidden(bool h) {
    if (hidden_ == h) return;
    hidden_ = h;
    changed();
}

void Layer::setFrame(const Rect& r0) {
    Rect r = r0.standardized();
    // The frame sets the size of the bounds and the position; with a
    // transform the size is taken as given (the frame of a transformed
    // layer is its bounding box, which cannot be set exactly).
    setBounds({model_.bounds.origin, r.size});
    setPosition({r.x() + model_.anchorPoint.x * r.width(), r.y() + model_.anchorPoint.y * r.height()});
}

void Layer::setMask(std::shared_ptr<Layer> mask) {
    if (mask_) mask_->superlayer_ = nullptr;
    mask_ = std::move(mask);
    if (mask_) {
        mask_->removeFromSuperlayer();
        mask_->superlayer_ = this;
    }
    changed();
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) { insertSublayer(layer, sublayers_.size()); }

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, size_t index) {
    if (!layer || layer.get() == this) return;
    auto keep = layer;
    if (layer->superlayer_ == this) {
        auto it = std::find(sublayers_.begin(), sublayers_.end(), layer);
        size_t old = size_t(it - sublayers_.begin());
        sublayers_.erase(it);
        if (index > old) --index;
    } else {
        layer->removeFromSuperlayer();
    }
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + long(index), keep);
    keep->superlayer_ = this;
    changed();
}

// Puts the layer at the index, counted among the sublayers as they stand
// before it moves: one of this layer's own sublayers moves within it.
void Layer::placeSublayerAt(const std::shared_ptr<Layer>& layer, size_t idx) {
    if (layer->superlayer_ == this) {
        auto it = std::find(sublayers_.begin(), sublayers_.end(), layer);
        if (size_t(it - sublayers_.begin()) < idx) --idx;
        auto keep = layer;
        sublayers_.erase(it);
        sublayers_.insert(sublayers_.begin() + long(std::min(idx, sublayers_.size())), keep);
        changed();
        return;
    }
    insertSublayer(layer, idx);
}

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
    for (size_t i = 0; i < sublayers_.size(); ++i)
        if (sublayers_[i].get() == sibling) {
            placeSublayerAt(layer, i + 1);
            return;
        }
    addSublayer(layer);
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
    for (size_t i = 0; i < sublayers_.size(); ++i)
        if (sublayers_[i].get() == sibling) {
            placeSublayerAt(layer, i);
            return;
        }
    insertSublayer(layer, 0);
}

void Layer::removeFromSuperlayer() {
    Layer* parent = superlayer_;
    if (!parent) return;
    if (parent->mask_.get() == this) {
        auto keep = parent->mask_;
        parent->mask_.reset();
        superlayer_ = nullptr;
        parent->changed();
        return;
    }
    auto& subs = parent->sublayers_;
    auto it = std::find_if(subs.begin(), subs.end(), [this](const auto& l) { return l.get() == this; });
    if (it != subs.end()) {
        auto keep = *it;  // keeps this alive until we return
        subs.erase(it);
        superlayer_ = nullptr;
        parent->changed();
        return;
    }
    superlayer_ = nullptr;
}

void Layer::setNeedsDisplay() {
    needsDisplay_ = true;
    // A layer that drew nothing before now has a picture that its earlier
    // place may not show.
    if (drawsContent_)
        contentsChanged();
    else
        changed();
    drawsContent_ = true;
    auto self = weak_from_this();
    if (!self.expired()) dirtyLayers().push_back(self);
    scheduleDisplayPass();
}

bool Layer::displayIfNeeded() {
    if (!needsDisplay_) return false;
    display();
    return true;
}

void Layer::display() {
    needsDisplay_ = false;
    if (drawsDirectly()) {
        ++displayCount_;
        return;
    }
    if (delegate_) delegate_->layerWillDisplay(*this);
    Rect b = model_.bounds;
    double scale = contentsScale_;
    int w = clampToInt(std::ceil(b.width() * scale)), h = clampToInt(std::ceil(b.height() * scale));
    ++displayCount_;
    if (w <= 0 || h <= 0) {
        backing_.reset();
        return;
    }
    auto ctx = GraphicsContext::createBitmap(w, h);
    if (!ctx) return;
    cairo_scale(ctx->cairo(), scale, scale);
    cairo_translate(ctx->cairo(), -b.x(), -b.y());
    GraphicsContext drawing(ctx->cairo(), scale);
    bool saved = defaultDrawingRan;
    defaultDrawingRan = false;
    pushContext(&drawing);
    if (delegate_)
        delegate_->drawLayer(*this, drawing);
    else
        drawInContext(drawing);
    popContext();
    bool nothing = defaultDrawingRan;
    defaultDrawingRan = saved;
    if (nothing) {
        drawsContent_ = false;
        backing_.reset();
        return;
    }
    backing_ = ctx->makeImage(scale);
    contentsChanged();
}

void Layer::drawInContext(GraphicsContext&) { markDefaultDrawing(); }

void Layer::displayDirtyLayers() {
    auto pending = std::move(dirtyLayers());
    dirtyLayers().clear();
    for (auto& w : pending)
        if (auto l = w.lock()) l->displayIfNeeded();
}

// ---------------------------------------------------------------- animations

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key) {
    if (!animation) return;
    auto copy = animation->clone();
    double t = now();
    if (copy->beginTime == 0) copy->beginTime = t;
    if (!key.empty()) removeAnimationForKey(key);
    Attached a{key, copy, nullptr, {}};
    if (std::dynamic_pointer_cast<Transition>(copy)) {
        a.transitionFrom = renderLayerToImage(*this, Screen::main().scale(), t);
        a.transitionBounds = model_.bounds;
    }
    animations_.push_back(a);
    countStart(*copy);
    changed();
    if (copy->didStart) {
        auto cb = copy->didStart;
        foundation::postToMain(cb);
    }
    scheduleEnd(key, copy);
}

void Layer::scheduleEnd(const std::string& key, const std::shared_ptr<Animation>& anim) {
    double end = anim->beginTime + anim->effectiveDuration();
    std::weak_ptr<Layer> weak = weak_from_this();
    std::weak_ptr<Animation> weakAnim = anim;
    auto fire = [weak, weakAnim, key] {
        auto self = weak.lock();
        auto a = weakAnim.lock();
        if (self && a) self->finishAnimation(key, a.get(), true);
    };
    foundation::RunLoop::main().performAfter(std::max(0.0, end - now()), fire);
}

void Layer::finishAnimation(const std::string&, const Animation* which, bool finished) {
    auto it = std::find_if(animations_.begin(), animations_.end(),
                           [which](const Attached& a) { return a.animation.get() == which; });
    if (it == animations_.end() || it->ended) return;
    it->ended = true;
    countEnd(*it->animation);
    auto anim = it->animation;
    if (anim->removedOnCompletion || !finished) animations_.erase(it);
    changed();
    if (anim->didStop) anim->didStop(finished);
}

static void stopLater(const std::shared_ptr<Animation>& anim) {
    if (!anim->didStop) return;
    auto cb = anim->didStop;
    foundation::postToMain([cb] { cb(false); });
}

std::shared_ptr<Animation> Layer::animationForKey(const std::string& key) const {
    for (auto& a : animations_)
        if (a.key == key && !key.empty()) return a.animation;
    return nullptr;
}

void Layer::removeAnimationForKey(const std::string& key) {
    auto it = std::find_if(animations_.begin(), animations_.end(), [&](const Attached& a) { return a.key == key; });
    if (it == animations_.end()) return;
    Attached gone = *it;
    animations_.erase(it);
    changed();
    if (!gone.ended) {
        countEnd(*gone.animation);
        stopLater(gone.animation);
    }
}

void Layer::removeAllAnimations() {
    auto all = std::move(animations_);
    animations_.clear();
    changed();
    for (auto& a : all)
        if (!a.ended) {
            countEnd(*a.animation);
            stopLater(a.animation);
        }
}

bool Layer::hasRunningAnimations() const {
    return std::any_of(animations_.begin(), animations_.end(), [](const Attached& a) { return !a.ended; });
}

bool Layer::animatesVisibly() const {
    if (hidden_) return false;
    if (hasRunningAnimations() || (mask_ && mask_->animatesVisibly())) return true;
    return std::any_of(sublayers_.begin(), sublayers_.end(), [](const auto& l) { return l->animatesVisibly(); });
}

namespace {
// The corners of r in the root's space through t, the layer's own placement
// followed by its superlayers'.
std::array<Point, 4> cornersThrough(const Rect& r, const Transform3D& t) {
    return {t.project({r.minX(), r.minY()}), t.project({r.maxX(), r.minY()}), t.project({r.minX(), r.maxY()}),
            t.project({r.maxX(), r.maxY()})};
}
bool sameLooks(const LayerState& a, const LayerState& b) {
    return a.backgroundColor == b.backgroundColor && a.cornerRadius == b.cornerRadius &&
           a.borderWidth == b.borderWidth && a.borderColor == b.borderColor && a.shadowColor == b.shadowColor &&
           a.shadowOpacity == b.shadowOpacity && a.shadowOffset == b.shadowOffset && a.shadowRadius == b.shadowRadius;
}
}  // namespace

double Layer::visibleChangeBetween(double t0, double t1, double scale) const {
    if (hidden_) return 0;
    constexpr double kLevels = 255;
    double change = 0;
    if (hasRunningAnimations()) {
        for (const auto& a : animations_)
            if (!a.ended && !a.animation->ambient) return std::numeric_limits<double>::infinity();
        const LayerState s0 = presentationState(t0), s1 = presentationState(t1);
        if (!sameLooks(s0, s1)) return std::numeric_limits<double>::infinity();
        change = std::abs(s1.opacity - s0.opacity) * kLevels;
        const auto f0 = transitionAt(t0), f1 = transitionAt(t1);
        if (f0.has_value() != f1.has_value()) return std::numeric_limits<double>::infinity();
        if (f0) change = std::max(change, std::abs(f1->progress - f0->progress) * kLevels);
        // What the layer draws: its bounds and its sublayers (model frames).
        auto extent = [&](const LayerState& s) {
            Rect r = s.bounds;
            for (const auto& sub : sublayers_) r = r.unionWith(sub->modelState().frame());
            return r;
        };
        const Transform3D up = superlayer_ ? superlayer_->transformToRoot() : Transform3D{};
        const auto c0 = cornersThrough(extent(s0), s0.toSuperlayer().concat(up));
        const auto c1 = cornersThrough(extent(s1), s1.toSuperlayer().concat(up));
        for (size_t i = 0; i < c0.size(); ++i)
            change = std::max(change, std::hypot(c1[i].x - c0[i].x, c1[i].y - c0[i].y) * scale);
    }
    if (mask_) change = std::max(change, mask_->visibleChangeBetween(t0, t1, scale));
    for (const auto& sub : sublayers_) {
        change = std::max(change, sub->visibleChangeBetween(t0, t1, scale));
        if (std::isinf(change)) break;
    }
    return change;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (auto& a : animations_)
        if (!a.key.empty()) keys.push_back(a.key);
    return keys;
}

LayerState Layer::presentationState() const { return presentationState(now()); }

LayerState Layer::presentationState(double t) const {
    LayerState s = model_;
    for (auto& a : animations_) a.animation->applyAt(s, model_, t);
    return s;
}

std::optional<Layer::TransitionFrame> Layer::transitionAt(double t) const {
    std::optional<TransitionFrame> found;
    for (auto& a : animations_) {
        if (!a.transitionFrom) continue;
        double d = a.animation->effectiveDuration();
        double local = t - a.animation->beginTime;
        if (local < 0) {
            found = TransitionFrame{a.transitionFrom, a.transitionBounds, 0};
        } else if (local < d) {
            found =
                TransitionFrame{a.transitionFrom, a.transitionBounds, a.animation->timingFunction.evaluate(local / d)};
        }
    }
    return found;
}

Transform3D Layer::transformToRoot() const {
    Transform3D t;
    for (const Layer* l = this; l && l->superlayer_; l = l->superlayer_) t = t.concat(l->model_.toSuperlayer());
    return t;
}

Point Layer::convertPoint(Point p, const Layer* to) const {
    Point root = transformToRoot().affine().apply(p);
    if (!to) return root;
    return to->transformToRoot().affine().inverted().apply(root);
}

void Layer::renderInContext(GraphicsContext& ctx) { renderLayerBody(ctx.cairo(), *this, now(), ctx.baseScale()); }

// ---------------------------------------------------------------- gradient layer

void GradientLayer::drawInContext(GraphicsContext& ctx) {
    if (colors_.empty()) return;
    Rect b = bounds();
    Gradient g = Gradient::withColors(colors_, locations_);
    ctx.saveGState();
    ctx.clipToRect(b);
    ctx.drawLinearGradient(g, {b.x() + start_.x * b.width(), b.y() + start_.y * b.height()},
                           {b.x() + end_.x * b.width(), b.y() + end_.y * b.height()},
                           kGradientDrawsBeforeStartLocation | kGradientDrawsAfterEndLocation);
    ctx.restoreGState();
}

}  // namespace ui
