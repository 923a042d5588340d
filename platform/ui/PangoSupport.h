#pragma once
// Shared pango set-up: one context per thread with fixed font options, so
// that measuring and drawing agree.

#include <pango/pangocairo.h>

#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/Text.h"

namespace ui::detail {

// The thread's measuring context (owned by the thread).
PangoContext* measuringContext();
// Applies the fixed font options to a context.
void configureContext(PangoContext* ctx);
PangoFontDescription* describe(const Font& font);  // caller frees
// The size in points the font is set in: its own between 0.1 and
// kLargestPointSize, the nearest end of that range otherwise (0.1 when it is
// no number). Pango refuses sizes beyond the range, and cairo keeps the
// broken font it then makes.
constexpr double kSmallestPointSize = 0.1;
constexpr double kLargestPointSize = 4096;
double usablePointSize(double points);

// A layout of the text for the font. width < 0: no wrapping.
PangoLayout* makeLayout(PangoContext* ctx, const std::string& text, const Font& font, double width, LineBreakMode mode,
                        int maxLines);
// Number of lines to keep: all, or maxLines when > 0.
int keptLines(PangoLayout* layout, int maxLines);
// Number of lines whose bottom lies within the height (at least one).
int linesWithin(PangoLayout* layout, double height);
// Logical size of the first n lines, in points.
Size linesSize(PangoLayout* layout, int n);

}  // namespace ui::detail
