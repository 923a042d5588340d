#include "platform/ui/Render.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/WholeNumber.h"

namespace ui {

namespace {

// Places the layer: position, transform about the anchor point, bounds origin.
void applyPlacement(cairo_t* cr, const LayerState& s) {
    double w = s.bounds.width(), h = s.bounds.height();
    cairo_translate(cr, s.position.x, s.position.y);
    AffineTransform a = s.transform.affine();
    if (!a.isIdentity()) {
        if (a.determinant() == 0) {
            // A flat layer draws nothing; keep cairo's matrix invertible.
            cairo_scale(cr, 1e-9, 1e-9);
        } else {
            cairo_matrix_t m;
            cairo_matrix_init(&m, a.a, a.b, a.c, a.d, a.tx, a.ty);
            cairo_transform(cr, &m);
        }
    }
    cairo_translate(cr, -s.anchorPoint.x * w - s.bounds.x(), -s.anchorPoint.y * h - s.bounds.y());
}

Rect gravityRect(const Rect& b, Size img, ContentsGravity g) {
    double w = img.width, h = img.height;
    switch (g) {
        case ContentsGravity::Resize:
            return b;
        case ContentsGravity::ResizeAspect:
        case ContentsGravity::ResizeAspectFill: {
            if (w <= 0 || h <= 0) return b;
            double sx = b.width() / w, sy = b.height() / h;
            double s = g == ContentsGravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
            return {b.midX() - w * s / 2, b.midY() - h * s / 2, w * s, h * s};
        }
        case ContentsGravity::Center:
            return {b.midX() - w / 2, b.midY() - h / 2, w, h};
        case ContentsGravity::Top:
            return {b.midX() - w / 2, b.minY(), w, h};
        case ContentsGravity::Bottom:
            return {b.midX() - w / 2, b.maxY() - h, w, h};
        case ContentsGravity::Left:
            return {b.minX(), b.midY() - h / 2, w, h};
        case ContentsGravity::Right:
            return {b.maxX() - w, b.midY() - h / 2, w, h};
    }
    return b;
}

// Whether contents kept as filtered pixels are drawn as they were when
// kept: the same contents at the same place and scale, onto a target of the
// same size, under the same clip.
bool drawnAsKept(const Layer::ScaledContents& kept, const Layer::ScaledContents& key,
                 const std::vector<double>& clipBoxes) {
    // Every box of the clip (x, y, width, height in fours) inside one of the
    // clip the pixels were kept under.
    auto keptCovers = [&] {
        for (size_t i = 0; i < clipBoxes.size(); i += 4) {
            bool inside = false;
            for (size_t k = 0; k + 3 < kept.clip.size() && !inside; k += 4)
                inside = clipBoxes[i] >= kept.clip[k] - 1e-9 && clipBoxes[i + 1] >= kept.clip[k + 1] - 1e-9 &&
                         clipBoxes[i] + clipBoxes[i + 2] <= kept.clip[k] + kept.clip[k + 2] + 1e-9 &&
                         clipBoxes[i + 1] + clipBoxes[i + 3] <= kept.clip[k + 1] + kept.clip[k + 3] + 1e-9;
            if (!inside) return false;
        }
        return true;
    };
    return kept.generation == key.generation && kept.xx == key.xx && kept.yy == key.yy && kept.x0 == key.x0 &&
           kept.y0 == key.y0 && kept.left == key.left && kept.top == key.top && kept.width == key.width &&
           kept.height == key.height && kept.targetWidth == key.targetWidth && kept.targetHeight == key.targetHeight &&
           (kept.clip == clipBoxes || (kept.pixels && keptCovers()));
}

// The contents' pixels as filtering draws them at `rect` under the matrix m,
// the clip and the target's device offset (ox, oy): drawn onto a scratch
// surface of the target's size, then the pw x ph pixels at the device's
// (x, y) copied out. nullptr when no image can be made.
ImageRef filteredPixels(const Image& img, const Rect& rect, const cairo_matrix_t& m, const cairo_rectangle_list_t& clip,
                        const Layer::ScaledContents& key, double ox, double oy, int pw, int ph) {
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, key.targetWidth, key.targetHeight);
    cairo_surface_set_device_offset(scratch, ox, oy);
    cairo_t* k = cairo_create(scratch);
    cairo_set_matrix(k, &m);
    cairo_new_path(k);
    for (int i = 0; i < clip.num_rectangles; ++i) {
        const cairo_rectangle_t& c = clip.rectangles[i];
        cairo_rectangle(k, c.x, c.y, c.width, c.height);
    }
    cairo_clip(k);
    img.draw(k, rect);
    cairo_destroy(k);
    cairo_surface_flush(scratch);
    cairo_surface_set_device_offset(scratch, 0, 0);
    ImageRef pixels = Image::create(pw, ph, 1);
    if (pixels) {
        cairo_t* copy = cairo_create(pixels->surface());
        cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(copy, scratch, -key.left, -key.top);
        cairo_paint(copy);
        cairo_destroy(copy);
        cairo_surface_flush(pixels->surface());
    }
    cairo_surface_destroy(scratch);
    return pixels;
}

// Contents drawn at another size than their pixels are filtered to the
// device's pixels, the costliest part of a picture. Contents that stay the
// same, drawn at the same place and scale onto whole device pixels, are
// filtered once: from their second picture on, the pixels the filtering gave
// are kept and copied. They are filtered on a scratch surface of the target's
// own size, offset and clip, so that every pixel is sampled exactly as it is
// when drawn straight onto the target, and serve later pictures under that
// clip or one inside it (a window drawn again only where it changed).
// Contents that move or change every picture, or sit under a clip that is
// no set of rectangles, are drawn as before and nothing is kept for them.
void drawContents(cairo_t* cr, Layer& layer, const Rect& rect) {
    const Image& img = *layer.contents();
    Layer::ScaledContents& kept = layer.scaledContents();
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const Rect r = rect.standardized();
    const double x = m.xx * r.x() + m.x0, y = m.yy * r.y() + m.y0, w = m.xx * r.width(), h = m.yy * r.height();
    auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-6; };
    cairo_surface_t* target = cairo_get_group_target(cr);
    const bool keepable = (w != img.pixelWidth() || h != img.pixelHeight()) && m.xy == 0 && m.yx == 0 && m.xx > 0 &&
                          m.yy > 0 && whole(x) && whole(y) && whole(w) && whole(h) && w >= 1 && h >= 1 &&
                          cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE;
    cairo_rectangle_list_t* clip = keepable ? cairo_copy_clip_rectangle_list(cr) : nullptr;
    if (!clip || clip->status != CAIRO_STATUS_SUCCESS) {
        if (clip) cairo_rectangle_list_destroy(clip);
        if (kept.generation || kept.pixels) kept = {};
        img.draw(cr, rect);
        return;
    }
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    const Layer::ScaledContents key{layer.contentsGeneration(),
                                    m.xx,
                                    m.yy,
                                    m.x0,
                                    m.y0,
                                    x + ox,
                                    y + oy,
                                    w,
                                    h,
                                    cairo_image_surface_get_width(target),
                                    cairo_image_surface_get_height(target),
                                    nullptr,
                                    {}};
    std::vector<double> clipBoxes;
    for (int i = 0; i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& c = clip->rectangles[i];
        clipBoxes.insert(clipBoxes.end(), {c.x, c.y, c.width, c.height});
    }
    if (!drawnAsKept(kept, key, clipBoxes)) {
        kept = key;
        kept.clip = std::move(clipBoxes);
        cairo_rectangle_list_destroy(clip);
        img.draw(cr, rect);
        return;
    }
    const int pw = clampToInt(std::round(w)), ph = clampToInt(std::round(h));
    if (!kept.pixels) kept.pixels = filteredPixels(img, rect, m, *clip, kept, ox, oy, pw, ph);
    cairo_rectangle_list_destroy(clip);
    if (!kept.pixels) {
        img.draw(cr, rect);
        return;
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, kept.pixels->surface(), x, y);
    cairo_rectangle(cr, x, y, pw, ph);
    cairo_fill(cr);
    cairo_restore(cr);
}

