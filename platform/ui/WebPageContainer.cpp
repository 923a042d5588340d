#include "platform/ui/WebPageContainer.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <unordered_map>

#include "platform/foundation/FileRead.h"
#include "platform/ui/Font.h"
#include "platform/ui/PangoSupport.h"

namespace ui::web {

namespace {

// The largest style sheet file read.
constexpr size_t kMaxStyleSheetBytes = size_t(4) << 20;

// ---------------------------------------------------------------------------
// The style sheet every page starts from.

const char* kMasterCss = R"CSS(
html { display: block; }
head, style, script, meta, title, link, base, template { display: none; }
body { display: block; margin: 8px; }
div, p, h1, h2, h3, h4, h5, h6, ul, ol, dl, dt, dd, blockquote, pre, address, center, section, article,
header, footer, nav, aside, figure, figcaption, form, hr, main { display: block; }
p, blockquote, figure, dl { margin-top: 1em; margin-bottom: 1em; }
blockquote { margin-left: 40px; margin-right: 40px; }
dd { margin-left: 40px; }
h1 { font-size: 2em; margin-top: 0.67em; margin-bottom: 0.67em; font-weight: bold; }
h2 { font-size: 1.5em; margin-top: 0.83em; margin-bottom: 0.83em; font-weight: bold; }
h3 { font-size: 1.17em; margin-top: 1em; margin-bottom: 1em; font-weight: bold; }
h4 { font-size: 1em; margin-top: 1.33em; margin-bottom: 1.33em; font-weight: bold; }
h5 { font-size: 0.83em; margin-top: 1.67em; margin-bottom: 1.67em; font-weight: bold; }
h6 { font-size: 0.67em; margin-top: 2.33em; margin-bottom: 2.33em; font-weight: bold; }
b, strong, th { font-weight: bold; }
i, em, cite, var, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
small { font-size: 0.83em; }
big { font-size: 1.17em; }
sub { vertical-align: sub; font-size: 0.83em; }
sup { vertical-align: super; font-size: 0.83em; }
center { text-align: center; }
pre, code, tt, kbd, samp { font-family: monospace; }
pre { white-space: pre; margin-top: 1em; margin-bottom: 1em; }
ul, ol { margin-top: 1em; margin-bottom: 1em; padding-left: 40px; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul, ol ul { list-style-type: circle; margin-top: 0; margin-bottom: 0; }
li { display: list-item; }
a { color: #0000EE; text-decoration: underline; cursor: pointer; }
hr { border-style: inset; border-width: 1px; margin-top: 0.5em; margin-bottom: 0.5em; color: gray; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
caption { display: table-caption; text-align: center; }
img, iframe, video, object, embed { display: inline-block; }
br { display: block; }
)CSS";

// ---------------------------------------------------------------------------
// Line breaking: words break at white space as usual, and CJK text may break
// between any two characters. Closing punctuation stays with the character
// before it so that no line starts with a comma or a full stop.

bool isCjk(uint32_t cp) {
    return (cp >= 0x2E80 && cp <= 0x2FFF) || (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0x3040 && cp <= 0x30FF) ||
           (cp >= 0x3100 && cp <= 0x31FF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
           (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
           (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x2FA1F);
}

bool isClosingPunctuation(uint32_t cp) {
    static const uint32_t marks[] = {0x3001, 0x3002, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF01, 0xFF1F, 0xFF09,
                                     0x300D, 0x300F, 0x300B, 0x3009, 0x3011, 0x201D, 0x2019, 0x2026, 0x3015};
    return std::find(std::begin(marks), std::end(marks), cp) != std::end(marks);
}

// Decodes one UTF-8 sequence at s[i]; advances i. Bad bytes decode as themselves.
uint32_t nextCodePoint(const std::string& s, size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    if (i + size_t(len) > s.size()) len = 1;
    uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
    i += size_t(len);
    return cp;
}

// ---------------------------------------------------------------------------
// Fonts and drawing.

struct FontData {
    PangoFontDescription* desc = nullptr;
    bool underline = false;
    bool strike = false;
    PangoLayout* measurer = nullptr;              // reused for every width
    std::unordered_map<std::string, int> widths;  // words repeat, CJK characters most of all
    double descent = 0;
};

// The system family, used after the page's families for anything they lack.
std::string systemFamilies() {
    PangoFontDescription* d = detail::describe(Font::systemFont(14));
    std::string f = pango_font_description_get_family(d) ? pango_font_description_get_family(d) : "sans-serif";
    pango_font_description_free(d);
    return f;
}

PangoLayout* makeLayout(PangoContext* ctx, const char* text, const FontData* f) {
    PangoLayout* l = pango_layout_new(ctx);
    pango_layout_set_font_description(l, f->desc);
    pango_layout_set_text(l, text, -1);
    return l;
}

void setColor(cairo_t* cr, const litehtml::web_color& c) {
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

}  // namespace

litehtml::context& sharedContext() {
    static litehtml::context* ctx = [] {
        auto* c = new litehtml::context();
        c->load_master_stylesheet(kMasterCss);
        return c;
    }();
    return *ctx;
}

PageContainer::PageContainer(const Addresses& addresses) : addresses_(addresses), defaultFamily_(systemFamilies()) {}

void PageContainer::draw(litehtml::document& doc, cairo_t* cr, const litehtml::position& clip) {
    clips_.clear();
    doc.draw(reinterpret_cast<litehtml::uint_ptr>(cr), 0, 0, &clip);
}

ImageRef PageContainer::image(const std::string& src) {
    auto it = images_.find(src);
    if (it != images_.end()) return it->second;
    ImageRef img;
    std::string path = addresses_.localPath(src);
    if (!path.empty()) img = Image::fromFile(path).valueOr(nullptr);
    images_[src] = img;
    return img;
}

litehtml::uint_ptr PageContainer::create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                              litehtml::font_style italic, unsigned int decoration,
                                              litehtml::font_metrics* fm) {
    std::string families;
    for (const char* p = faceName ? faceName : ""; *p; ++p)
        if (*p != '\'' && *p != '"') families += *p;
    families += families.empty() ? defaultFamily_ : ", " + defaultFamily_;
    auto* f = new FontData();
    f->desc = pango_font_description_new();
    pango_font_description_set_family(f->desc, families.c_str());
    pango_font_description_set_absolute_size(f->desc, std::max(1, size) * PANGO_SCALE);
    pango_font_description_set_weight(f->desc, PangoWeight(std::clamp(weight, 100, 900)));
    pango_font_description_set_style(f->desc,
                                     italic == litehtml::fontStyleItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    f->underline = decoration & litehtml::font_decoration_underline;
    f->strike = decoration & litehtml::font_decoration_linethrough;
    if (fm) {
        PangoFontMetrics* m = pango_context_get_metrics(detail::measuringContext(), f->desc, nullptr);
        fm->ascent = int(std::lround(double(pango_font_metrics_get_ascent(m)) / PANGO_SCALE));
        fm->descent = int(std::lround(double(pango_font_metrics_get_descent(m)) / PANGO_SCALE));
        fm->height = fm->ascent + fm->descent;
        fm->x_height = std::max(1, fm->ascent / 2);
        fm->draw_spaces = f->underline || f->strike;
        pango_font_metrics_unref(m);
    }
    {
        PangoFontMetrics* m = pango_context_get_metrics(detail::measuringContext(), f->desc, nullptr);
        f->descent = std::lround(double(pango_font_metrics_get_descent(m)) / PANGO_SCALE);
        pango_font_metrics_unref(m);
    }
    return reinterpret_cast<litehtml::uint_ptr>(f);
}

void PageContainer::delete_font(litehtml::uint_ptr h) {
    auto* f = reinterpret_cast<FontData*>(h);
    if (!f) return;
    if (f->measurer) g_object_unref(f->measurer);
    pango_font_description_free(f->desc);
    delete f;
}

int PageContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr h) {
    auto* f = reinterpret_cast<FontData*>(h);
    if (!f || !text) return 0;
    auto known = f->widths.find(text);
    if (known != f->widths.end()) return known->second;
    if (!f->measurer) {
        f->measurer = pango_layout_new(detail::measuringContext());
        pango_layout_set_font_description(f->measurer, f->desc);
    }
    pango_layout_set_text(f->measurer, text, -1);
    PangoRectangle logical;
    pango_layout_get_extents(f->measurer, nullptr, &logical);
    int w = int(std::ceil(double(logical.width) / PANGO_SCALE));
    f->widths.emplace(text, w);
    return w;
}

void PageContainer::applyClip(cairo_t* cr) const {
    for (const auto& c : clips_) {
        cairo_rectangle(cr, c.x, c.y, c.width, c.height);
        cairo_clip(cr);
    }
}

void PageContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr h,
                              litehtml::web_color color, const litehtml::position& pos) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    auto* f = reinterpret_cast<FontData*>(h);
    if (!cr || !f || !text) return;
    cairo_save(cr);
    applyClip(cr);
    PangoContext* pctx = pango_cairo_create_context(cr);
    detail::configureContext(pctx);
    PangoLayout* l = makeLayout(pctx, text, f);
    if (f->underline || f->strike) {
        PangoAttrList* attrs = pango_attr_list_new();
        if (f->underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (f->strike) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
        pango_layout_set_attributes(l, attrs);
        pango_attr_list_unref(attrs);
    }
    double descent = f->descent;
    double baseline = double(pango_layout_get_baseline(l)) / PANGO_SCALE;
    setColor(cr, color);
    cairo_move_to(cr, pos.x, pos.bottom() - descent - baseline);
    pango_cairo_show_layout(cr, l);
    g_object_unref(l);
    g_object_unref(pctx);
    cairo_restore(cr);
}

int PageContainer::pt_to_px(int pt) const { return int(std::lround(pt * 96.0 / 72.0)); }

void PageContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    if (!cr) return;
    cairo_save(cr);
    applyClip(cr);
    setColor(cr, marker.color);
    const auto& p = marker.pos;
    switch (marker.marker_type) {
        case litehtml::list_style_type_circle:
            cairo_set_line_width(cr, 1);
            cairo_arc(cr, p.x + p.width / 2.0, p.y + p.height / 2.0, p.width / 2.0 - 0.5, 0, 2 * M_PI);
            cairo_stroke(cr);
            break;
        case litehtml::list_style_type_square:
            cairo_rectangle(cr, p.x, p.y, p.width, p.height), cairo_fill(cr);
            break;
        case litehtml::list_style_type_disc:
            cairo_arc(cr, p.x + p.width / 2.0, p.y + p.height / 2.0, p.width / 2.0, 0, 2 * M_PI);
            cairo_fill(cr);
            break;
        case litehtml::list_style_type_none:
            break;
        default:
            if (marker.font && marker.index > 0) {
                std::string n = std::to_string(marker.index) + ".";
                litehtml::position tp = p;
                tp.width = text_width(n.c_str(), marker.font);
                tp.x = p.x + p.width - tp.width;
                cairo_restore(cr);
                draw_text(hdc, n.c_str(), marker.font, marker.color, tp);
                return;
            }
            break;
    }
    cairo_restore(cr);
}

void PageContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t*, bool) {
    if (src) image(src);
}

void PageContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t*, litehtml::size& sz) {
    ImageRef img = src ? image(src) : nullptr;
    if (img) {
        sz.width = int(std::lround(img->size().width));
        sz.height = int(std::lround(img->size().height));
    } else {
        sz.width = sz.height = 0;
    }
}

void PageContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    if (!cr) return;
    cairo_save(cr);
    applyClip(cr);
    cairo_rectangle(cr, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height);
    cairo_clip(cr);
    if (bg.color.alpha > 0) {
        setColor(cr, bg.color);
        cairo_paint(cr);
    }
    if (!bg.image.empty()) {
        ImageRef img = image(bg.image);
        if (img && bg.image_size.width > 0 && bg.image_size.height > 0) {
            Rect r{double(bg.position_x), double(bg.position_y), double(bg.image_size.width),
                   double(bg.image_size.height)};
            bool repeat = bg.repeat != litehtml::background_repeat_no_repeat;
            if (!repeat) {
                img->draw(cr, r);
            } else {
                for (double y = r.origin.y; y < bg.clip_box.bottom(); y += r.size.height)
                    for (double x = r.origin.x; x < bg.clip_box.right(); x += r.size.width)
                        img->draw(cr, {x, y, r.size.width, r.size.height});
            }
        }
    }
    cairo_restore(cr);
}

void PageContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b, const litehtml::position& p,
                                 bool) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    if (!cr) return;
    cairo_save(cr);
    applyClip(cr);
    auto side = [&](const litehtml::border& s, double x, double y, double w, double h) {
        if (s.width <= 0 || s.style == litehtml::border_style_none || s.style == litehtml::border_style_hidden) return;
        setColor(cr, s.color);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
    };
    side(b.top, p.x, p.y, p.width, b.top.width);
    side(b.bottom, p.x, p.bottom() - b.bottom.width, p.width, b.bottom.width);
    side(b.left, p.x, p.y, b.left.width, p.height);
    side(b.right, p.right() - b.right.width, p.y, b.right.width, p.height);
    cairo_restore(cr);
}

void PageContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    if (tt == litehtml::text_transform_uppercase)
        for (auto& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (tt == litehtml::text_transform_lowercase)
        for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
}

void PageContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring&) {
    std::string path = addresses_.localPath(url);
    if (path.empty()) return;
    // Only a regular file of a style sheet's size: a pipe would hold the
    // main thread, and a device or a huge file would fill the memory.
    if (auto sheet = foundation::readFile(path, kMaxStyleSheetBytes)) text = std::move(*sheet);
}

void PageContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) {
    clips_.push_back(pos);
}

