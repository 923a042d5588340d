#include <cairo.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "platform/foundation/Paths.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Path.h"
#include "platform/ui/Render.h"
#include "platform/ui/Text.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTest.h"
#include "tests/support/TestSupport.h"

using namespace ui;
using uitest::pixelNear;

namespace {

class Rendering : public uitest::UiFixture {};

std::shared_ptr<Image> solid(int w, int h, Rgba c) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = c.r, px[i + 1] = c.g, px[i + 2] = c.b, px[i + 3] = c.a;
    return Image::fromRgba(w, h, px.data());
}

// A white 120 x 120 root with a layer of the colour in the frame under it,
// whose hard-edged or blurred shadow falls at the offset.
struct ShadowScene {
    std::shared_ptr<Layer> root = Layer::create(), shadowed = Layer::create();
    ShadowScene(const Rect& frame, const Color& colour, Size offset, double radius) {
        root->setBounds({0, 0, 120, 120});
        root->setBackgroundColor(Color::whiteColor());
        shadowed->setFrame(frame);
        shadowed->setBackgroundColor(colour);
        shadowed->setShadowOpacity(1);
        shadowed->setShadowOffset(offset);
        shadowed->setShadowRadius(radius);
        root->addSublayer(shadowed);
    }
};

}  // namespace

TEST_F(Rendering, SmallTreeSnapshotAtBothScales) {
    auto window = Window::create({0, 0, 100, 80});
    window->setBackgroundColor(Color::white(1));
    auto panel = View::create({10, 10, 60, 40});
    panel->setBackgroundColor(Color::rgba(1, 0, 0));
    window->addSubview(panel);
    auto veil = View::create({40, 30, 50, 40});
    veil->setBackgroundColor(Color::rgba(0, 0, 1, 0.5));
    window->addSubview(veil);
    auto hiddenView = View::create({0, 60, 30, 20});
    hiddenView->setBackgroundColor(Color::blackColor());
    hiddenView->setHidden(true);
    window->addSubview(hiddenView);
    auto faded = View::create({70, 0, 30, 20});
    faded->setBackgroundColor(Color::blackColor());
    faded->setAlpha(0.25);
    window->addSubview(faded);

    for (int scale : {1, 2}) {
        auto img = window->render(scale);
        ASSERT_EQ(img->pixelWidth(), 100 * scale);
        ASSERT_EQ(img->pixelHeight(), 80 * scale);
        auto at = [&](double x, double y, Rgba want) {
            return pixelNear(*img, int(x * scale), int(y * scale), want, 2);
        };
        EXPECT_TRUE(at(5, 5, {255, 255, 255, 255})) << scale;
        EXPECT_TRUE(at(20, 20, {255, 0, 0, 255})) << scale;
        EXPECT_TRUE(at(50, 40, {128, 0, 128, 255})) << scale;    // blue at 0.5 over red
        EXPECT_TRUE(at(80, 60, {128, 128, 255, 255})) << scale;  // blue at 0.5 over white
        EXPECT_TRUE(at(10, 70, {255, 255, 255, 255})) << scale;  // the hidden view
        EXPECT_TRUE(at(85, 10, {191, 191, 191, 255})) << scale;  // black at 0.25
    }
    // And to a PNG file that reads back the same.
    std::string path = testsupport::tempDir("snap") + "/tree.png";
    ASSERT_TRUE(window->render(1)->writePNG(path));
    auto back = Image::fromFile(path).valueOr(nullptr);
    ASSERT_TRUE(back);
    EXPECT_TRUE(pixelNear(*back, 50, 40, {128, 0, 128, 255}));
}

TEST_F(Rendering, CornerRadiusBorderAndMasksToBounds) {
    auto root = View::create({0, 0, 100, 100});
    auto box = View::create({10, 10, 80, 80});
    box->setBackgroundColor(Color::rgba(0, 1, 0));
    box->layer().setCornerRadius(20);
    box->layer().setBorderWidth(4);
    box->layer().setBorderColor(Color::rgba(0, 0, 1));
    root->addSubview(box);
    auto child = View::create({-10, -10, 40, 40});
    child->setBackgroundColor(Color::rgba(1, 0, 0));
    box->addSubview(child);
    auto img = root->snapshot(1);
    EXPECT_TRUE(pixelNear(*img, 50, 50, {0, 255, 0, 255}));
    EXPECT_TRUE(pixelNear(*img, 50, 11, {0, 0, 255, 255}));  // border inside the edge
    EXPECT_TRUE(pixelNear(*img, 3, 3, {255, 0, 0, 255}));    // child spills out when not clipped
    box->setClipsToBounds(true);
    img = root->snapshot(1);
    EXPECT_EQ(img->pixel(3, 3).a, 0);
    EXPECT_EQ(img->pixel(12, 12).a, 0);                      // the rounded corner is cut
    EXPECT_TRUE(pixelNear(*img, 30, 20, {255, 0, 0, 255}));  // the child inside the box
    EXPECT_TRUE(pixelNear(*img, 88, 50, {0, 0, 255, 255}));  // border drawn over the contents
}

