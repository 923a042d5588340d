#include "platform/shell/ViewList.h"

#include <cmath>

#include "platform/ui/Window.h"

namespace shell {

std::vector<ui::View*> visibleViews(ui::View& root, const std::function<bool(ui::View*)>& pred) {
    std::vector<ui::View*> out;
    std::function<void(ui::View*)> walk = [&](ui::View* v) {
        if (v->isHidden() || v->alpha() <= 0) return;
        if (pred(v)) out.push_back(v);
        for (auto& s : v->subviews()) walk(s.get());
    };
    walk(&root);
    return out;
}

std::string describeVisibleTexts(ui::View& root) {
    std::string out;
    auto line = [&](ui::View* v, const std::string& text, bool label) {
        ui::Rect r = v->convertRectToView(v->bounds(), nullptr);
        out += std::to_string(std::lround(r.origin.x)) + " " + std::to_string(std::lround(r.origin.y)) + " " +
               std::to_string(std::lround(r.size.width)) + " " + std::to_string(std::lround(r.size.height));
        // A tap on the view's centre would reach another view in front of
        // it, or nothing, behind a modal view in front.
        ui::View* hit = root.hitTest(root.convertPointFromView(r.center(), nullptr), nullptr);
        auto* window = dynamic_cast<ui::Window*>(&root);
        if ((hit && ui::isDrawnInFront(hit, v)) || (window && !window->takesInput(v))) out += " covered";
        if (label) out += " label";
        out += "\t";
        for (char c : text) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '\n')
                out += "\\n";
            else
                out += c;
        }
        out += '\n';
    };
    for (ui::View* v : visibleViews(
             root, [](ui::View* v) { return !v->displayedText().empty() || !v->accessibilityLabel().empty(); })) {
        if (!v->displayedText().empty()) line(v, v->displayedText(), false);
        if (!v->accessibilityLabel().empty()) line(v, v->accessibilityLabel(), true);
    }
    return out;
}

}  // namespace shell