void drawBorder(cairo_t* cr, const LayerState& s) {
    if (s.borderWidth <= 0 || s.borderColor.isClear()) return;
    const double bw = s.borderWidth;
    cairo_new_path(cr);
    Path::roundedRect(s.bounds.insetBy(bw / 2, bw / 2), std::max(0.0, s.cornerRadius - bw / 2)).replay(cr);
    setCairoSource(cr, s.borderColor);
    cairo_set_line_width(cr, bw);
    cairo_stroke(cr);
}

// Where the layer draws its own picture, in its bounds space: its bounds,
// and its contents where their gravity puts them past the bounds.
Rect ownExtent(const Layer& layer, const LayerState& s) {
    if (!layer.contents() || layer.masksToBounds()) return s.bounds;
    return s.bounds.unionWith(gravityRect(s.bounds, layer.contents()->size(), layer.contentsGravity()));
}

// The box around a rectangle mapped by m.
Rect deviceBox(const cairo_matrix_t& m, const Rect& r) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (Point p :
         {Point{r.minX(), r.minY()}, Point{r.maxX(), r.minY()}, Point{r.minX(), r.maxY()}, Point{r.maxX(), r.maxY()}}) {
        cairo_matrix_transform_point(&m, &p.x, &p.y);
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// The matrix applyPlacement leaves on a context whose matrix was m.
cairo_matrix_t placed(const cairo_matrix_t& m, const LayerState& s) {
    cairo_matrix_t r = m;
    cairo_matrix_translate(&r, s.position.x, s.position.y);
    const AffineTransform a = s.transform.affine();
    if (!a.isIdentity()) {
        if (a.determinant() == 0) {
            cairo_matrix_scale(&r, 1e-9, 1e-9);
        } else {
            cairo_matrix_t t;
            cairo_matrix_init(&t, a.a, a.b, a.c, a.d, a.tx, a.ty);
            cairo_matrix_multiply(&r, &t, &r);
        }
    }
    cairo_matrix_translate(&r, -s.anchorPoint.x * s.bounds.width() - s.bounds.x(),
                           -s.anchorPoint.y * s.bounds.height() - s.bounds.y());
    return r;
}

// A picture drawn again only inside a place (device pixels) draws only what
// shows there:
// - It starts at the last layer, in drawing order, whose opaque background
//   fills the whole place: nothing drawn before it shows there. While
//   `covering`, a layer that is neither that layer nor one of its
//   superlayers is not drawn, and those superlayers draw only what comes
//   after it (their sublayers from it on and their borders).
// - A layer whose own picture (its bounds, and contents hanging over them)
//   lies outside the place draws nothing of its own, and nothing at all when
//   it clips its sublayers; under a shadow, whose copy of the picture lands
//   elsewhere, everything is drawn.
struct OverPass {
    Rect place;
    Layer* cover = nullptr;
    std::vector<Layer*> path;  // the cover's superlayers from the root, then the cover
    bool covering = false;
    int shadowed = 0;
    bool onPath(const Layer* l) const { return std::find(path.begin(), path.end(), l) != path.end(); }
    // Whether nothing drawn inside `bounds` under cr's matrix reaches the place.
    bool misses(cairo_t* cr, const Rect& bounds) const {
        if (shadowed > 0) return false;
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        // A pixel past the edge for the antialiasing.
        return !deviceBox(m, bounds).insetBy(-1, -1).intersects(place);
    }
};
thread_local OverPass* overPass = nullptr;

// What a layer's own drawing renders (a picture of another layer) is a
// pass of its own, drawn whole.
struct OwnPass {
    OverPass* outer = overPass;
    OwnPass() { overPass = nullptr; }
    ~OwnPass() { overPass = outer; }
    OwnPass(const OwnPass&) = delete;
    OwnPass& operator=(const OwnPass&) = delete;
};

// The layer's values at the time: its model's own when nothing animates it.
const LayerState& stateAt(const Layer& layer, double time, LayerState& animated) {
    if (!layer.hasAnimations()) return layer.modelState();
    animated = layer.presentationState(time);
    return animated;
}

// Whether the layer's values give it a shadow that shows.
bool castsShadow(const LayerState& s) { return s.shadowOpacity > 0 && !s.shadowColor.isClear(); }

// Every number that places or draws the layer is a finite one. A value that
// is no number (or no end) would put the whole picture's cairo context in
// its error state, and nothing after the layer would be drawn.
bool allFinite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}
bool placedAndDrawnByNumbers(const LayerState& s) {
    const Transform3D& t = s.transform;
    return allFinite({s.bounds.x(), s.bounds.y(), s.bounds.width(), s.bounds.height(), s.position.x, s.position.y,
                      s.anchorPoint.x, s.anchorPoint.y, s.opacity}) &&
           allFinite({s.cornerRadius, s.borderWidth, s.shadowOpacity, s.shadowOffset.width, s.shadowOffset.height,
                      s.shadowRadius}) &&
           allFinite({t.m11, t.m12, t.m13, t.m14, t.m21, t.m22, t.m23, t.m24}) &&
           allFinite({t.m31, t.m32, t.m33, t.m34, t.m41, t.m42, t.m43, t.m44});
}

