// The UI kit's views and controls driven by a sequence of calls read from the
// input, in a headless window on the manual clock: the on/off switch, the
// marquee label, the progress overlay, the striped progress bar, the badge,
// the modal panels (plain, titled, the help panel), the refresh header on a
// table, the horizontal menu, the drop-down notices, the slideshow view and
// the gradient backgrounds. Each is made, given values at their edges (NaN,
// endless, negative and huge numbers, empty and enormous texts), shown and
// hidden a second time while it runs, ended mid-way, taken out of the window
// and put back, laid out to 0 x 0 and destroyed while its timers, fades and
// animations run; touches begin on it and are cancelled, or the control is
// disabled under the finger; taps and drags go through the window; the clock
// moves between any two calls and the window is drawn. The caller's code the
// widgets call (delegates, data sources, blocks and handlers) throws, lets go
// of the widget that called it (or of every widget), or calls back into it,
// and none and empty delegates, blocks and pictures are handed over.
//
// Checked as it goes, only what holds on correct code whatever the calls:
//  - a switch at rest (no finger down, its animations over) has its thumb on
//    the selected segment, showing that segment's title;
//  - a marquee that is a plain label, or was shut down, rests at home;
//  - a bar's redraw timer runs exactly while it is animated and in a window;
//  - an overlay hidden at once with no minimum show time is transparent;
//  - a panel closed and not shown again is out of its superview once its
//    closing is over;
//  - a notice kind that says it shows has a notice queued;
//  - a slideshow's current image is one of its images.
//
// Encoding: the input is read byte by byte; each call is one byte (the call
// is that byte modulo the number of calls) followed by the bytes it takes as
// arguments (0 where the input has ended). A widget argument is an index into
// the widgets made so far (modulo their number). At most kMaxCalls calls and
// kMaxSeconds of clock run per input, and every input starts on an empty host
// view with no notice queued. Bytes 0xF8 to 0xFF as a call are troubleCall's.
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/support/ByteReader.h"
#include "lib/kit/CustomBadge.h"
#include "lib/kit/DnNotificationManager.h"
#include "lib/kit/ExampleModalPanel.h"
#include "lib/kit/GradientBackground.h"
#include "lib/kit/HorizMenu.h"
#include "lib/kit/KenBurnsView.h"
#include "lib/kit/MarqueeLabel.h"
#include "lib/kit/ModalPanel.h"
#include "lib/kit/PrRefreshTableHeaderView.h"
#include "lib/kit/ProgressHUD.h"
#include "lib/kit/StripedProgressBar.h"
#include "lib/kit/SwSegmentedControl.h"
#include "lib/kit/TitledModalPanel.h"
#include "platform/foundation/RunLoop.h"
#include "platform/shell/Driver.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Text.h"
#include "platform/ui/Window.h"

namespace {

constexpr int kMaxCalls = 64;
constexpr double kMaxSeconds = 40;
constexpr size_t kMaxWidgets = 12;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

class Reader : public fuzzsupport::ByteReader {
public:
    using ByteReader::ByteReader;
    double real() {
        static const double kValues[] = {0, 1, 0.5, 10, -3, 100, kNaN, kInf, -kInf, 1e30, -1e30, 4e-320, 40, 300};
        return pick(kValues);
    }
    bool flag() { return byte() & 1; }
    // Texts: none, empty, short, wide, multi-line, not UTF-8, enormous.
    const std::string& text() {
        static const std::string kTexts[] = {"",
                                             "1",
                                             " 开 ",
                                             "a text far wider than any of the views it is put in, by a long way",
                                             "two\nlines",
                                             "\xff\xfe\x80",
                                             std::string(20000, 'W')};
        return kTexts[byte() % (sizeof kTexts / sizeof kTexts[0])];
    }
    ui::Rect rect() {
        const double x = real(), y = real(), w = real(), h = real();
        return {x, y, w, h};
    }
    ui::EdgeInsets insets() {
        const double t = real(), l = real(), b = real(), r = real();
        return {t, l, b, r};
    }
    // A point of the window: a grid over it, with its edges and outside.
    ui::Point point() {
        const double x = double(int(byte()) * 2 - 20), y = double(int(byte()) * 2 - 20);
        return {x, y};
    }
};

enum Kind {
    kSwitch,
    kMarquee,
    kHud,
    kBar,
    kBadge,
    kPanel,
    kRefresh,
    kMenu,
    kKenBurns,
    kGradient,
    kKinds,
};

// What the fuzzer knows of a widget beside the widget itself.
struct Widget {
    Kind kind;
    std::shared_ptr<ui::View> view;
    // Where the widget itself goes when it is taken out and put back (the
    // refresh header sits in a table that is the one in the host).
    std::shared_ptr<ui::View> outer;
    // The marquee was shut down (and not restarted since).
    bool shutDown = false;
    // The panel was closed (and neither shown nor put back since).
    bool closed = false;
};

// A header's delegate: its loading state, and a date at the edges.
class RefreshSource : public PrRefreshTableHeaderDelegate {
public:
    void prRefreshTableHeaderDidTriggerRefresh(PrRefreshTableHeaderView* h) override;
    bool prRefreshTableHeaderDataSourceIsLoading(PrRefreshTableHeaderView* h) override;
    std::optional<double> prRefreshTableHeaderDataSourceLastUpdated(PrRefreshTableHeaderView* h) override;
    bool loading = false;
    std::optional<double> date;
};

// A table forwarding its scroll events to its header.
class Forwarder : public ui::TableViewDelegate {
public:
    void scrollViewDidScroll(ui::ScrollView* sv) override {
        if (auto h = header.lock()) static_cast<PrRefreshTableHeaderView*>(h.get())->prRefreshScrollViewDidScroll(sv);
    }
    void scrollViewDidEndDragging(ui::ScrollView* sv, bool) override {
        if (auto h = header.lock())
            static_cast<PrRefreshTableHeaderView*>(h.get())->prRefreshScrollViewDidEndDragging(sv);
    }
    std::weak_ptr<ui::View> header;
};

struct World;
World* gWorld = nullptr;

// The menu's source and delegate: a count at its edges, a title per index,
// and a choice that may take the menu away.
class MenuSource : public HorizMenuDataSource, public HorizMenuDelegate {
public:
    ui::Color backgroundColorForMenu(HorizMenu*) override { return ui::Color::rgba(0.2, 0.3, 0.4); }
    std::string horizMenuTitleForItemAtIndex(HorizMenu* menu, unsigned index) override;
    int numberOfItemsForMenu(HorizMenu* menu) override;
    ui::ImageRef selectedItemImageForMenu(HorizMenu*) override { return picture; }
    void horizMenuItemSelectedAtIndex(HorizMenu* menu, unsigned) override;
    int count = 3;
    bool removeOnChoice = false;
    ui::ImageRef picture;
};

// The slideshow's delegate may take the view out and drop it.
class SlideListener : public KenBurnsViewDelegate {
public:
    void didShowImageAtIndex(unsigned) override;
    void didFinishAllAnimations() override {}
    bool dropOnShow = false;
};

// The panel's delegate: decides a close, and may show the panel again from
// its close.
class PanelListener : public ModalPanelDelegate {
public:
    std::optional<bool> shouldCloseModalPanel(ModalPanel* panel) override;
    std::optional<bool> answer;
};

// A gate the overlay's tasks wait on (on the background pool), opened by a
// call or at the input's end.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = true;
    void wait() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return open; });
    }
    void set(bool o) {
        {
            std::lock_guard<std::mutex> lock(m);
            open = o;
        }
        cv.notify_all();
    }
};

