#pragma once
// What the layout engine asks of the platform for a web view's page: fonts
// and text measured and drawn with pango, pictures, backgrounds, borders and
// list markers drawn with cairo, clips, the viewport, style sheets and where
// lines may break.

#include <cairo.h>
#include <litehtml/litehtml.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/WebNavigation.h"

namespace ui::web {

// The layout engine's context, with the style sheet every page starts from.
litehtml::context& sharedContext();

class PageContainer : public litehtml::document_container {
public:
    // Pictures and style sheets load from what the page's addresses name.
    explicit PageContainer(const Addresses& addresses);

    void setViewport(int width, int height) {
        width_ = width;
        viewportHeight_ = height;
    }
    int width() const { return width_; }
    int viewportHeight() const { return viewportHeight_; }
    // A new page loads its pictures anew.
    void forgetImages() { images_.clear(); }
    // Draws the page into the target, only what lies within the clip.
    void draw(litehtml::document& doc, cairo_t* cr, const litehtml::position& clip);

    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight, litehtml::font_style italic,
                                   unsigned int decoration, litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr h) override;
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr h) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr h,
                   litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override { return 16; }
    const litehtml::tchar_t* get_default_font_name() const override { return defaultFamily_.c_str(); }
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool redraw_on_ready) override;
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b, const litehtml::position& p,
                      bool root) override;
    void set_caption(const litehtml::tchar_t*) override {}
    void set_base_url(const litehtml::tchar_t*) override {}
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
    void set_cursor(const litehtml::tchar_t*) override {}
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override;
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& radiuses, bool valid_x,
                  bool valid_y) override;
    void del_clip() override;
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t* tag_name,
                                                      const litehtml::string_map& attributes,
                                                      const std::shared_ptr<litehtml::document>& doc) override;
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;
    void split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& on_word,
                    const std::function<void(const litehtml::tchar_t*)>& on_space) override;

private:
    ImageRef image(const std::string& src);
    void applyClip(cairo_t* cr) const;

    const Addresses& addresses_;
    int width_ = 320;
    int viewportHeight_ = 480;
    std::map<std::string, ImageRef> images_;
    std::vector<litehtml::position> clips_;
    std::string defaultFamily_;
};

}  // namespace ui::web