bool drawnInAGroup(const Layer& layer, const LayerState& s, double time) {
    return s.opacity < 1 || layer.mask() || castsShadow(s) || layer.transitionAt(time);
}

bool covers(const Rect& r, const Rect& place) {
    constexpr double e = 1e-9;
    return r.minX() <= place.minX() + e && r.minY() <= place.minY() + e && r.maxX() >= place.maxX() - e &&
           r.maxY() >= place.maxY() - e;
}

// The sublayers in drawing order.
std::vector<Layer*> sublayersByDepth(const Layer& layer) {
    std::vector<Layer*> subs;
    for (auto& l : layer.sublayers()) subs.push_back(l.get());
    std::stable_sort(subs.begin(), subs.end(), [](Layer* a, Layer* c) { return a->zPosition() < c->zPosition(); });
    return subs;
}

// Walks the layers in drawing order and keeps the last one that covers
// `place` (device pixels) with an opaque, square-cornered background, seen
// whole: no superlayer between it and the root draws in a group (opacity,
// mask, shadow, transition), turns, slants or clips it with round corners.
void findCover(Layer& layer, const LayerState& s, const cairo_matrix_t& m, Rect clip, const Rect& place, double time,
               std::vector<Layer*>& path, OverPass& found) {
    if (drawnInAGroup(layer, s, time)) return;
    path.push_back(&layer);
    const Rect r = deviceBox(m, s.bounds);
    if (s.backgroundColor.clampedAlpha() >= 1 && !s.backgroundColor.pattern() && s.cornerRadius <= 0 &&
        covers(r, place) && covers(clip, place)) {
        found.cover = &layer;
        found.path = path;
    }
    bool descend = true;
    if (layer.masksToBounds()) {
        descend = s.cornerRadius <= 0;
        clip = clip.intersection(r);
    }
    if (descend && covers(clip, place)) {
        LayerState animated;
        for (Layer* sub : sublayersByDepth(layer)) {
            if (sub->isHidden()) continue;
            const LayerState& ss = stateAt(*sub, time, animated);
            if (ss.opacity <= 0 || !ss.transform.isAffine()) continue;
            const AffineTransform a = ss.transform.affine();
            if (a.b != 0 || a.c != 0 || a.a == 0 || a.d == 0) continue;
            findCover(*sub, ss, placed(m, ss), clip, place, time, path, found);
        }
    }
    path.pop_back();
}