struct Stage {
    std::unique_ptr<shell::Driver> driver;
    Gate gate;
    ui::ImageRef pictures[4];
};

// Made once and kept to the end: the window's teardown at exit would come
// after the process-wide objects it uses are gone.
Stage& stage() {
    static Stage* s = new Stage;
    return *s;
}
shell::Driver& driver() { return *stage().driver; }

class WindowDelegate : public ui::ApplicationDelegate {
public:
    ui::Window* window() const override { return &driver().window(); }
};

struct World {
    std::shared_ptr<ui::View> host;
    std::vector<Widget> widgets;
    RefreshSource refresh;
    Forwarder forwarder;
    MenuSource menu;
    SlideListener slides;
    PanelListener panel;
    double seconds = 0;
    double touchTime = 1;
    // The misdeed the next callbacks commit (0: none), and how many more do.
    uint8_t misdeed = 0;
    int misdeedsLeft = 0;
    std::vector<std::shared_ptr<ProgressHUD>> tasked;  // overlays with a task started

    Widget* widget(Reader& in) {
        const uint8_t i = in.byte();
        return widgets.empty() ? nullptr : &widgets[i % widgets.size()];
    }
    void keep(Widget w) {
        if (widgets.size() < kMaxWidgets)
            widgets.push_back(std::move(w));
        else
            widgets[widgets.size() % kMaxWidgets] = std::move(w);
    }
    void drop(const ui::View* v) {
        for (auto& w : widgets)
            if (w.view.get() == v) {
                if (w.outer) w.outer->removeFromSuperview();
                w.view->removeFromSuperview();
                w.view.reset();
                w.outer.reset();
            }
    }
};

// What a caller's callback throws (troubleCall's misdeeds).
struct Thrown {};

void callBackInto(ui::View* caller);

// The misdeed of a callback the widget `caller` made, if one is due: throw;
// let go of the caller, or of every widget; or call back into the caller.
void misbehave(ui::View* caller) {
    static int depth = 0;
    if (!gWorld || gWorld->misdeedsLeft <= 0 || depth > 1) return;
    --gWorld->misdeedsLeft;
    ++depth;
    struct Out {
        ~Out() { --depth; }
    } out;
    const uint8_t how = gWorld->misdeed;
    switch (how % 4) {
        case 0:
            throw Thrown{};
        case 1:
            if (caller) gWorld->drop(caller);
            break;
        case 2:
            for (auto& wd : gWorld->widgets)
                if (wd.view) gWorld->drop(wd.view.get());
            break;
        default:
            if (caller) callBackInto(caller);
            break;
    }
}

void MenuSource::horizMenuItemSelectedAtIndex(HorizMenu* menu, unsigned) {
    if (removeOnChoice && gWorld) gWorld->drop(menu);
    misbehave(menu);
}

void RefreshSource::prRefreshTableHeaderDidTriggerRefresh(PrRefreshTableHeaderView* h) {
    loading = true;
    misbehave(h);
}

bool RefreshSource::prRefreshTableHeaderDataSourceIsLoading(PrRefreshTableHeaderView* h) {
    misbehave(h);
    return loading;
}

std::optional<double> RefreshSource::prRefreshTableHeaderDataSourceLastUpdated(PrRefreshTableHeaderView* h) {
    misbehave(h);
    return date;
}

std::string MenuSource::horizMenuTitleForItemAtIndex(HorizMenu* menu, unsigned index) {
    misbehave(menu);
    return index % 3 == 2 ? std::string(300, 'M') : std::to_string(index);
}

int MenuSource::numberOfItemsForMenu(HorizMenu* menu) {
    misbehave(menu);
    return count;
}

std::optional<bool> PanelListener::shouldCloseModalPanel(ModalPanel* panel) {
    misbehave(panel);
    return answer;
}