void PageContainer::del_clip() {
    if (!clips_.empty()) clips_.pop_back();
}

void PageContainer::get_client_rect(litehtml::position& client) const {
    client.x = 0;
    client.y = 0;
    client.width = width_;
    client.height = viewportHeight_;
}

std::shared_ptr<litehtml::element> PageContainer::create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                                 const std::shared_ptr<litehtml::document>&) {
    return nullptr;
}

void PageContainer::get_media_features(litehtml::media_features& media) const {
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = width_;
    media.height = media.device_height = viewportHeight_;
    media.color = 8;
    media.color_index = 256;
    media.monochrome = 0;
    media.resolution = 96;
}

void PageContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    language = "zh";
    culture = "CN";
}

void PageContainer::split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& on_word,
                               const std::function<void(const litehtml::tchar_t*)>& on_space) {
    std::string s = text ? text : "";
    std::string word;
    bool wordIsCjk = false;
    auto flush = [&] {
        if (!word.empty()) on_word(word.c_str());
        word.clear();
        wordIsCjk = false;
    };
    for (size_t i = 0; i < s.size();) {
        size_t start = i;
        uint32_t cp = nextCodePoint(s, i);
        std::string ch = s.substr(start, i - start);
        if (cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == '\f') {
            flush();
            on_space(ch.c_str());
        } else if (isClosingPunctuation(cp)) {
            word += ch;
        } else if (isCjk(cp)) {
            flush();
            word = ch;
            wordIsCjk = true;
        } else {
            if (wordIsCjk) flush();
            word += ch;
        }
    }
    flush();
}

}  // namespace ui::web