// The layer's contents or its drawing, over its background.
void drawOwnPicture(cairo_t* cr, Layer& layer, const Rect& b, double scale) {
    if (layer.contents()) {
        drawContents(cr, layer, gravityRect(b, layer.contents()->size(), layer.contentsGravity()));
    } else if (layer.drawsDirectly()) {
        OwnPass pass;
        layer.displayIfNeeded();
        GraphicsContext ctx(cr, scale);
        layer.drawInContext(ctx);
    } else if (layer.drawsContent()) {
        OwnPass pass;
        // A backing made at another scale, or none yet, is drawn again.
        bool stale =
            layer.contentsScale() != scale || (!layer.backingStore() && !b.isEmpty() && layer.displayCount() == 0);
        if (stale) {
            layer.setContentsScale(scale);
            layer.setNeedsDisplay();
        }
        layer.displayIfNeeded();
        if (layer.backingStore()) layer.backingStore()->draw(cr, b);
    }
}

void renderBody(cairo_t* cr, Layer& layer, const LayerState& s, double time, double scale) {
    // A superlayer of the layer that covers the place draws nothing of its
    // own before that layer; a layer away from the place nothing of its own.
    const bool hidden = overPass && overPass->covering && &layer != overPass->cover;
    if (overPass && &layer == overPass->cover) overPass->covering = false;
    const bool away = !hidden && overPass && overPass->misses(cr, ownExtent(layer, s));
    if (away && layer.masksToBounds()) return;
    const bool own = !hidden && !away;
    Rect b = s.bounds;
    Path shape = Path::roundedRect(b, s.cornerRadius);
    if (own && !s.backgroundColor.isClear()) {
        cairo_new_path(cr);
        shape.replay(cr);
        setCairoSource(cr, s.backgroundColor);
        cairo_fill(cr);
    }
    cairo_save(cr);
    if (layer.masksToBounds()) {
        cairo_new_path(cr);
        shape.replay(cr);
        cairo_clip(cr);
    }
    if (own) drawOwnPicture(cr, layer, b, scale);
    for (Layer* sub : sublayersByDepth(layer)) renderLayer(cr, *sub, time, scale);
    cairo_restore(cr);
    if (!away) drawBorder(cr, s);
}