void SlideListener::didShowImageAtIndex(unsigned) {
    if (gWorld && gWorld->misdeedsLeft > 0)
        for (auto& w : gWorld->widgets)
            if (w.kind == kKenBurns && w.view) return misbehave(w.view.get());
    if (!dropOnShow || !gWorld) return;
    for (auto& w : gWorld->widgets)
        if (w.kind == kKenBurns && w.view) {
            gWorld->drop(w.view.get());
            return;
        }
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "kit_calls: %s\n", what);
    std::abort();
}

// Equal but for the rounding of a frame kept as a centre and a size.
bool near(const ui::Rect& a, const ui::Rect& b) {
    const auto close = [](double x, double y) {
        return std::fabs(x - y) <= 1e-9 * std::max({1.0, std::fabs(x), std::fabs(y)});
    };
    return close(a.x(), b.x()) && close(a.y(), b.y()) && close(a.width(), b.width()) && close(a.height(), b.height());
}

bool finite(const ui::Rect& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// --- Making the widgets.

Widget makeSwitch(Reader& in) {
    static const std::vector<std::string> kTitles[] = {
        {" 开 ", " 关 "}, {"A"}, {}, {"", std::string(400, 'x')}, {"one", "two", "three"}};
    auto c = SwSegmentedControl::create(in.pick(kTitles));
    const uint8_t how = in.byte();
    c->setAnimateToInitialSelection(how & 1);
    c->setCrossFadeLabelsOnDrag(how & 2);
    // A change the handler refuses puts the thumb back itself; another takes
    // the switch away under the finger.
    std::weak_ptr<SwSegmentedControl> weak = c;
    if (how & 4)
        c->changeHandler = [weak, how](unsigned) {
            auto self = weak.lock();
            if (!self) return;
            if (how & 8)
                self->moveThumbToIndex(self->selectedIndex(), false);
            else if (gWorld)
                gWorld->drop(self.get());
        };
    else
        c->changeHandler = [weak](unsigned) {
            if (auto self = weak.lock()) misbehave(self.get());
        };
    return {kSwitch, c, nullptr};
}

Widget makeMarquee(Reader& in, const ui::Rect& frame) {
    const uint8_t how = in.byte();
    const double a = in.real();
    const float fade = float(in.real());
    std::shared_ptr<MarqueeLabel> m;
    if (how % 3 == 0)
        m = MarqueeLabel::createWithDuration(frame, a, fade);
    else if (how % 3 == 1)
        m = MarqueeLabel::createWithRate(frame, float(a), fade);
    else
        m = MarqueeLabel::create(frame);
    return {kMarquee, m, nullptr};
}

Widget makePanel(Reader& in, const ui::Rect& frame, World& w) {
    static const std::vector<std::string> kLists[] = {{}, {"Q"}, {"Q1", "Q2", "Q3"}, {std::string(3000, 'q')}};
    const uint8_t how = in.byte();
    std::shared_ptr<ModalPanel> p;
    switch (how % 3) {
        case 0:
            p = ModalPanel::create(frame);
            break;
        case 1:
            p = std::make_shared<TitledModalPanel>(frame);
            break;
        default:
            p = ExampleModalPanel::create(frame, in.text(), in.pick(kLists), in.pick(kLists));
            break;
    }
    p->setDelegate(&w.panel);
    if (how & 8) p->setOnClosePressed([](ModalPanel* panel) { panel->hide(); });
    if (how & 0x10) p->setOnClosePressed([](ModalPanel* panel) { misbehave(panel); });
    return {kPanel, p, nullptr};
}

Widget makeRefresh(World& w, const ui::Rect& frame) {
    auto table = std::make_shared<ui::TableView>(frame);
    table->setAlwaysBounceVertical(true);
    auto header = std::make_shared<PrRefreshTableHeaderView>(ui::Rect{0, -480, 320, 480});
    header->setDelegate(&w.refresh);
    table->addSubview(header);
    w.forwarder.header = header;
    table->setTableDelegate(&w.forwarder);
    return {kRefresh, header, table};
}

Widget makeMenu(World& w, const ui::Rect& frame) {
    auto m = HorizMenu::create(frame);
    m->setDataSource(&w.menu);
    m->setItemSelectedDelegate(&w.menu);
    return {kMenu, m, nullptr};
}

Widget makeGradient(Reader& in, const ui::Rect& frame) {
    const uint8_t how = in.byte();
    static const int kStyles[] = {0, 1, 2, 3, 4, -1, 99, INT_MIN};
    const int style = in.pick(kStyles);
    double colors[8];
    for (double& c : colors) c = in.real();
    const int lineMode = int(in.byte()) - 8;
    if (how & 1)
        return {kGradient,
                NoisyGradientBackground::gradientWithFrame(frame, style, colors, lineMode, in.real(),
                                                           how & 2 ? ui::BlendMode::Overlay : ui::BlendMode::Normal),
                nullptr};
    return {kGradient, GradientBackground::gradientWithFrame(frame, style, colors, lineMode), nullptr};
}

void makeCall(World& w, Reader& in) {
    const uint8_t kind = in.byte();
    // A frame in the host most of the time; one at the edges otherwise.
    ui::Rect frame{double(in.byte() % 200), double(in.byte()), 200, 40};
    if (kind & 0x80) frame = in.rect();
    Widget made{kBadge, nullptr, nullptr};
    switch (kind % kKinds) {
        case kSwitch:
            made = makeSwitch(in);
            break;
        case kMarquee:
            made = makeMarquee(in, frame);
            break;
        case kHud:
            made = {kHud, ProgressHUD::initWithView(kind & 0x40 ? w.host.get() : nullptr), nullptr};
            break;
        case kBar:
            made = {kBar, StripedProgressBar::create(frame), nullptr};
            break;
        case kBadge:
            made = {kBadge, CustomBadge::customBadgeWithString(in.text()), nullptr};
            break;
        case kPanel:
            made = makePanel(in, kind & 0x80 ? frame : w.host->bounds(), w);
            break;
        case kRefresh:
            made = makeRefresh(w, kind & 0x80 ? frame : ui::Rect{0, 0, 320, 480});
            break;
        case kMenu:
            made = makeMenu(w, frame);
            break;
        case kKenBurns:
            made = {kKenBurns, KenBurnsView::create(frame), nullptr};
            static_cast<KenBurnsView*>(made.view.get())->setDelegate(&w.slides);
            break;
        default:
            made = makeGradient(in, frame);
            break;
    }
    if (!made.view) return;
    if (!(kind & 0x20)) w.host->addSubview(made.outer ? made.outer : made.view);
    // The switch sizes itself as it enters its superview; it is placed after.
    if (made.kind == kSwitch) {
        const ui::Rect b = made.view->bounds();
        made.view->setFrame(kind & 0x80 ? frame : ui::Rect{frame.x(), frame.y(), b.width(), b.height()});
    }
    w.keep(std::move(made));
}

// --- Calls on each kind of widget.

void switchCall(SwSegmentedControl& c, Reader& in) {
    const uint8_t what = in.byte();
    switch (what % 9) {
        case 0: {
            static const unsigned kIndexes[] = {0, 1, 2, SwSegmentedControl::kNoIndex, 7};
            c.moveThumbToIndex(in.pick(kIndexes), what & 0x10);
            break;
        }
        case 1:
            c.toggle();
            break;
        case 2:
            c.setEnabled(what & 0x10);
            break;
        case 3:
            c.setTitleEdgeInsets(in.insets());
            break;
        case 4:
            c.setThumbEdgeInset(in.insets());
            break;
        case 5:
            c.setHeight(in.real());
            c.setCornerRadius(in.real());
            break;
        case 6:
            c.setFont(ui::Font::boldSystemFont(in.real()));
            break;
        case 7:
            c.setSegmentPadding(in.real());
            break;
        default:
            c.setBackgroundImage(what & 0x10 ? stage().pictures[in.byte() % 4] : nullptr);
            break;
    }
}

void marqueeCall(Widget& wd, Reader& in) {
    auto& m = static_cast<MarqueeLabel&>(*wd.view);
    const uint8_t what = in.byte();
    switch (what % 8) {
        case 0:
            if (what & 0x10)
                m.setText(std::nullopt);
            else
                m.setText(in.text());
            break;
        case 1:
            m.setLabelize(what & 0x10);
            if (!(what & 0x10)) wd.shutDown = false;
            break;
        case 2:
            m.setFadeLength(float(in.real()));
            break;
        case 3:
            m.restartLabel();
            wd.shutDown = false;
            break;
        case 4:
            m.shutdownLabel();
            wd.shutDown = true;
            break;
        case 5:
            m.setAnimationCurve(ui::AnimationCurve(in.byte() % 4));
            break;
        case 6:
            m.returnLabelToOriginImmediately();
            break;
        default:
            m.setFont(ui::Font::systemFont(in.real()));
            // Shrunk to fit, down to a size at the edges too.
            if (what & 0x20) {
                m.setAdjustsFontSizeToFitWidth(true);
                m.setMinimumFontSize(in.real());
            }
            break;
    }
}

void hudProperty(ProgressHUD& h, uint8_t what, Reader& in) {
    switch (what % 10) {
        case 0:
            h.setMode(int(in.byte() % 7) - 1);
            break;
        case 1:
            h.setProgress(float(in.real()));
            break;
        case 2:
            h.setGraceTime(float(in.real()));
            break;
        case 3:
            h.setMinShowTime(float(in.real()));
            break;
        case 4:
            h.setLabelText(in.text());
            h.setDetailsLabelText(in.text());
            break;
        case 5:
            h.setMargin(float(in.real()));
            h.setMinSize({in.real(), in.real()});
            break;
        case 6:
            h.setXOffset(float(in.real()));
            h.setYOffset(float(in.real()));
            h.setOpacity(float(in.real()));
            break;
        case 7:
            h.setSquare(what & 0x10);
            h.setDimBackground(what & 0x20);
            h.setRemoveFromSuperViewOnHide(what & 0x40);
            break;
        case 8:
            h.setCustomView(what & 0x10 ? ui::View::create(in.rect()) : nullptr);
            h.setAnimationType(int(what >> 5) % 3);
            break;
        default:
            h.setLabelFont(ui::Font::boldSystemFont(in.real()));
            break;
    }
}

void hudCall(World& w, ProgressHUD& h, Reader& in) {
    const uint8_t what = in.byte();
    switch (what % 8) {
        case 0:
            h.show(what & 0x10);
            break;
        case 1: {
            const bool animated = what & 0x10;
            h.hide(animated);
            // Hidden at once: nothing is left to wait for.
            if (!animated && !(h.minShowTime() > 0) && h.alpha() != 0) fail("an overlay hidden at once still shows");
            break;
        }
        case 2:
            h.hide(what & 0x10, in.real());
            break;
        case 3: {
            // A task that waits on the gate when it is shut.
            Gate* gate = &stage().gate;
            h.showWhileExecuting([gate] { gate->wait(); }, what & 0x10);
            w.tasked.push_back(std::static_pointer_cast<ProgressHUD>(h.shared_from_this()));
            break;
        }
        case 4:
            stage().gate.set(what & 0x10);
            break;
        case 5:
            if (what & 0x10)
                ProgressHUD::hideHUDForView(w.host.get(), what & 0x20);
            else
                ProgressHUD::hideAllHUDsForView(w.host.get(), what & 0x20);
            break;
        case 6:
            if (w.widgets.size() < kMaxWidgets)
                w.keep({kHud, ProgressHUD::showHUDAddedTo(w.host.get(), what & 0x10), nullptr});
            break;
        default:
            hudProperty(h, in.byte(), in);
            break;
    }
}

void barCall(StripedProgressBar& b, Reader& in) {
    const uint8_t what = in.byte();
    switch (what % 3) {
        case 0:
            b.setProgress(in.real(), what & 0x10);
            break;
        case 1:
            b.setAnimated(what & 0x10);
            break;
        default:
            b.setKeepsLayers(what & 0x10);
            break;
    }
}

void badgeCall(CustomBadge& b, Reader& in) {
    const uint8_t what = in.byte();
    switch (what % 4) {
        case 0:
            b.autoBadgeSizeWithString(in.text());
            break;
        case 1: {
            // Scales of badges a screen holds, or of none at all: one of some
            // thousand points a side is sound but takes its shadow seconds.
            static const double kScales[] = {0, 1, 0.5, 2, 10, -3, kNaN, kInf, -kInf, 1e30, -1e30, 4e-320};
            b.setBadgeScaleFactor(in.pick(kScales));
            break;
        }
        case 2:
            b.setBadgeCornerRoundness(in.real());
            break;
        default:
            b.setBadgeFrame(what & 0x10);
            b.setBadgeShining(what & 0x20);
            b.setBadgeText(in.text());
            break;
    }
}

void panelCall(World& w, Widget& wd, Reader& in) {
    auto& p = static_cast<ModalPanel&>(*wd.view);
    const uint8_t what = in.byte();
    switch (what % 9) {
        case 0: {
            const ui::Point at{in.real(), in.real()};
            p.showFromPoint(at);
            wd.closed = false;
            break;
        }
        case 1:
            p.show();
            wd.closed = false;
            break;
        case 2:
            p.hide();
            wd.closed = true;
            break;
        case 3: {
            std::weak_ptr<ui::View> weak = p.shared_from_this();
            p.hideWithOnComplete([weak](bool) {
                if (auto self = weak.lock()) misbehave(self.get());
            });
            break;
        }
        case 4: {
            static const std::optional<bool> kAnswers[] = {std::nullopt, true, false};
            w.panel.answer = in.pick(kAnswers);
            p.closePressed();
            break;
        }
        case 5:
            p.setMargin(in.insets());
            break;
        case 6:
            p.setPadding(in.insets());
            break;
        case 7:
            p.setBorderWidth(in.real());
            p.setCornerRadius(in.real());
            p.setShouldBounce(what & 0x10);
            break;
        default:
            if (auto* t = dynamic_cast<TitledModalPanel*>(&p)) t->setTitleBarHeight(in.real());
            break;
    }
}

void refreshCall(World& w, Widget& wd, Reader& in) {
    auto& h = static_cast<PrRefreshTableHeaderView&>(*wd.view);
    auto* table = dynamic_cast<ui::ScrollView*>(wd.outer.get());
    const uint8_t what = in.byte();
    switch (what % 5) {
        case 0:
            if (table) {
                table->setContentOffset({0, in.real()});
                h.prRefreshScrollViewDidScroll(table);
            }
            break;
        case 1:
            h.prRefreshScrollViewDidEndDragging(what & 0x10 ? nullptr : table);
            break;
        case 2:
            w.refresh.loading = false;
            h.prRefreshScrollViewDataSourceDidFinishedLoading(what & 0x10 ? nullptr : table);
            break;
        case 3: {
            const double d = in.real();
            w.refresh.date = what & 0x10 ? std::nullopt : std::optional<double>(d * 1e9);
            h.refreshLastUpdatedDate();
            break;
        }
        default:
            w.refresh.loading = what & 0x10;
            break;
    }
}

void menuCall(World& w, HorizMenu& m, Reader& in) {
    const uint8_t what = in.byte();
    switch (what % 5) {
        case 0: {
            static const int kCounts[] = {0, 1, 3, 12, -1, -100};
            w.menu.count = in.pick(kCounts);
            break;
        }
        case 1:
            m.reloadData();
            break;
        case 2:
            m.reloadDataOri();
            break;
        case 3: {
            static const int kIndexes[] = {0, 1, 2, -1, 11, 1000, INT_MIN, INT_MAX};
            m.setSelectedIndex(in.pick(kIndexes), what & 0x10);
            break;
        }
        default:
            w.menu.removeOnChoice = what & 0x10;
            w.menu.picture = what & 0x20 ? stage().pictures[in.byte() % 4] : nullptr;
            if (!m.itemButtons().empty()) m.buttonTapped(m.itemButtons()[in.byte() % m.itemButtons().size()].get());
            break;
    }
}

void kenBurnsCall(World& w, KenBurnsView& k, Reader& in) {
    const uint8_t what = in.byte();
    switch (what % 3) {
        case 0: {
            std::vector<ui::ImageRef> images;
            for (int n = in.byte() % 4; n > 0; --n) images.push_back(stage().pictures[in.byte() % 4]);
            const float d = float(in.real());
            k.animateWithImages(std::move(images), d, what & 0x10, what & 0x20);
            break;
        }
        case 1:
            k.resumeAnimation();
            break;
        default:
            w.slides.dropOnShow = what & 0x10;
            break;
    }
}

void gradientCall(GradientBackground& g, Reader& in) {
    const uint8_t what = in.byte();
    switch (what % 4) {
        case 0: {
            double colors[8];
            for (double& c : colors) c = in.real();
            g.setColorComponents(colors);
            break;
        }
        case 1:
            g.setGradientStyle(int(int8_t(in.byte())));
            g.setLineMode(int(int8_t(in.byte())));
            break;
        case 2:
            if (auto* n = dynamic_cast<NoisyGradientBackground*>(&g)) n->setNoiseOpacity(in.real());
            break;
        default:
            NoiseOverlay::applyNoiseWithOpacity(g, in.real(), in.byte() % 4 == 3 ? size_t(-1) : in.byte() % 4);
            break;
    }
    g.setNeedsDisplay();
}

void widgetCall(World& w, Reader& in) {
    Widget* wd = w.widget(in);
    if (!wd || !wd->view) {
        in.byte();
        return;
    }
    // The widget is held through the call: a delegate may drop it.
    const std::shared_ptr<ui::View> keep = wd->view;
    switch (wd->kind) {
        case kSwitch:
            return switchCall(static_cast<SwSegmentedControl&>(*keep), in);
        case kMarquee:
            return marqueeCall(*wd, in);
        case kHud:
            return hudCall(w, static_cast<ProgressHUD&>(*keep), in);
        case kBar:
            return barCall(static_cast<StripedProgressBar&>(*keep), in);
        case kBadge:
            return badgeCall(static_cast<CustomBadge&>(*keep), in);
        case kPanel:
            return panelCall(w, *wd, in);
        case kRefresh:
            return refreshCall(w, *wd, in);
        case kMenu:
            return menuCall(w, static_cast<HorizMenu&>(*keep), in);
        case kKenBurns:
            return kenBurnsCall(w, static_cast<KenBurnsView&>(*keep), in);
        default:
            return gradientCall(static_cast<GradientBackground&>(*keep), in);
    }
}

// --- Calls on any widget, the window and the clock.

// Taken out of the window, put back (in the host or straight in the
// window), destroyed, given a frame at its edges, hidden or laid out.
void viewCall(World& w, Reader& in) {
    Widget* wd = w.widget(in);
    const uint8_t what = in.byte();
    const ui::Rect r = in.rect();
    if (!wd || !wd->view) return;
    ui::View& v = wd->outer ? *wd->outer : *wd->view;
    switch (what % 6) {
        case 0:
            v.removeFromSuperview();
            break;
        case 1:
            if (what & 0x10)
                driver().window().addSubview(v.shared_from_this());
            else
                w.host->addSubview(v.shared_from_this());
            wd->closed = false;
            break;
        case 2:
            w.drop(wd->view.get());
            break;
        case 3:
            v.setFrame(what & 0x10 ? ui::Rect{v.frame().x(), v.frame().y(), 0, 0} : r);
            v.layoutIfNeeded();
            break;
        case 4:
            v.setHidden(what & 0x10);
            v.setAlpha(what & 0x20 ? 0 : 1);
            break;
        default:
            wd->view->setNeedsLayout();
            wd->view->setNeedsDisplay();
            break;
    }
}

// A touch on a widget (or anywhere) that may end unplayed: cancelled, the
// control disabled under it, or its view taken away before it ends.
void touchCall(World& w, Reader& in) {
    const uint8_t what = in.byte();
    Widget* wd = w.widget(in);
    ui::Point at = in.point();
    const ui::Point to = in.point();
    ui::Window& win = driver().window();
    if (win.isTouching()) win.sendTouch(ui::TouchPhase::Cancelled, at, w.touchTime += 0.01);
    if (wd && wd->view && (what & 0x80)) {
        // Somewhere on the widget: its corners, middle and a grid within.
        const ui::Rect b = wd->view->bounds();
        const double fx = double(in.byte() % 5) / 4, fy = double(in.byte() % 5) / 4;
        at = wd->view->convertPointToView({b.x() + b.width() * fx, b.y() + b.height() * fy}, nullptr);
        if (!std::isfinite(at.x) || !std::isfinite(at.y)) at = {1, 1};
    }
    win.sendTouch(ui::TouchPhase::Began, at, w.touchTime += 0.01);
    const int moves = what % 4;
    for (int n = 1; n <= moves; ++n) {
        const double f = double(n) / moves;
        win.sendTouch(ui::TouchPhase::Moved, {at.x + (to.x - at.x) * f, at.y + (to.y - at.y) * f}, w.touchTime += 0.02);
    }
    driver().settle();
    switch ((what >> 2) % 5) {
        case 0:
            win.sendTouch(ui::TouchPhase::Ended, to, w.touchTime += 0.01);
            break;
        case 1:
            win.sendTouch(ui::TouchPhase::Cancelled, to, w.touchTime += 0.01);
            break;
        case 2:
            if (wd && wd->view)
                if (auto* c = dynamic_cast<ui::Control*>(wd->view.get())) {
                    c->setEnabled(false);
                    win.sendTouch(ui::TouchPhase::Ended, to, w.touchTime += 0.01);
                    c->setEnabled(true);
                }
            break;
        case 3:
            if (wd && wd->view) w.drop(wd->view.get());
            win.sendTouch(ui::TouchPhase::Ended, to, w.touchTime += 0.01);
            break;
        default:
            break;  // left down: the next call goes on under the finger
    }
    driver().settle();
}

void notificationCall(World& w, Reader& in) {
    auto& m = DnNotificationManager::sharedManager();
    const uint8_t what = in.byte();
    Widget* wd = w.widget(in);
    const std::string& text = in.text();
    const ui::ImageRef picture = what & 0x10 ? stage().pictures[in.byte() % 4] : nullptr;
    const std::optional<std::string> message = what & 0x20 ? std::nullopt : std::optional<std::string>(text);
    switch (what % 7) {
        case 0:
            DnNotificationManager::notificationWithMessageForAlert(message, picture,
                                                                   wd && wd->view ? wd->view.get() : w.host.get());
            break;
        case 1:
            DnNotificationManager::notificationWithMessageForAD(message, picture);
            break;
        case 2:
            m.hideCurrentNotificationForAlert();
            break;
        case 3:
            m.hideCurrentNotificationForAD();
            break;
        case 4:
            if (what & 0x40)
                m.cleanUpNotificationQueueForAlert();
            else
                m.cleanUpNotificationQueueForAD();
            break;
        case 5:
            m.cleanUpNotificationQueue();
            break;
        default:
            m.selectorForNotificationPushedForAD();
            break;
    }
}

void checkAtRest(World& w);

void advance(World& w, Reader& in) {
    static const double kSteps[] = {0, 1 / 60.0, 0.1, 0.25, 0.5, 1, 4};
    const double step = in.pick(kSteps);
    if (w.seconds + step > kMaxSeconds) return;
    w.seconds += step;
    driver().advance(step);
    if (step >= 1 && !driver().window().isTouching()) checkAtRest(w);
}

void hostCall(World& w, Reader& in) {
    const uint8_t what = in.byte();
    switch (what % 4) {
        case 0:
            // The whole screen laid out to nothing, and back.
            w.host->setFrame({0, 0, 0, 0});
            w.host->layoutIfNeeded();
            driver().settle();
            w.host->setFrame({0, 0, 320, 480});
            break;
        case 1:
            (void)driver().snapshot();
            break;
        case 2:
            driver().tap(in.point());
            break;
        default: {
            const ui::Point from = in.point(), to = in.point();
            if (!driver().window().isTouching()) driver().drag(from, to, 1 + in.byte() % 6);
            break;
        }
    }
}

// --- What holds at rest (no finger down, a second or more since the last call).

void checkSwitch(SwSegmentedControl& c) {
    const auto& rects = c.thumbRects();
    if (rects.empty() || c.selectedIndex() >= rects.size() || c.isTracking()) return;
    const ui::Rect& on = rects[c.selectedIndex()];
    // Insets that are no numbers give a thumb no place to compare, and ones
    // of huge widths no place a frame keeps to the point.
    if (!finite(on) || !finite(c.thumb()->frame()) || std::fabs(on.maxX()) > 1e6 || std::fabs(on.maxY()) > 1e6) return;
    if (!near(c.thumb()->frame(), on)) fail("a switch at rest has its thumb off the selected segment");
    if (c.thumb()->label()->text() != c.titles()[c.selectedIndex()])
        fail("a switch at rest shows a title other than the selected segment's");
}

void checkMarquee(const Widget& wd) {
    auto& m = static_cast<MarqueeLabel&>(*wd.view);
    if (!m.labelize() && !wd.shutDown) return;
    if (m.awayFromHome()) fail("a still marquee is away from home");
    const ui::Rect home = m.homeLabelFrame();
    if (finite(home) && finite(m.subLabel()->frame()) && m.subLabel()->frame() != home)
        fail("a still marquee's text is not at home");
}

void checkAtRest(World& w) {
    for (auto& wd : w.widgets) {
        if (!wd.view) continue;
        switch (wd.kind) {
            case kSwitch:
                checkSwitch(static_cast<SwSegmentedControl&>(*wd.view));
                break;
            case kMarquee:
                checkMarquee(wd);
                break;
            case kPanel:
                if (wd.closed && wd.view->superview()) fail("a closed panel stays in its superview");
                break;
            case kKenBurns: {
                auto& k = static_cast<KenBurnsView&>(*wd.view);
                const int i = k.currentImage();
                if (k.isRunning() && !k.imagesArray().empty() && (i < 0 || size_t(i) >= k.imagesArray().size()))
                    fail("a slideshow's current image is none of its images");
                break;
            }
            default:
                break;
        }
    }
}

// Checked after every call.
void checkAlways(World& w) {
    for (auto& wd : w.widgets) {
        if (!wd.view || wd.kind != kBar) continue;
        auto& b = static_cast<StripedProgressBar&>(*wd.view);
        const bool running = b.animationTimer() && b.animationTimer()->isValid();
        if (running != (b.isAnimated() && b.window() != nullptr))
            fail("a bar's redraw timer runs other than while it is animated and in a window");
        if (!(b.progress() >= 0 && b.progress() <= 1)) fail("a bar's progress is outside 0 to 1");
    }
    auto& m = DnNotificationManager::sharedManager();
    if (m.showingNotificationForAlert() && m.notificationQueueForAlert().empty())
        fail("an alert strip shows with none queued");
    if (m.showingNotificationForAD() && m.notificationQueueForAD().empty()) fail("a banner shows with none queued");
}

// --- Callbacks that misbehave, and none and empty arguments.

// A call back into the widget that is calling out.
void callBackInto(ui::View* caller) {
    const std::shared_ptr<ui::View> keep = caller->shared_from_this();
    if (auto* c = dynamic_cast<SwSegmentedControl*>(caller)) {
        c->toggle();
    } else if (auto* m = dynamic_cast<HorizMenu*>(caller)) {
        m->reloadData();
        m->setSelectedIndex(0, true);
    } else if (auto* p = dynamic_cast<ModalPanel*>(caller)) {
        p->show();
        p->closePressed();
    } else if (auto* h = dynamic_cast<PrRefreshTableHeaderView*>(caller)) {
        h->refreshLastUpdatedDate();
        if (auto* table = dynamic_cast<ui::ScrollView*>(h->superview())) h->prRefreshScrollViewDidEndDragging(table);
    } else if (auto* k = dynamic_cast<KenBurnsView*>(caller)) {
        k->resumeAnimation();
        k->animateWithImages({stage().pictures[0], stage().pictures[1]}, 0.5f, true, false);
    }
    caller->setNeedsLayout();
    caller->layoutIfNeeded();
}

// None and empty delegates, data sources, blocks, tasks and pictures.
void noneCall(World& w, Widget& wd, Reader& in) {
    const uint8_t what = in.byte();
    const std::shared_ptr<ui::View> keep = wd.view;
    if (auto* c = dynamic_cast<SwSegmentedControl*>(keep.get())) {
        c->changeHandler = nullptr;
        c->selectedSegmentChangedHandler = nullptr;
        c->setBackgroundImage(nullptr);
        c->toggle();
    } else if (auto* m = dynamic_cast<HorizMenu*>(keep.get())) {
        if (what & 1) m->setDataSource(nullptr);
        if (what & 2) m->setItemSelectedDelegate(nullptr);
        m->reloadData();
        m->buttonTapped(nullptr);
        if (!m->itemButtons().empty()) m->buttonTapped(m->itemButtons()[0].get());
        m->setDataSource(&w.menu);
        m->setItemSelectedDelegate(&w.menu);
    } else if (auto* p = dynamic_cast<ModalPanel*>(keep.get())) {
        p->setOnClosePressed(nullptr);
        if (what & 1) p->setDelegate(nullptr);
        p->hideWithOnComplete(nullptr);
        p->closePressed();
        p->setDelegate(&w.panel);
    } else if (auto* h = dynamic_cast<PrRefreshTableHeaderView*>(keep.get())) {
        h->setDelegate(nullptr);
        h->refreshLastUpdatedDate();
        h->prRefreshScrollViewDidScroll(nullptr);
        h->prRefreshScrollViewDidEndDragging(nullptr);
        h->prRefreshScrollViewDataSourceDidFinishedLoading(nullptr);
        h->setDelegate(&w.refresh);
    } else if (auto* k = dynamic_cast<KenBurnsView*>(keep.get())) {
        k->setDelegate(nullptr);
        k->animateWithImages({nullptr, stage().pictures[1], nullptr}, float(in.real()), what & 1, what & 2);
        k->setDelegate(&w.slides);
    } else if (auto* hud = dynamic_cast<ProgressHUD*>(keep.get())) {
        hud->setDelegate(nullptr);
        hud->showWhileExecuting(nullptr, what & 1);
    }
}

// Calls 0xF8-0xFF: the misdeed the next one to four callbacks commit, or
// none and empty arguments to a widget.
void troubleCall(World& w, uint8_t c, Reader& in) {
    if (c % 2 == 0) {
        w.misdeed = in.byte();
        w.misdeedsLeft = 1 + (c >> 1);
        return;
    }
    Widget* wd = w.widget(in);
    if (!wd || !wd->view) return;
    noneCall(w, *wd, in);
}

// Calls: 0 make a widget, 1-3 a call on one, 4 its view, 5 a touch, 6 the
// clock, 7 notices, 8 the host and window.
void call(World& w, Reader& in) {
    const uint8_t raw = in.byte();
    if (raw >= 0xF8) {
        troubleCall(w, uint8_t(raw - 0xF8), in);
        driver().settle();
        checkAlways(w);
        return;
    }
    const uint8_t c = raw % 9;
    if (c == 0)
        makeCall(w, in);
    else if (c <= 3)
        widgetCall(w, in);
    else if (c == 4)
        viewCall(w, in);
    else if (c == 5)
        touchCall(w, in);
    else if (c == 6)
        advance(w, in);
    else if (c == 7)
        notificationCall(w, in);
    else
        hostCall(w, in);
    driver().settle();
    checkAlways(w);
}

// Everything of the input taken away: the tasks let go and waited for, the
// notices cleaned up, the widgets out of the window and their timers run out.
void tearDown(World& w) {
    ui::Window& win = driver().window();
    if (win.isTouching()) win.sendTouch(ui::TouchPhase::Cancelled, {0, 0}, w.touchTime += 0.01);
    stage().gate.set(true);
    for (auto& h : w.tasked) foundation::RunLoop::main().runUntil([&] { return !h->taskInProgress(); }, 20);
    w.tasked.clear();
    auto& m = DnNotificationManager::sharedManager();
    m.cleanUpNotificationQueue();
    m.cleanUpNotificationQueueForAlert();
    for (auto& wd : w.widgets) {
        if (auto* table = dynamic_cast<ui::TableView*>(wd.outer.get())) table->setTableDelegate(nullptr);
        if (wd.outer) wd.outer->removeFromSuperview();
        if (wd.view) wd.view->removeFromSuperview();
    }
    w.widgets.clear();
    w.host->removeFromSuperview();
    w.host.reset();
    driver().advance(5);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ui::setTextMeasurer(std::make_shared<ui::FixedWidthTextMeasurer>());
    Stage& s = stage();
    s.driver = std::make_unique<shell::Driver>(ui::Size{320, 480}, 1);
    ui::Application::shared().setDelegate(std::make_shared<WindowDelegate>());
    s.pictures[0] = ui::Image::create(320, 25);
    s.pictures[1] = ui::Image::create(1, 1);
    s.pictures[2] = ui::Image::create(40, 900);
    s.pictures[3] = ui::Image::create(1, 1, 3);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    World w;
    w.widgets.reserve(kMaxWidgets);
    w.host = ui::View::create({0, 0, 320, 480});
    driver().window().addSubview(w.host);
    gWorld = &w;
    for (int calls = 0; calls < kMaxCalls && in.more(); ++calls) {
        try {
            call(w, in);
        } catch (const Thrown&) {
            // Thrown by a callback out of the call: the widgets go on.
        }
    }
    w.misdeedsLeft = 0;
    tearDown(w);
    gWorld = nullptr;
    return 0;
}
