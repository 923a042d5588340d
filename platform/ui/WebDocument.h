#pragma once
// The web view's document as scripts see it: a small tree of elements and
// texts, parsed with gumbo, within the page's budget of elements, bytes and
// depth. Every change marks the page for a new layout.

#include <gumbo.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ui/WebMarkup.h"

namespace ui::web {

struct Node {
    bool isText = false;
    std::string tag;  // lower case
    std::vector<std::pair<std::string, std::string>> attrs;
    std::string text;
    std::vector<std::unique_ptr<Node>> children;
    Node* parent = nullptr;
    int qid = 0;  // the element's number, written into the markup the layout reads

    const std::string* attr(const std::string& name) const;
    void setAttr(const std::string& name, const std::string& value);
    void removeAttr(const std::string& name);
};

std::string lower(std::string s);
bool isVoidTag(const std::string& t);
bool isRawTextTag(const std::string& t);
// Text of a node and its descendants (without the text of raw-text elements).
void collectText(const Node& n, std::string& out);

class Document {
public:
    // What the document may hold, however it got there: its elements and the
    // bytes of its texts and attributes.
    static constexpr size_t kMaxElements = 20000;
    static constexpr size_t kMaxBytes = size_t(16) << 20;
    // Elements below this depth are dropped: everything that walks the tree
    // (here and in the layout) does it by recursion, and its cost grows with
    // the square of the depth.
    static constexpr int kMaxDepth = 256;
    // Levels the markup scan lets through to the parser (see boundMarkup).
    static constexpr int kScanDepth = 2 * kMaxDepth;

    // Replaces the whole document with the parsed page.
    void parse(const std::string& html);
    // Replaces the children of n with the parsed fragment.
    void setInnerHtml(Node* n, const std::string& html);
    // The markup of n's children as a script reads it (without element numbers).
    std::string innerHtml(const Node& n) const;
    // Sets an attribute unless the page would hold more than its bytes.
    bool setAttribute(Node* n, const std::string& name, const std::string& value);
    void removeAttribute(Node* n, const std::string& name);

    // The markup the layout reads: every element carries its number, scripts
    // are left out and unitless font sizes are written as pixels.
    void serialize(const Node& n, std::string& out) const;

    Node* root() const { return root_.get(); }
    Node* body() const;
    Node* byId(const std::string& id) const;
    Node* byQid(int qid) const;
    void findAll(Node* n, const std::function<bool(Node*)>& pred, std::vector<Node*>& out) const;
    size_t elementCount() const { return elementCount_; }

    // Whether the document changed since the last layout.
    bool changed() const { return changed_; }
    void laidOut() { changed_ = false; }

private:
    BoundedMarkup bound(const std::string& html, int depth) const;
    Node* add(Node* parent, std::unique_ptr<Node> n);
    size_t convert(GumboNode* top, Node* parent);
    void forget(Node* n);
    Node* find(Node* n, const std::function<bool(Node*)>& pred) const;

    std::unique_ptr<Node> root_;
    std::unordered_map<int, Node*> byQid_;
    int nextQid_ = 1;
    size_t elementCount_ = 0;
    size_t liveBytes_ = 0;
    bool changed_ = false;
};

}  // namespace ui::web