// A shadow over the picture: where it can fall (device pixels), how far its
// layer's picture is moved to make it, and how far its blur reaches.
struct ShadowCast {
    Rect falls;
    double dx, dy, reach;
};

Rect unite(const Rect& a, const Rect& b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    return a.unionWith(b);
}

// Where the layer and its sublayers draw (device pixels; m maps the layer's
// bounds space to them), noting every shadow on the way.
Rect castShadows(const cairo_matrix_t& m, const Layer& layer, const LayerState& s, double time, double scale,
                 const Rect& all, std::vector<ShadowCast>& casts) {
    Rect box = deviceBox(m, ownExtent(layer, s)), held;
    LayerState animated;
    for (auto& sub : layer.sublayers()) {
        if (sub->isHidden()) continue;
        const LayerState& ss = stateAt(*sub, time, animated);
        if (ss.opacity <= 0) continue;
        if (!ss.transform.isAffine()) {
            held = all;  // projected: anywhere
            continue;
        }
        held = unite(held, castShadows(placed(m, ss), *sub, ss, time, scale, all, casts));
    }
    if (layer.masksToBounds()) held = held.intersection(box);
    box = unite(box, held);
    if (castsShadow(s)) {
        if (layer.shadowPath()) box = unite(box, deviceBox(m, layer.shadowPath()->boundingBox()));
        // The blur (three box passes) reaches about one and a half radii
        // past the picture, and three pixels at least: twice that is taken.
        const double dx = s.shadowOffset.width * scale, dy = s.shadowOffset.height * scale;
        const double reach = 3 * std::max(0.0, s.shadowRadius) * scale + 2;
        const Rect falls = box.offsetBy(dx, dy).insetBy(-reach, -reach);
        casts.push_back({falls, dx, dy, reach});
        box = unite(box, falls);
    }
    return box;
}

