#pragma once
// Pictures: premultiplied ARGB pixels with a scale (pixels per point), an
// orientation and optional cap insets for stretching. Decodes PNG and JPEG,
// encodes PNG and JPEG, and finds bundle pictures by name (preferring "@2x" files on
// a screen of scale 2).

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Result.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/UiError.h"

namespace ui {

enum class ImageOrientation {
    Up = 0,
    Down = 1,   // turned 180 degrees
    Left = 2,   // turned 90 degrees counter-clockwise
    Right = 3,  // turned 90 degrees clockwise
    UpMirrored = 4,
    DownMirrored = 5,
    LeftMirrored = 6,
    RightMirrored = 7,
};

// One pixel, straight (not premultiplied) RGBA.
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

struct ImageDecodeOptions {
    // A JPEG may be decoded at 1/2, 1/4 or 1/8 of its size (the decoder
    // scales while it decodes) as long as both sides keep at least this many
    // pixels; 0 keeps the full size. For callers that scale the picture down
    // anyway.
    int minimumSide = 0;
};

class Image {
public:
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Takes a reference to an ARGB32 image surface.
    static std::shared_ptr<Image> fromSurface(cairo_surface_t* surface, double scale = 1,
                                              ImageOrientation orientation = ImageOrientation::Up);
    // A transparent picture of the given pixel size.
    static std::shared_ptr<Image> create(int pixelWidth, int pixelHeight, double scale = 1);
    // Straight RGBA rows, width * 4 bytes each.
    static std::shared_ptr<Image> fromRgba(int pixelWidth, int pixelHeight, const uint8_t* rgba, double scale = 1);
    // A picture whose pixels are made when they are first read (drawn,
    // sampled, encoded), by `make`, on the reading thread; readers on other
    // threads wait for that one call, and every reader after it (copies made
    // by withScale and stretchable too) gets its pixels. The size is known at
    // once. What make gives must have the promised size; when it gives
    // nothing (or another size) the picture reads as transparent.
    static std::shared_ptr<Image> lazy(int pixelWidth, int pixelHeight, std::function<std::shared_ptr<Image>()> make,
                                       double scale = 1, ImageOrientation orientation = ImageOrientation::Up);

    // The most pixels a decoded picture may have (a 48-megapixel photo fits;
    // its pixels take at most 256 MB).
    static constexpr int64_t kMaxPixels = int64_t(1) << 26;
    using DecodeOptions = ImageDecodeOptions;

    // PNG or JPEG by their signatures. An error (kUiErrorDomain) for
    // anything else, damaged data (a JPEG that ends early or has corrupt data
    // included) or a picture of more than kMaxPixels pixels.
    static foundation::Result<std::shared_ptr<Image>> fromData(const std::vector<uint8_t>& data, double scale = 1,
                                                               const DecodeOptions& options = {});
    static foundation::Result<std::shared_ptr<Image>> fromFile(const std::string& path, double scale = 1,
                                                               const DecodeOptions& options = {});
    static foundation::Result<std::shared_ptr<Image>> decodePNG(const std::vector<uint8_t>& data, double scale = 1);
    static foundation::Result<std::shared_ptr<Image>> decodeJPEG(const std::vector<uint8_t>& data, double scale = 1,
                                                                 const DecodeOptions& options = {});
    // A picture of the bundle by name: "name@2x.png" first on a scale-2 screen,
    // then the name as given, then the name with ".png". Cached by name and scale.
    static std::shared_ptr<Image> named(const std::string& name);
    static void clearNamedCache();

    // The same pixels with another scale and orientation.
    std::shared_ptr<Image> withScale(double scale, ImageOrientation orientation = ImageOrientation::Up) const;
    // The same pixels stretched in the middle: the left and top caps stay, the
    // right cap is width - left - 1 and the bottom cap height - top - 1 (a zero
    // cap stretches the whole side). In points.
    std::shared_ptr<Image> stretchable(int leftCapWidth, int topCapHeight) const;

    // Size in points, after orientation.
    Size size() const;
    double scale() const { return scale_; }
    ImageOrientation orientation() const { return orientation_; }
    int pixelWidth() const;
    int pixelHeight() const;
    // Whether the picture has an alpha channel, whatever its pixels hold: a
    // PNG of a colour type with alpha or with a transparency chunk, and every
    // picture made from pixels here; not a JPEG, another PNG or a picture of
    // a surface without alpha.
    bool hasAlphaChannel() const { return hasAlphaChannel_; }
    // Cap insets in points (all zero when not stretchable).
    EdgeInsets capInsets() const { return caps_; }
    bool isStretchable() const { return stretchable_; }
    int leftCapWidth() const { return int(caps_.left); }
    int topCapHeight() const { return int(caps_.top); }

    // The pixels (made first for a lazy picture).
    cairo_surface_t* surface() const;
    // The pixel at (x, y) of the stored pixels (orientation not applied).
    Rgba pixel(int x, int y) const;
    // Straight RGBA rows of the stored pixels.
    std::vector<uint8_t> rgbaPixels() const;

    std::vector<uint8_t> encodePNG() const;
    bool writePNG(const std::string& path) const;
    // Baseline JPEG of the stored pixels (quality 0 to 1), composited over
    // black where they are not opaque; empty on failure.
    std::vector<uint8_t> encodeJPEG(double quality) const;

    // Draws the picture into rect of the cairo context (user space), with its
    // orientation, nine-slice stretching when stretchable, at the given alpha.
    void draw(cairo_t* cr, const Rect& rect, double alpha = 1) const;

private:
    struct LazyPixels;
    Image(cairo_surface_t* s, double scale, ImageOrientation o);
    Image(std::shared_ptr<LazyPixels> lazy, double scale, ImageOrientation o);
    // Null for a lazy picture, whose pixels lazy_ holds.
    cairo_surface_t* surface_;
    std::shared_ptr<LazyPixels> lazy_;
    double scale_;
    ImageOrientation orientation_;
    EdgeInsets caps_;
    bool stretchable_ = false;
    bool hasAlphaChannel_ = true;
};

using ImageRef = std::shared_ptr<Image>;

}  // namespace ui
