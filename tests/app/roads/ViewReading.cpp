#include "tests/app/roads/ViewReading.h"

#include <functional>

#include "lib/kit/DnNotificationManager.h"
#include "lib/kit/KAVOCustomCells.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace roads {

namespace {

void each(ui::View& v, const std::function<void(ui::View&)>& f) {
    if (!shownItself(v)) return;
    f(v);
    for (const auto& s : v.subviews()) each(*s, f);
}

KAVOAccountProtectLabelCell* rowOf(const ui::View& v) {
    for (ui::View* p = v.superview(); p; p = p->superview())
        if (auto* cell = dynamic_cast<KAVOAccountProtectLabelCell*>(p)) return cell;
    return nullptr;
}

}  // namespace

bool shownItself(const ui::View& v) { return !v.isHidden() && v.alpha() > 0.01; }

std::set<std::string> shownScreens(ui::View& root) {
    std::set<std::string> out;
    each(root, [&](ui::View& v) {
        if (auto* c = dynamic_cast<ui::ViewController*>(v.viewController())) out.insert(c->className());
    });
    return out;
}

ui::ViewController* shownScreenNamed(ui::View& root, const std::string& className) {
    ui::ViewController* found = nullptr;
    each(root, [&](ui::View& v) {
        auto* c = dynamic_cast<ui::ViewController*>(v.viewController());
        if (!found && c && className == c->className()) found = c;
    });
    return found;
}

bool shown(const ui::View& v) {
    for (const ui::View* p = &v; p; p = p->superview())
        if (!shownItself(*p)) return false;
    return true;
}

std::string textOf(const ui::View& v) {
    std::string text = v.displayedText();
    if (!text.empty()) return text;
    for (const auto& s : v.subviews()) {
        if (!shownItself(*s)) continue;
        if (auto* l = dynamic_cast<ui::Label*>(s.get()); l && !l->text().empty()) return l->text();
    }
    return {};
}

std::optional<std::string> rowTitleOf(const ui::View& v) {
    KAVOAccountProtectLabelCell* cell = rowOf(v);
    if (!cell || !cell->titleLabel() || cell->titleLabel()->text().empty()) return std::nullopt;
    return cell->titleLabel()->text();
}

SwSegmentedControl* switchInRow(ui::View& root, const std::string& title) {
    SwSegmentedControl* found = nullptr;
    each(root, [&](ui::View& v) {
        auto* s = dynamic_cast<SwSegmentedControl*>(&v);
        if (s && rowTitleOf(v) == title) found = s;
    });
    return found;
}

std::vector<std::pair<std::string, bool>> rowSwitches(ui::View& root) {
    std::vector<std::pair<std::string, bool>> out;
    each(root, [&](ui::View& v) {
        auto* s = dynamic_cast<SwSegmentedControl*>(&v);
        if (!s) return;
        if (auto title = rowTitleOf(v)) out.emplace_back(*title, s->selectedIndex() == 0);
    });
    return out;
}

std::optional<std::string> rowSubtitle(ui::View& root, const std::string& title) {
    std::optional<std::string> found;
    each(root, [&](ui::View& v) {
        auto* cell = dynamic_cast<KAVOAccountProtectLabelCell*>(&v);
        if (cell && cell->titleLabel() && cell->titleLabel()->text() == title && cell->subTitleLabel())
            found = cell->subTitleLabel()->text();
    });
    return found;
}

ui::TextField* focusedField(ui::View& root) {
    ui::TextField* found = nullptr;
    each(root, [&](ui::View& v) {
        auto* f = dynamic_cast<ui::TextField*>(&v);
        if (f && f->isFirstResponder() && f->isEnabled()) found = f;
    });
    return found;
}

std::vector<ui::TextField*> visibleFields(ui::View& root) {
    std::vector<ui::TextField*> out;
    each(root, [&](ui::View& v) {
        auto* f = dynamic_cast<ui::TextField*>(&v);
        if (f && f->isEnabled() && f->isUserInteractionEnabled()) out.push_back(f);
    });
    return out;
}

std::vector<ui::View*> shownOfClass(ui::View& root, const std::string& className) {
    std::vector<ui::View*> out;
    each(root, [&](ui::View& v) {
        if (className == v.className()) out.push_back(&v);
    });
    return out;
}

std::string alertsAndNotices() {
    std::string out;
    for (ui::AlertView* a : ui::AlertView::visibleAlerts()) out += a->title() + "|" + a->message() + "\n";
    for (auto& strip : DnNotificationManager::sharedManager().notificationQueueForAlert())
        for (auto& v : strip->subviews())
            if (auto* l = dynamic_cast<ui::Label*>(v.get())) out += l->text() + "\n";
    return out;
}

}  // namespace roads