// A group is made as large as the clip: cut to where the layer, its
// sublayers and their shadows can draw (and, for the layer's own shadow,
// the picture the shadow is made from), in whole device pixels and one
// more round them for the antialiasing, a small faded or shadowed view
// composes, scans and blurs its own pixels and not the whole window's.
// Nothing outside that place is changed by drawing over it: only while the
// context draws over what is there, and not for a transition, whose old
// picture is drawn as it was taken.
void clipToGroupExtent(cairo_t* cr, Layer& layer, const LayerState& s, double time, double scale) {
    if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) return;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double x0, y0, x1, y1;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    cairo_restore(cr);
    const Rect all{x0, y0, x1 - x0, y1 - y0};
    std::vector<ShadowCast> casts;
    Rect box = castShadows(m, layer, s, time, scale, all, casts);
    if (castsShadow(s) && !casts.empty()) {
        const ShadowCast& own = casts.back();
        box = unite(box, own.falls.offsetBy(-own.dx, -own.dy));
    }
    box = box.insetBy(-1, -1).intersection(all);
    if (!std::isfinite(box.minX()) || !std::isfinite(box.minY()) || !std::isfinite(box.maxX()) ||
        !std::isfinite(box.maxY()))
        return;
    const double bx0 = std::floor(box.minX()), by0 = std::floor(box.minY());
    const double bx1 = std::ceil(box.maxX()), by1 = std::ceil(box.maxY());
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, bx0, by0, std::max(0.0, bx1 - bx0), std::max(0.0, by1 - by0));
    cairo_restore(cr);
    cairo_clip(cr);
}