// A layer placed or drawn by a value that is no number (a caller's NaN
// margin, border or shadow) is left out with its sublayers; everything else
// of the picture is drawn as without it.
TEST_F(Rendering, ALayerPlacedByNoNumberIsLeftOutAndTheRestIsDrawn) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::function<void(Layer&)> spoil;
    };
    const Case cases[] = {
        {"position",
         [&](Layer& l) {
             l.setPosition({nan, 5});
         }},
        {"bounds",
         [&](Layer& l) {
             l.setBounds({0, 0, 20, nan});
         }},
        {"border width", [&](Layer& l) { l.setBorderWidth(nan); }},
        {"corner radius", [&](Layer& l) { l.setCornerRadius(inf); }},
        {"shadow",
         [&](Layer& l) {
             l.setShadowOpacity(1);
             l.setShadowRadius(nan);
         }},
        {"transform", [&](Layer& l) { l.setAffineTransform(AffineTransform::makeScale(nan, 1)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = View::create({0, 0, 100, 100});
        root->setBackgroundColor(Color::whiteColor());
        auto bad = View::create({5, 5, 20, 20});
        bad->setBackgroundColor(Color::rgba(0, 0, 1));
        auto picture = std::make_shared<ImageView>(Rect{0, 0, 20, 20});
        picture->setImage(solid(4, 4, {0, 255, 0, 255}));
        bad->addSubview(picture);
        root->addSubview(bad);
        auto after = View::create({50, 50, 40, 40});
        after->setBackgroundColor(Color::rgba(1, 0, 0));
        root->addSubview(after);
        c.spoil(bad->layer());
        auto img = root->snapshot(1);
        ASSERT_TRUE(img);
        EXPECT_TRUE(pixelNear(*img, 70, 70, {255, 0, 0, 255}));
        EXPECT_TRUE(pixelNear(*img, 15, 15, {255, 255, 255, 255}));
    }
}

// A layer drawn in a group (a shadow, an opacity) is drawn only where it and
// its sublayers can reach: a shadow moved far from its layer keeps its blur
// on every side, a sublayer hanging outside its layer is drawn with its
// shadow, and a faded layer's is faded with it.
TEST_F(Rendering, AGroupsPictureReachesEveryPlaceItsLayersDraw) {
    ShadowScene scene({60, 10, 20, 20}, Color::blackColor(), {0, 50}, 4);
    auto& root = scene.root;
    auto hanging = Layer::create();
    hanging->setFrame({-50, 0, 10, 10});
    hanging->setBackgroundColor(Color::blackColor());
    scene.shadowed->addSublayer(hanging);
    auto faded = Layer::create();
    faded->setFrame({90, 90, 10, 10});
    faded->setOpacity(0.5);
    auto outside = Layer::create();
    outside->setFrame({-80, 0, 10, 10});
    outside->setBackgroundColor(Color::blackColor());
    faded->addSublayer(outside);
    root->addSublayer(faded);

    auto img = renderLayerToImage(*root, 1, clock().monotonic());
    // The moved shadow spans 60..80 down the middle: its blur fades the same
    // above and below.
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE(k);
        const Rgba above = img->pixel(70, 60 - k), below = img->pixel(70, 79 + k);
        EXPECT_NEAR(above.r, below.r, 3);
        EXPECT_LT(above.r, 255) << "some shadow " << k << " pixels above";
    }
    EXPECT_TRUE(pixelNear(*img, 70, 70, {0, 0, 0, 255}));
    EXPECT_TRUE(pixelNear(*img, 15, 15, {0, 0, 0, 255}));  // the hanging sublayer
    EXPECT_LT(img->pixel(15, 65).r, 40) << "and its shadow";
    EXPECT_TRUE(pixelNear(*img, 15, 95, {128, 128, 128, 255}, 2));  // the faded layer's sublayer
    EXPECT_TRUE(pixelNear(*img, 40, 40, {255, 255, 255, 255}));
}

TEST_F(Rendering, ShadowMaskAndGradientLayers) {
    ShadowScene scene({10, 10, 40, 40}, Color::rgba(0, 0, 1), {8, 8}, 0);
    auto &root = scene.root, &shadowed = scene.shadowed;

    auto gradient = GradientLayer::create();
    gradient->setFrame({60, 10, 50, 100});
    gradient->setColors({Color::rgba(1, 0, 0), Color::rgba(0, 1, 0)});
    root->addSublayer(gradient);

    auto masked = Layer::create();
    masked->setFrame({10, 60, 40, 40});
    masked->setBackgroundColor(Color::blackColor());
    auto mask = GradientLayer::create();
    mask->setFrame({0, 0, 40, 40});
    mask->setColors({Color::white(0, 1), Color::white(0, 0)});
    mask->setStartPoint({0, 0.5});
    mask->setEndPoint({1, 0.5});
    masked->setMask(mask);
    root->addSublayer(masked);

    auto img = renderLayerToImage(*root, 1, clock().monotonic());
    EXPECT_TRUE(pixelNear(*img, 30, 30, {0, 0, 255, 255}));
    EXPECT_TRUE(pixelNear(*img, 54, 54, {0, 0, 0, 255}));        // hard shadow down and right
    EXPECT_TRUE(pixelNear(*img, 5, 30, {255, 255, 255, 255}));   // not to the left
    EXPECT_TRUE(pixelNear(*img, 85, 10, {255, 0, 0, 255}, 4));   // gradient top
    EXPECT_TRUE(pixelNear(*img, 85, 109, {0, 255, 0, 255}, 4));  // gradient bottom
    EXPECT_TRUE(pixelNear(*img, 85, 60, {128, 128, 0, 255}, 4));
    EXPECT_TRUE(pixelNear(*img, 11, 80, {6, 6, 6, 255}, 8));        // mask opaque on the left
    EXPECT_TRUE(pixelNear(*img, 49, 80, {249, 249, 249, 255}, 8));  // and clear on the right

    // A shadow path replaces the shape's own outline.
    shadowed->setShadowPath(Path::rect({0, 0, 10, 10}));
    img = renderLayerToImage(*root, 1, clock().monotonic());
    EXPECT_TRUE(pixelNear(*img, 54, 54, {255, 255, 255, 255}));
    EXPECT_TRUE(pixelNear(*img, 22, 22, {0, 0, 255, 255}));
}

TEST_F(Rendering, ContentsGravityAndImageViews) {
    auto root = View::create({0, 0, 100, 50});
    root->setBackgroundColor(Color::whiteColor());
    auto iv = ImageView::create(solid(10, 10, {255, 0, 0, 255}));
    EXPECT_EQ(iv->frame(), Rect(0, 0, 10, 10));
    iv->setFrame({0, 0, 100, 50});
    root->addSubview(iv);
    auto img = root->snapshot(1);
    EXPECT_TRUE(pixelNear(*img, 5, 5, {255, 0, 0, 255}));  // scale to fill covers all
    iv->setContentMode(ContentMode::ScaleAspectFit);
    img = root->snapshot(1);
    EXPECT_TRUE(pixelNear(*img, 5, 25, {255, 255, 255, 255}));
    EXPECT_TRUE(pixelNear(*img, 50, 25, {255, 0, 0, 255}));
    iv->setContentMode(ContentMode::Center);
    img = root->snapshot(1);
    EXPECT_TRUE(pixelNear(*img, 50, 25, {255, 0, 0, 255}));
    EXPECT_TRUE(pixelNear(*img, 40, 25, {255, 255, 255, 255}));
    // A scale-2 picture is drawn at its size in points.
    iv->setImage(solid(20, 20, {0, 0, 255, 255})->withScale(2));
    img = root->snapshot(1);
    EXPECT_TRUE(pixelNear(*img, 46, 21, {0, 0, 255, 255}));
    EXPECT_TRUE(pixelNear(*img, 44, 25, {255, 255, 255, 255}));
}

TEST_F(Rendering, AnimationsInFlightAreDrawnWhereTheyAre) {
    auto window = Window::create({0, 0, 100, 20});
    window->setBackgroundColor(Color::whiteColor());
    auto dot = View::create({0, 0, 10, 20});
    dot->setBackgroundColor(Color::blackColor());
    window->addSubview(dot);
    View::animate(1.0, 0, kAnimationOptionCurveLinear, [&] { dot->setFrame({80, 0, 10, 20}); });
    advance(0.5);
    auto img = window->render(1);
    EXPECT_TRUE(pixelNear(*img, 45, 10, {0, 0, 0, 255}));
    EXPECT_TRUE(pixelNear(*img, 5, 10, {255, 255, 255, 255}));
    EXPECT_TRUE(pixelNear(*img, 85, 10, {255, 255, 255, 255}));
    advance(0.5);
    img = window->render(1);
    EXPECT_TRUE(pixelNear(*img, 85, 10, {0, 0, 0, 255}));
}

TEST_F(Rendering, FadeTransitionCrossFades) {
    auto holder = View::create({0, 0, 20, 20});
    auto before = View::create({0, 0, 20, 20});
    before->setBackgroundColor(Color::rgba(1, 0, 0));
    holder->addSubview(before);
    auto fade = Transition::create();
    fade->duration = 1.0;
    holder->layer().addAnimation(fade, "fade");
    before->removeFromSuperview();
    auto after = View::create({0, 0, 20, 20});
    after->setBackgroundColor(Color::rgba(0, 0, 1));
    holder->addSubview(after);
    EXPECT_TRUE(pixelNear(*holder->snapshot(1), 10, 10, {255, 0, 0, 255}));
    advance(0.5);
    // Half way (ease-less linear timing): each at half strength.
    Rgba mid = holder->snapshot(1)->pixel(10, 10);
    EXPECT_NEAR(mid.r, mid.b, 3);
    EXPECT_GT(mid.r, 100);
    advance(0.5);
    EXPECT_TRUE(pixelNear(*holder->snapshot(1), 10, 10, {0, 0, 255, 255}));
}

TEST_F(Rendering, PerspectiveNarrowsTheFarSide) {
    auto root = View::create({0, 0, 200, 100});
    auto card = View::create({50, 20, 100, 60});
    card->setBackgroundColor(Color::blackColor());
    root->addSubview(card);
    Transform3D t;
    t.m34 = -1.0 / 300;
    card->layer().setTransform(Transform3D::makeRotation(0.6, 0, 1, 0).concat(t));
    auto img = root->snapshot(1);
    auto columnHeight = [&](int x) {
        int n = 0;
        for (int y = 0; y < 100; ++y) n += img->pixel(x, y).a > 128;
        return n;
    };
    int left = columnHeight(70), right = columnHeight(130);
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
    EXPECT_NE(left, right);
}

TEST_F(Rendering, StandaloneLayerDrawsOnceUntilAskedAgain) {
    class Counting : public Layer {
    public:
        static std::shared_ptr<Counting> make() { return std::shared_ptr<Counting>(new Counting()); }
        void drawInContext(GraphicsContext& ctx) override {
            ++draws;
            ctx.setFillColor(Color::rgba(0, 1, 0));
            ctx.fillRect(bounds());
        }
        int draws = 0;
    };
    auto layer = Counting::make();
    layer->setBounds({0, 0, 10, 10});
    auto a = renderLayerToImage(*layer, 1, 0);
    auto b = renderLayerToImage(*layer, 1, 0);
    EXPECT_EQ(layer->draws, 1);
    EXPECT_TRUE(pixelNear(*b, 5, 5, {0, 255, 0, 255}));
    layer->setNeedsDisplay();
    turn();
    EXPECT_EQ(layer->draws, 2);
}

// A size that is no number, or one past any screen, gives no picture and
// breaks nothing on the way (pixel counts are made from it); the layer draws
// again once its size is sound.
TEST_F(Rendering, SizesThatAreNoNumberOrPastEveryScreenGiveNoPicture) {
    class Filled : public Layer {
    public:
        static std::shared_ptr<Filled> make() { return std::shared_ptr<Filled>(new Filled()); }
        void drawInContext(GraphicsContext& ctx) override {
            ctx.setFillColor(Color::rgba(0, 1, 0));
            ctx.fillRect(bounds());
        }
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {std::nan(""), inf, -inf, 1e300, -1e300, 3e9}) {
        SCOPED_TRACE(bad);
        auto layer = Filled::make();
        for (Size size : {Size{bad, 10}, Size{10, bad}, Size{bad, bad}}) {
            layer->setBounds({{0, 0}, size});
            layer->display();
            EXPECT_EQ(layer->backingStore(), nullptr);
            auto picture = renderLayerToImage(*layer, 2, 0);
            if (picture) EXPECT_LE(picture->pixelWidth() * picture->pixelHeight(), 20);
            beginImageContext(size, false, 1);
            auto drawn = imageFromCurrentImageContext();
            endImageContext();
            if (drawn) EXPECT_LE(drawn->pixelWidth() * drawn->pixelHeight(), 10);
            // Text measured into such a size, by either measurer, is no
            // smaller than nothing.
            for (bool fixed : {false, true}) {
                if (fixed) setTextMeasurer(std::make_shared<FixedWidthTextMeasurer>());
                Size text = sizeWithFont("一二三 four five", Font::systemFont(12), size, LineBreakMode::TailTruncation);
                EXPECT_TRUE(text.width >= 0 && std::isfinite(text.width)) << text.width << (fixed ? " fixed" : "");
                EXPECT_TRUE(text.height >= 0 && std::isfinite(text.height)) << text.height << (fixed ? " fixed" : "");
                setTextMeasurer(nullptr);
            }
        }
        layer->setBounds({0, 0, 10, 10});
        layer->display();
        ASSERT_NE(layer->backingStore(), nullptr);
        EXPECT_TRUE(pixelNear(*layer->backingStore(), 5, 5, {0, 255, 0, 255}));
    }
}

namespace {

// Colour ramps across and down with alpha rising to the right: any change of
// where or how a picture is filtered shows in its pixels.
std::shared_ptr<Image> ramp(int w, int h, int seed) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = uint8_t((x * 255 / w + seed * 40) % 256);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t(((x ^ y) * 37 + seed) % 256);
            p[3] = uint8_t(64 + x * 191 / w);
        }
    return Image::fromRgba(w, h, px.data());
}

