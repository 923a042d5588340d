#include "platform/ui/WebMarkup.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "platform/ui/WebDocument.h"

namespace ui::web {

namespace {

// Tags that add no level: they hold nothing, or the parser closes them by
// itself when their end tag is missing.
bool addsNoLevel(const std::string& t) {
    static const char* const kTags[] = {"p",      "li",       "dt",    "dd",    "tr",    "td",       "th",
                                        "option", "optgroup", "thead", "tbody", "tfoot", "colgroup", "rb",
                                        "rt",     "rp",       "rtc",   "html",  "head",  "body"};
    return isVoidTag(t) || std::find(std::begin(kTags), std::end(kTags), t) != std::end(kTags);
}

bool holdsRawText(const std::string& t) {
    return isRawTextTag(t) || t == "textarea" || t == "title" || t == "xmp" || t == "noscript";
}

// One pass over the markup, from the start to the end or to where the budget
// runs out; each step takes what stands at the read position and moves past it.
class MarkupScan {
public:
    MarkupScan(const std::string& html, int depth, int maxDepth, size_t maxElements, size_t maxBytes)
        : html_(html),
          n_(html.size()),
          base_(depth),
          depth_(depth),
          maxDepth_(maxDepth),
          maxElements_(maxElements),
          maxBytes_(maxBytes) {}

    BoundedMarkup run() {
        while (i_ < n_ && !out_.cut) {
            if (out_.kept.size() > maxBytes_) {
                out_.cut = true;
                break;
            }
            const size_t lt = html_.find('<', i_);
            copyTo(lt == std::string::npos ? n_ : lt);
            if (i_ < n_) markup();
        }
        return std::move(out_);
    }

private:
    struct Tag {
        std::string name;  // lower case
        size_t gt;         // its '>' (npos when the markup ends first)
        size_t end;        // just past it
        bool closing;
        bool selfClosing;
        bool level;  // it opens or closes a level
    };

    void copyTo(size_t end) {
        out_.kept.append(html_, i_, end - i_);
        i_ = end;
    }

    // The markup starting with the '<' at the read position.
    void markup() {
        if (html_.compare(i_, 4, "<!--") == 0) {
            const size_t e = html_.find("-->", i_ + 4);
            copyTo(e == std::string::npos ? n_ : e + 3);
            return;
        }
        const bool closing = i_ + 1 < n_ && html_[i_ + 1] == '/';
        const size_t nameStart = i_ + (closing ? 2 : 1);
        if (nameStart >= n_ || !std::isalpha(static_cast<unsigned char>(html_[nameStart]))) {
            notATag(closing, nameStart);
            return;
        }
        const Tag tag = readTag(closing, nameStart);
        if (tag.closing)
            endTag(tag);
        else
            startTag(tag);
    }

    // A doctype or processing instruction is kept whole; any other '<' is text.
    void notATag(bool closing, size_t nameStart) {
        if (nameStart < n_ && !closing && (html_[nameStart] == '!' || html_[nameStart] == '?')) {
            const size_t gt = html_.find('>', nameStart);
            copyTo(gt == std::string::npos ? n_ : gt + 1);
        } else {
            out_.kept += '<';
            ++i_;
        }
    }

    Tag readTag(bool closing, size_t nameStart) const {
        size_t nameEnd = nameStart;
        while (nameEnd < n_ && (std::isalnum(static_cast<unsigned char>(html_[nameEnd])) || html_[nameEnd] == '-'))
            ++nameEnd;
        Tag t;
        t.name = lower(html_.substr(nameStart, nameEnd - nameStart));
        t.gt = tagEnd(nameEnd);
        t.end = t.gt == std::string::npos ? n_ : t.gt + 1;
        t.closing = closing;
        t.selfClosing = t.gt != std::string::npos && t.gt > nameEnd && html_[t.gt - 1] == '/';
        t.level = !addsNoLevel(t.name);
        return t;
    }

    void endTag(const Tag& t) {
        if (t.level && depth_ > maxDepth_) {
            --depth_;  // its start tag was left out
            i_ = t.end;
            return;
        }
        if (t.level && depth_ > base_) --depth_;
        copyTo(t.end);
    }

    void startTag(const Tag& t) {
        if (t.level && !t.selfClosing && depth_ + 1 > maxDepth_) {
            leaveOut(t);
            return;
        }
        if (out_.elements >= maxElements_) {
            out_.cut = true;
            return;
        }
        ++out_.elements;
        if (t.level && !t.selfClosing) ++depth_;
        copyTo(t.end);
        if (holdsRawText(t.name) && !t.selfClosing) copyTo(rawTextEnd(i_, t.name));
    }

    // A start tag nested too deep: its content stays, one level deeper; a
    // raw-text element goes with its text and end tag.
    void leaveOut(const Tag& t) {
        ++out_.stripped;
        if (!holdsRawText(t.name)) {
            ++depth_;
            i_ = t.end;
            return;
        }
        const size_t close = rawTextEnd(t.end, t.name);
        const size_t closeEnd = close == n_ ? n_ : tagEnd(close);
        i_ = closeEnd == std::string::npos || closeEnd == n_ ? n_ : closeEnd + 1;
    }

    // Index of the '>' that ends the tag (quoted values may hold one), or npos.
    size_t tagEnd(size_t from) const {
        char quote = 0;
        for (size_t k = from; k < n_; ++k) {
            const char c = html_[k];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return k;
            }
        }
        return std::string::npos;
    }

    // Index of the end tag of a raw-text element (or the markup's end).
    size_t rawTextEnd(size_t from, const std::string& name) const {
        for (size_t k = html_.find("</", from); k != std::string::npos; k = html_.find("</", k + 2))
            if (k + 2 + name.size() <= n_ && lower(html_.substr(k + 2, name.size())) == name) return k;
        return n_;
    }

    const std::string& html_;
    const size_t n_;
    const int base_;
    int depth_;
    const int maxDepth_;
    const size_t maxElements_;
    const size_t maxBytes_;
    size_t i_ = 0;
    BoundedMarkup out_;
};

}  // namespace

BoundedMarkup boundMarkup(const std::string& html, int depth, int maxDepth, size_t maxElements, size_t maxBytes) {
    return MarkupScan(html, depth, maxDepth, maxElements, maxBytes).run();
}

}  // namespace ui::web