// The group's picture over its shadow, with the layer's opacity.
void paintWithShadow(cairo_t* cr, Layer& layer, const LayerState& s, cairo_pattern_t* content, double scale) {
    cairo_push_group(cr);
    Color c = s.shadowColor.withAlpha(s.shadowColor.clampedAlpha() * std::clamp(s.shadowOpacity, 0.0, 1.0));
    double dx = s.shadowOffset.width * scale, dy = s.shadowOffset.height * scale;
    if (layer.shadowPath()) {
        cairo_push_group(cr);
        cairo_new_path(cr);
        layer.shadowPath()->replay(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_fill(cr);
        cairo_pattern_t* shape = cairo_pop_group(cr);
        paintGroupShadow(cr, shape, dx, dy, s.shadowRadius * scale, c);
        cairo_pattern_destroy(shape);
    } else {
        paintGroupShadow(cr, content, dx, dy, s.shadowRadius * scale, c);
    }
    cairo_set_source(cr, content);
    cairo_paint(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, std::clamp(s.opacity, 0.0, 1.0));
}

void renderState(cairo_t* cr, Layer& layer, const LayerState& s, double time, double scale) {
    auto transition = layer.transitionAt(time);
    bool shadow = castsShadow(s);
    bool group = s.opacity < 1 || layer.mask() || shadow || transition;
    if (!group) {
        renderBody(cr, layer, s, time, scale);
        return;
    }
    // The shadow is a copy of the group's picture moved and blurred: what
    // lies outside the place can land in it.
    struct Shadowed {
        bool on;
        explicit Shadowed(bool shadow) : on(shadow && overPass) {
            if (on) ++overPass->shadowed;
        }
        ~Shadowed() {
            if (on) --overPass->shadowed;  // by hand: this scope's own end
        }
    } shadowed(shadow);
    // The caller restores the context after the layer: the clip ends there.
    if (!transition) clipToGroupExtent(cr, layer, s, time, scale);
    cairo_push_group(cr);
    if (transition) {
        if (transition->from && transition->progress < 1)
            transition->from->draw(cr, transition->fromBounds, 1 - transition->progress);
        if (transition->progress > 0) {
            // old x (1 - p) + new x p: a true dissolve.
            cairo_push_group(cr);
            renderBody(cr, layer, s, time, scale);
            cairo_pop_group_to_source(cr);
            cairo_save(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
            cairo_paint_with_alpha(cr, transition->progress);
            cairo_restore(cr);
        }
    } else {
        renderBody(cr, layer, s, time, scale);
    }
    cairo_pattern_t* content = cairo_pop_group(cr);

    if (layer.mask()) {
        cairo_push_group(cr);
        renderLayer(cr, *layer.mask(), time, scale);
        cairo_pattern_t* mask = cairo_pop_group(cr);
        cairo_push_group(cr);
        cairo_set_source(cr, content);
        cairo_mask(cr, mask);
        cairo_pattern_destroy(content);
        cairo_pattern_destroy(mask);
        content = cairo_pop_group(cr);
    }

    if (shadow) {
        paintWithShadow(cr, layer, s, content, scale);
    } else {
        // The picture alone: painted with its opacity straight away (a group
        // holding only it would hold the same pixels).
        cairo_set_source(cr, content);
        cairo_paint_with_alpha(cr, std::clamp(s.opacity, 0.0, 1.0));
    }
    cairo_pattern_destroy(content);
}

}  // namespace

// A layer with depth or perspective: its picture is cut into a grid of
// cells, and each cell is drawn with the affine map that sends three of its
// corners where the full projection sends them. The cells are added up in a
// group of their own: two cells that share an edge cover a pixel on it by
// parts that sum to the whole, where drawing one over the other would let
// what lies under show through along every edge, as a grid of dark lines.
static void renderProjected(cairo_t* cr, Layer& layer, const LayerState& s, double time, double scale) {
    Rect b = s.bounds;
    if (b.width() <= 0 || b.height() <= 0) return;
    // Drawn whole on a picture of its own, then projected.
    OwnPass own;
    int pw = std::max(1, clampToInt(std::ceil(b.width() * scale)));
    int ph = std::max(1, clampToInt(std::ceil(b.height() * scale)));
    cairo_surface_t* pic = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* pc = cairo_create(pic);
    cairo_scale(pc, scale, scale);
    cairo_translate(pc, -b.x(), -b.y());
    renderState(pc, layer, s, time, scale);
    cairo_destroy(pc);

    cairo_save(cr);
    cairo_translate(cr, s.position.x, s.position.y);
    const Transform3D& t = s.transform;
    double ax = s.anchorPoint.x * b.width(), ay = s.anchorPoint.y * b.height();
    const int grid = 16;
    double cw = b.width() / grid, ch = b.height() / grid;
    cairo_push_group(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
    for (int j = 0; j < grid; ++j)
        for (int i = 0; i < grid; ++i) {
            Point p0{i * cw - ax, j * ch - ay};
            Point q0 = t.project(p0), q1 = t.project({p0.x + cw, p0.y}), q2 = t.project({p0.x, p0.y + ch}),
                  q3 = t.project({p0.x + cw, p0.y + ch});
            cairo_matrix_t m;
            cairo_matrix_init(&m, (q1.x - q0.x) / cw, (q1.y - q0.y) / cw, (q2.x - q0.x) / ch, (q2.y - q0.y) / ch, q0.x,
                              q0.y);
            if (std::fabs(m.xx * m.yy - m.xy * m.yx) < 1e-12) continue;
            cairo_save(cr);
            cairo_new_path(cr);
            cairo_move_to(cr, q0.x, q0.y);
            cairo_line_to(cr, q1.x, q1.y);
            cairo_line_to(cr, q3.x, q3.y);
            cairo_line_to(cr, q2.x, q2.y);
            cairo_close_path(cr);
            cairo_clip(cr);
            cairo_transform(cr, &m);
            // The cell's own pixels, from a grid cell of the picture.
            cairo_scale(cr, 1.0 / scale, 1.0 / scale);
            cairo_set_source_surface(cr, pic, -i * cw * scale, -j * ch * scale);
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(pic);
}

void renderLayer(cairo_t* cr, Layer& layer, double time, double scale) {
    if (layer.isHidden()) return;
    // Drawn before the layer that covers the place, and not under it.
    if (overPass && overPass->covering && !overPass->onPath(&layer)) return;
    LayerState s = layer.presentationState(time);
    if (s.opacity <= 0) return;
    // Left out, with what it holds: nowhere to draw it.
    if (!placedAndDrawnByNumbers(s)) return;
    if (!s.transform.isAffine()) {
        renderProjected(cr, layer, s, time, scale);
        return;
    }
    cairo_save(cr);
    applyPlacement(cr, s);
    renderState(cr, layer, s, time, scale);
    cairo_restore(cr);
}

void renderLayerBody(cairo_t* cr, Layer& layer, double time, double scale) {
    LayerState s = layer.presentationState(time);
    cairo_save(cr);
    renderState(cr, layer, s, time, scale);
    cairo_restore(cr);
}

ImageRef renderLayerToImage(Layer& layer, double scale, double time) {
    if (scale <= 0) scale = 1;
    OwnPass own;
    Rect b = layer.presentationState(time).bounds;
    int w = std::max(1, clampToInt(std::ceil(b.width() * scale))),
        h = std::max(1, clampToInt(std::ceil(b.height() * scale)));
    auto img = Image::create(w, h, scale);
    if (!img) return nullptr;
    cairo_t* cr = cairo_create(img->surface());
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -b.x(), -b.y());
    renderLayerBody(cr, layer, time, scale);
    cairo_destroy(cr);
    cairo_surface_flush(img->surface());
    return img;
}

namespace {

// The place grown by where the shadows that fall on it come from: a shadow
// is its layer's picture moved and blurred, and that picture is drawn only
// inside what is drawn again.
Rect withShadowSources(Layer& layer, const Rect& place, const Rect& all, double scale, double time) {
    std::vector<ShadowCast> casts;
    {
        LayerState animated;
        const LayerState& root = stateAt(layer, time, animated);
        cairo_matrix_t m;
        cairo_matrix_init(&m, scale, 0, 0, scale, -root.bounds.x() * scale, -root.bounds.y() * scale);
        castShadows(m, layer, root, time, scale, all, casts);
    }
    Rect region = place;
    for (int round = 0; !casts.empty(); ++round) {
        if (round == 4) return all;  // shadows of shadows: the whole picture
        Rect grown = region;
        for (const ShadowCast& c : casts) {
            const Rect hit = region.intersection(c.falls);
            if (!hit.isEmpty()) grown = grown.unionWith(hit.offsetBy(-c.dx, -c.dy).insetBy(-c.reach, -c.reach));
        }
        grown = grown.intersection(all);
        // Whole pixels.
        const double x0 = std::floor(grown.minX()), y0 = std::floor(grown.minY());
        grown = Rect{x0, y0, std::ceil(grown.maxX()) - x0, std::ceil(grown.maxY()) - y0};
        if (region.containsRect(grown)) break;
        region = grown;
    }
    return region;
}

// Draws the place (device pixels of target) again, over what is there.
void drawOver(cairo_surface_t* target, Layer& layer, const Rect& place, double scale, double time) {
    const Rect b = layer.presentationState(time).bounds;
    cairo_t* cr = cairo_create(target);
    cairo_rectangle(cr, place.x(), place.y(), place.width(), place.height());
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -b.x(), -b.y());
    OverPass pass;
    pass.place = place;
    {
        std::vector<Layer*> path;
        const LayerState root = layer.presentationState(time);
        cairo_matrix_t m;
        cairo_matrix_init(&m, scale, 0, 0, scale, -b.x() * scale, -b.y() * scale);
        findCover(layer, root, m, place, place, time, path, pass);
    }
    pass.covering = pass.cover != nullptr;
    OverPass* outer = overPass;
    overPass = &pass;
    renderLayerBody(cr, layer, time, scale);
    overPass = outer;
    cairo_destroy(cr);
}

}  // namespace

void renderLayerOver(Image& picture, Layer& layer, const PixelRect& pixels, double scale, double time) {
    if (scale <= 0) scale = 1;
    if (pixels.width <= 0 || pixels.height <= 0) return;
    const Rect place{double(pixels.x), double(pixels.y), double(pixels.width), double(pixels.height)};
    const Rect all{0, 0, double(picture.pixelWidth()), double(picture.pixelHeight())};
    // Every shadow that falls on the place grown so comes from inside it:
    // drawn again whole, the grown place is what a new picture has there.
    drawOver(picture.surface(), layer, withShadowSources(layer, place, all, scale, time), scale, time);
    cairo_surface_flush(picture.surface());
}

ImageRef renderLayerToImage(Layer& layer, double scale) {
    return renderLayerToImage(layer, scale, foundation::clock().monotonic());
}

}  // namespace ui