bool samePixels(const Image& a, const Image& b) {
    cairo_surface_t *sa = a.surface(), *sb = b.surface();
    cairo_surface_flush(sa);
    cairo_surface_flush(sb);
    const int h = cairo_image_surface_get_height(sa), stride = cairo_image_surface_get_stride(sa);
    return a.pixelWidth() == b.pixelWidth() && a.pixelHeight() == b.pixelHeight() &&
           stride == cairo_image_surface_get_stride(sb) &&
           std::memcmp(cairo_image_surface_get_data(sa), cairo_image_surface_get_data(sb), size_t(stride) * h) == 0;
}

}  // namespace

// A picture drawn at another size than its pixels looks the same in every
// picture of the window, whether it is filtered again or kept from the one
// before; a new picture, one written over and handed over again, or a move
// shows at once.
TEST_F(Rendering, ScaledContentsLookTheSameInEveryPictureAndFollowTheirChanges) {
    struct Case {
        const char* what;
        int scale;
        Rect frame;
        int w, h;
        double alpha;
        enum { Unclipped, CutBySquare, Rounded } clip;
    };
    const Case cases[] = {
        {"shrunk unevenly", 1, {3, 4, 32, 33}, 64, 96, 1, Case::Unclipped},
        {"shrunk, faded, its edges cut", 1, {2, 2, 45, 40}, 60, 50, 0.6, Case::CutBySquare},
        {"in a rounded clip", 1, {2, 2, 45, 40}, 60, 50, 1, Case::Rounded},
        {"shrunk at scale 2", 2, {5, 1, 20, 30}, 48, 96, 1, Case::CutBySquare},
        {"enlarged at scale 2", 2, {5, 1, 20, 30}, 24, 24, 1, Case::Unclipped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto tree = [&](const std::shared_ptr<Image>& picture, Rect frame) {
            auto window = Window::create({0, 0, 60, 50});
            window->setBackgroundColor(Color::rgba(0.2, 0.4, 0.9, 0.8));
            // A cutting parent at (4, 3): the picture's place in it is
            // where it would be in the window.
            const bool cut = c.clip != Case::Unclipped;
            auto parent = View::create(cut ? Rect{4, 3, 40, 30} : Rect{0, 0, 60, 50});
            parent->layer().setBounds(cut ? Rect{4, 3, 40, 30} : Rect{0, 0, 60, 50});
            parent->layer().setMasksToBounds(cut);
            if (c.clip == Case::Rounded) parent->layer().setCornerRadius(9);
            window->addSubview(parent);
            auto shown = View::create(frame);
            shown->setAlpha(c.alpha);
            shown->layer().setContents(picture);
            parent->addSubview(shown);
            return std::make_pair(window, shown);
        };
        auto [window, shown] = tree(ramp(c.w, c.h, 0), c.frame);
        auto first = window->render(c.scale);
        for (int again = 0; again < 2; ++again) EXPECT_TRUE(samePixels(*window->render(c.scale), *first)) << again;
        // A still picture is not filtered again (under a rounded clip it is).
        EXPECT_EQ(shown->layer().scaledContents().pixels != nullptr, c.clip != Case::Rounded);

        // The same picture object written over in place, handed over again.
        auto picture = shown->layer().contents();
        auto next = ramp(c.w, c.h, 1);
        cairo_t* cr = cairo_create(picture->surface());
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, next->surface(), 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        shown->layer().setContents(picture);
        auto fresh = tree(ramp(c.w, c.h, 1), c.frame);
        EXPECT_TRUE(samePixels(*window->render(c.scale), *fresh.first->render(c.scale)));
        EXPECT_FALSE(samePixels(*window->render(c.scale), *first)) << "the new pixels show";

        // Moved by a point: drawn where it now is.
        Rect moved = c.frame.offsetBy(1, 1);
        shown->setFrame(moved);
        auto freshMoved = tree(ramp(c.w, c.h, 1), moved);
        EXPECT_TRUE(samePixels(*window->render(c.scale), *freshMoved.first->render(c.scale)));
        EXPECT_TRUE(samePixels(*window->render(c.scale), *freshMoved.first->render(c.scale)));
    }
}

namespace {
// Stripes whose phase moves at each drawing, as a progress bar's do.
class Stripes : public View {
public:
    using View::View;
    int phase = 0;
    void drawRect(const Rect& r) override {
        GraphicsContext* ctx = currentContext();
        ctx->setFillColor(Color::rgba(0.2, 0.3, 0.4));
        ctx->fillRect(r);
        ctx->setFillColor(Color::white(1, 0.5));
        for (double x = phase - 14; x < r.width(); x += 7) {
            Path p;
            p.moveTo({x, 0});
            p.lineTo({x + 3.5, 0});
            p.lineTo({x + 0.5, r.height()});
            p.lineTo({x - 3, r.height()});
            p.close();
            ctx->addPath(p);
        }
        ctx->fillPath();
    }
};
}  // namespace

TEST_F(Rendering, AViewDrawnAgainIsRedrawnInItsPlaceAloneAndMatchesAWholePicture) {
    auto window = Window::create({0, 0, 120, 90});
    window->setBackgroundColor(Color::whiteColor());
    auto under = View::create({5, 5, 100, 60});
    under->setBackgroundColor(Color::rgba(1, 0.5, 0));
    window->addSubview(under);
    auto bar = std::make_shared<Stripes>(Rect{10.5, 20.25, 70, 9});
    bar->layer().setShadowOpacity(0.5);
    window->addSubview(bar);
    // A half-clear veil over part of the bar: what lies above is drawn too.
    auto veil = View::create({60, 10, 40, 30});
    veil->setBackgroundColor(Color::rgba(0, 0, 1, 0.4));
    window->addSubview(veil);
    auto label = Label::create({10, 60, 100, 20});
    label->setText("12");
    window->addSubview(label);
    // A picture filtered to another size, under the bar's place: its kept
    // pixels serve the smaller clip of a redrawn place.
    std::vector<uint8_t> two(8 * 4 * 4);
    for (size_t i = 0; i < two.size(); i += 4) {
        const bool left = (i / 4) % 8 < 4;
        two[i] = left ? 255 : 0, two[i + 1] = left ? 0 : 255, two[i + 2] = 40, two[i + 3] = 255;
    }
    auto stretched = View::create({20, 16, 30, 20});
    stretched->layer().setContents(Image::fromRgba(8, 4, two.data()));
    window->insertSubview(stretched, 1);
    turn();
    window->render(1);
    turn();
    takeLayerDamage();

    for (double scale : {1.0, 2.0}) {
        // Views draw themselves again at a new scale first.
        window->render(scale);
        turn();
        auto picture = window->render(scale);
        takeLayerDamage();
        bar->phase = (bar->phase + 3) % 7;
        bar->setNeedsDisplay();
        turn();
        LayerDamage damage = takeLayerDamage();
        ASSERT_FALSE(damage.whole) << "only a picture changed";
        ASSERT_FALSE(damage.places.empty());
        Rect place = damage.places[0];
        for (const Rect& r : damage.places) place = place.unionWith(r);
        EXPECT_TRUE(place.containsRect(bar->frame())) << "the bar and its shadow";
        EXPECT_LT(place.width() * place.height(), 0.3 * 120 * 90) << "not the window";
        const PixelRect pixels{int(std::floor(place.minX() * scale)), int(std::floor(place.minY() * scale)),
                               int(std::ceil(place.maxX() * scale)) - int(std::floor(place.minX() * scale)),
                               int(std::ceil(place.maxY() * scale)) - int(std::floor(place.minY() * scale))};
        renderLayerOver(*picture, window->layer(), pixels, scale, foundation::clock().monotonic());
        EXPECT_NE(stretched->layer().scaledContents().pixels, nullptr) << "filtered once, for both clips";
        EXPECT_TRUE(samePixels(*picture, *window->render(scale))) << "scale " << scale;
    }

    // Changes that are not a view's own picture redraw everything.
    const std::vector<std::pair<const char*, std::function<void()>>> whole = {
        {"a colour", [&] { under->setBackgroundColor(Color::rgba(0, 1, 0)); }},
        {"a move",
         [&] {
             bar->setFrame({12, 20, 70, 9});
         }},
        {"a new view",
         [&] {
             window->addSubview(View::create({0, 0, 5, 5}));
         }},
        {"a view gone", [&] { veil->removeFromSuperview(); }},
    };
    for (const auto& [what, change] : whole) {
        change();
        turn();
        EXPECT_TRUE(takeLayerDamage().whole) << what;
    }
    // A picture stretched over the bounds in place of another: its place only.
    auto shown = View::create({30, 70, 20, 10});
    shown->layer().setContents(solid(4, 4, {255, 0, 0, 255}));
    window->addSubview(shown);
    turn();
    takeLayerDamage();
    shown->layer().setContents(solid(4, 4, {0, 255, 0, 255}));
    LayerDamage damage = takeLayerDamage();
    EXPECT_FALSE(damage.whole);
    ASSERT_EQ(damage.places.size(), 1u);
    EXPECT_TRUE(damage.places[0].containsRect(shown->frame()));
    // A picture where there was none may show beyond where the last one was.
    shown->layer().setContents(nullptr);
    turn();
    takeLayerDamage();
    shown->layer().setContents(solid(4, 4, {0, 255, 0, 255}));
    EXPECT_TRUE(takeLayerDamage().whole);
}

TEST_F(Rendering, AmbientAnimationsTellHowFarThePictureMoved) {
    auto window = Window::create({0, 0, 100, 100});
    auto pan = View::create({0, 0, 50, 50});
    window->addSubview(pan);
    // 10 points a second, linear: 0.1 s moves it one point.
    View::animate(10, 0, kAnimationOptionCurveLinear | kAnimationOptionAmbient, [&] {
        pan->setFrame({100, 0, 50, 50});
    });
    const double t = foundation::clock().monotonic();
    EXPECT_NEAR(window->layer().visibleChangeBetween(t, t + 0.1, 1), 1, 1e-6);
    EXPECT_NEAR(window->layer().visibleChangeBetween(t, t + 0.1, 2), 2, 1e-6) << "pixels at scale 2";
    EXPECT_EQ(window->layer().visibleChangeBetween(t, t, 2), 0);
    // A fade: colour levels.
    auto holder = View::create({0, 50, 20, 20});
    window->addSubview(holder);
    auto fade = Transition::create();
    fade->duration = 1;
    fade->ambient = true;
    holder->layer().addAnimation(fade, "fade");
    EXPECT_NEAR(window->layer().visibleChangeBetween(t, t + 0.1, 1), 25.5, 1e-6);
    holder->layer().removeAllAnimations();
    // Hidden, nothing shows.
    pan->setHidden(true);
    EXPECT_EQ(window->layer().visibleChangeBetween(t, t + 0.1, 1), 0);
    pan->setHidden(false);
    // A colour change, or any animation that is not ambient: every refresh.
    auto tint = BasicAnimation::create("backgroundColor");
    tint->fromValue = Color::rgba(1, 0, 0);
    tint->toValue = Color::rgba(0, 0, 1);
    tint->duration = 10;
    tint->ambient = true;
    holder->layer().addAnimation(tint, "tint");
    EXPECT_TRUE(std::isinf(window->layer().visibleChangeBetween(t, t + 0.1, 1)));
    holder->layer().removeAllAnimations();
    View::animate(1, 0, kAnimationOptionCurveLinear, [&] { holder->setAlpha(0.5); });
    EXPECT_TRUE(std::isinf(window->layer().visibleChangeBetween(t, t + 0.001, 1)));
}

// A place drawn again under a view whose opaque background fills it starts
// at that view: what lies below is not drawn at all, what lies above and the
// borders of the views that hold it are. A view that lets anything below show
// (not quite opaque, round corners, in a half-clear superview, turned) covers
// nothing. Either way the place comes out as a whole new picture has it.
namespace {
// A layer that draws straight into every picture, counting its drawings.
class CountingLayer : public Layer {
public:
    static std::shared_ptr<CountingLayer> make() { return std::shared_ptr<CountingLayer>(new CountingLayer()); }
    bool drawsContent() const override { return true; }
    bool drawsDirectly() const override { return true; }
    void drawInContext(GraphicsContext& ctx) override {
        ++draws;
        ctx.setFillColor(Color::rgba(0, 1, 0));
        ctx.fillRect(bounds());
    }
    int draws = 0;
};
}  // namespace

TEST_F(Rendering, APlaceUnderAnOpaqueViewIsDrawnFromThatView) {
    struct Case {
        const char* what;
        std::function<void(View& holder, View& cover)> shape;
        bool covers;
    };
    const std::vector<Case> cases = {
        {"opaque", [](View&, View&) {}, true},
        {"moved by a transform", [](View&, View& c) { c.setTransform(AffineTransform::makeTranslation(0.5, 0)); },
         true},
        {"not quite opaque", [](View&, View& c) { c.setBackgroundColor(Color::rgba(0.1, 0.2, 0.9, 0.9)); }, false},
        {"round corners", [](View&, View& c) { c.layer().setCornerRadius(4); }, false},
        {"in a half-clear superview", [](View& h, View&) { h.setAlpha(0.5); }, false},
        {"turned", [](View&, View& c) { c.setTransform(AffineTransform::makeRotation(0.01)); }, false},
        {"cut by its superview", [](View& h, View&) { h.setClipsToBounds(true); }, false},
    };
    for (const Case& c : cases) {
        for (double scale : {1.0, 2.0}) {
            auto window = Window::create({0, 0, 120, 90});
            window->setBackgroundColor(Color::patternImage(ramp(7, 5, 1)));
            auto below = CountingLayer::make();
            below->setFrame({0, 0, 120, 90});
            window->layer().addSublayer(below);
            // The cover sits in a holder with a border that crosses the place.
            auto holder = View::create({10, 10, 100, 40});
            holder->setBackgroundColor(Color::rgba(1, 0.5, 0));
            holder->layer().setBorderWidth(3);
            holder->layer().setBorderColor(Color::rgba(0.5, 0, 0.5, 0.7));
            window->addSubview(holder);
            auto cover = View::create({-5, 5, 110, 30});
            cover->setBackgroundColor(Color::rgba(0.1, 0.2, 0.9));
            holder->addSubview(cover);
            auto above = View::create({40, 12, 30, 30});
            above->setBackgroundColor(Color::rgba(1, 1, 1, 0.4));
            holder->addSubview(above);
            c.shape(*holder, *cover);
            turn();
            auto picture = window->render(scale);
            const int drawn = below->draws;
            const PixelRect place{int(8 * scale), int(20 * scale), int(52 * scale), int(20 * scale)};
            renderLayerOver(*picture, window->layer(), place, scale, foundation::clock().monotonic());
            EXPECT_EQ(below->draws, c.covers ? drawn : drawn + 1) << c.what << " at scale " << scale;
            EXPECT_TRUE(samePixels(*picture, *window->render(scale))) << c.what << " at scale " << scale;
            // Below the holder's foot the cover does not reach: all is drawn.
            const int before = below->draws;
            const PixelRect lower{int(8 * scale), int(48 * scale), int(52 * scale), int(30 * scale)};
            renderLayerOver(*picture, window->layer(), lower, scale, foundation::clock().monotonic());
            EXPECT_EQ(below->draws, before + 1) << c.what;
            EXPECT_TRUE(samePixels(*picture, *window->render(scale))) << c.what << " at scale " << scale;
        }
    }
}

// A place drawn again leaves out the layers whose bounds lie away from it,
// and the sublayers of those that clip to their bounds; one whose shadow, or
// whose superlayer's shadow, falls on the place is drawn, and the place
// shows those shadows, and a picture hanging over its small layer's bounds,
// as a whole picture does.
TEST_F(Rendering, LayersAwayFromAPlaceDrawnAgainAreLeftOut) {
    auto window = Window::create({0, 0, 120, 140});
    window->setBackgroundColor(Color::rgba(0.9, 0.9, 0.8));
    auto away = CountingLayer::make();
    away->setFrame({70, 110, 30, 20});
    window->layer().addSublayer(away);
    auto clipping = View::create({0, 110, 40, 20});
    clipping->setClipsToBounds(true);
    auto clipped = CountingLayer::make();
    clipped->setFrame({0, -100, 40, 120});  // reaches the place, but is cut off
    clipping->layer().addSublayer(clipped);
    window->addSubview(clipping);
    // A holder away from the place whose sublayer reaches into it.
    auto holder = View::create({95, 0, 20, 20});
    auto reaching = CountingLayer::make();
    reaching->setFrame({-60, 10, 70, 10});
    holder->layer().addSublayer(reaching);
    window->addSubview(holder);
    auto shadowed = CountingLayer::make();
    shadowed->setFrame({0, 45, 20, 10});
    shadowed->setShadowOpacity(1);
    shadowed->setShadowOffset({0, -12});
    shadowed->setShadowRadius(2);
    window->layer().addSublayer(shadowed);
    auto inShadowedHolder = View::create({60, 45, 20, 20});
    inShadowedHolder->layer().setShadowOpacity(1);
    inShadowedHolder->layer().setShadowOffset({0, -14});
    auto underShadow = CountingLayer::make();
    underShadow->setFrame({0, 0, 20, 10});
    inShadowedHolder->layer().addSublayer(underShadow);
    window->addSubview(inShadowedHolder);
    // A picture larger than its small layer, centred on it, reaches the place.
    auto overhanging = Layer::create();
    overhanging->setFrame({112, 20, 4, 4});
    overhanging->setContents(solid(100, 20, {200, 30, 90, 255}));
    overhanging->setContentsGravity(ContentsGravity::Center);
    window->layer().addSublayer(overhanging);
    turn();
    for (double scale : {1.0, 2.0}) {
        auto picture = window->render(scale);
        const int awayDraws = away->draws, clippedDraws = clipped->draws, reachingDraws = reaching->draws,
                  shadowedDraws = shadowed->draws, underDraws = underShadow->draws;
        const PixelRect place{int(10 * scale), int(10 * scale), int(80 * scale), int(30 * scale)};
        renderLayerOver(*picture, window->layer(), place, scale, foundation::clock().monotonic());
        EXPECT_EQ(away->draws, awayDraws) << scale;
        EXPECT_EQ(clipped->draws, clippedDraws) << scale;
        EXPECT_EQ(reaching->draws, reachingDraws + 1) << scale;
        EXPECT_EQ(shadowed->draws, shadowedDraws + 1) << scale;
        EXPECT_EQ(underShadow->draws, underDraws + 1) << scale;
        EXPECT_TRUE(samePixels(*picture, *window->render(scale))) << scale;
    }
}
