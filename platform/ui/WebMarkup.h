#pragma once
// What a page may hold. The HTML parser's work grows with the square of the
// nesting, and every element costs memory in the parser, the page and the
// layout: markup is looked over once, linearly, before it is parsed. Start
// tags nested deeper than the scan's limit are left out (their content stays,
// and the document drops everything deeper than its own limit after parsing),
// and past the page's element or byte budget the rest of the markup is left
// out.

#include <cstddef>
#include <string>

namespace ui::web {

struct BoundedMarkup {
    std::string kept;
    size_t stripped = 0;  // start tags nested too deep, left out
    size_t elements = 0;  // start tags kept
    bool cut = false;     // the budget ran out: the rest was left out
};

// `depth` is the level the markup goes in at; levels past `maxDepth` are left
// out; at most `maxElements` start tags and about `maxBytes` bytes are kept.
BoundedMarkup boundMarkup(const std::string& html, int depth, int maxDepth, size_t maxElements, size_t maxBytes);

}  // namespace ui::web
