#include "lib/engine2d/menus/GxMenu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lib/engine2d/nodes/GxEnvironment.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"

namespace engine2d {

namespace {
// An item's size as the grid layouts measure it: no number counts as
// nothing, and no size goes beyond a bound that keeps the whole-point sums
// of many items clear of integer overflow.
float measured(float v) {
    constexpr float kMost = 1048576.0f;
    if (std::isnan(v)) return 0;
    return std::clamp(v, -kMost, kMost);
}
// The greater of a running whole-point measure and an item's size, in whole
// points (a negative size never wins over the running measure).
unsigned wholeMax(unsigned sofar, float v) { return unsigned(std::max(float(sofar), measured(v))); }
// A padding that is no finite number would put every item at no place.
bool soundPadding(float padding) {
    if (std::isfinite(padding)) return true;
    foundation::warn("engine2d: GxMenu: a padding of %g lays nothing out", double(padding));
    return false;
}
}  // namespace

std::shared_ptr<GxMenu> GxMenu::menuWithArray(std::vector<std::shared_ptr<GxMenuItem>> items) {
    return gxMake<GxMenu>(std::move(items));
}

bool GxMenu::init(std::vector<std::shared_ptr<GxMenuItem>> items) {
    if (!GxLayer::init()) return false;
    isTouchEnabled_ = true;
    enabled_ = true;
    state_ = kGxMenuStateWaiting;
    selectedItem_.reset();
    Size win = GxEnvironment::shared().winSize;
    setIgnoreAnchorPointForPosition(true);
    setAnchorPoint(Point{0.5f, 0.5f});
    setContentSize(win);
    float statusBar = float(ui::Application::shared().statusBarFrame().size.height);
    setPosition(Point{win.width / 2, (win.height - statusBar) / 2});
    int z = 0;
    for (auto& item : items)
        if (item) addChild(item, z++);
    return true;
}

void GxMenu::registerWithTouchDispatcher() {
    GxEnvironment::shared().touchDispatcher().addTargetedDelegate(std::static_pointer_cast<GxMenu>(shared_from_this()),
                                                                  handlerPriority_, true);
}

void GxMenu::setHandlerPriority(int priority) {
    handlerPriority_ = priority;
    GxEnvironment::shared().touchDispatcher().setPriority(priority, this);
}

void GxMenu::setIsTouchEnabled(bool e) {
    if (!e) letGoOfPress();
    GxLayer::setIsTouchEnabled(e);
}

void GxMenu::letGoOfPress() {
    if (state_ != kGxMenuStateTrackingTouch) return;
    state_ = kGxMenuStateWaiting;
    auto item = selectedItem_.lock();
    selectedItem_.reset();
    if (item) item->unselected();
}

void GxMenu::onExit() {
    letGoOfPress();
    GxLayer::onExit();
}

std::vector<GxMenuItem*> GxMenu::items() const {
    std::vector<GxMenuItem*> out;
    if (children_)
        for (auto& c : children_->slots())
            if (auto* i = dynamic_cast<GxMenuItem*>(c.get())) out.push_back(i);
    return out;
}

std::vector<GxNode*> GxMenu::laidOut() const {
    std::vector<GxNode*> out;
    if (children_)
        for (auto& c : children_->slots()) out.push_back(c.get());
    return out;
}

GxMenuItem* GxMenu::itemForTouch(const GxTouch& touch) {
    if (!touch) return nullptr;
    for (GxMenuItem* item : items()) {
        if (!item->visible() || !item->isEnabled()) continue;
        Point local = item->convertTouchToNodeSpace(*touch);
        Size s = item->rect().size;
        if (local.x >= 0 && local.y >= 0 && local.x < s.width && local.y < s.height) return item;
    }
    return nullptr;
}

bool GxMenu::takesTouches() const {
    if (!visible_ || !enabled_) return false;
    for (auto p = parent(); p; p = p->parent())
        if (!p->visible()) return false;
    return true;
}

bool GxMenu::gxTouchBegan(const GxTouch& touch, const ui::Event&) {
    if (state_ != kGxMenuStateWaiting || !takesTouches()) return false;
    GxMenuItem* item = itemForTouch(touch);
    select(item);
    if (!item) return false;
    item->selected();
    state_ = kGxMenuStateTrackingTouch;
    return true;
}

void GxMenu::select(GxMenuItem* item) {
    if (item)
        selectedItem_ = std::static_pointer_cast<GxMenuItem>(item->shared_from_this());
    else
        selectedItem_.reset();
}

void GxMenu::gxTouchMoved(const GxTouch& touch, const ui::Event&) {
    if (state_ != kGxMenuStateTrackingTouch) return;
    GxMenuItem* current = itemForTouch(touch);
    auto old = selectedItem_.lock();
    if (current == old.get()) return;
    if (old) old->unselected();
    select(current);
    if (current) current->selected();
}

void GxMenu::gxTouchEnded(const GxTouch&, const ui::Event&) {
    if (state_ != kGxMenuStateTrackingTouch) return;
    state_ = kGxMenuStateWaiting;
    // Held through the block, which may remove the item.
    if (auto item = selectedItem_.lock()) {
        // Disabling an item ends its press (it is unselected then): enabled
        // again before the lift, it is not pressed and does not act.
        const bool pressed = item->isSelected();
        item->unselected();
        // An item taken out of the menu or hidden while the finger was down
        // is no longer under it; a menu hidden or disabled meanwhile takes
        // the lift as it would take a new touch: not at all.
        if (pressed && item->parent().get() == this && item->visible() && takesTouches()) item->activate();
    }
}

void GxMenu::gxTouchCancelled(const GxTouch&, const ui::Event&) {
    if (state_ != kGxMenuStateTrackingTouch) return;
    if (auto item = selectedItem_.lock()) item->unselected();
    state_ = kGxMenuStateWaiting;
}

void GxMenu::alignItemsVerticallyWithPadding(float padding) {
    auto all = laidOut();
    if (all.empty() || !soundPadding(padding)) return;
    // Extents measured as the grids measure sizes: one item of unsound size
    // does not take the places of the others with it.
    float height = -padding;
    for (auto* c : all) height += measured(c->contentSize().height * c->scaleY()) + padding;
    float y = height / 2;
    for (auto* c : all) {
        float h = measured(c->contentSize().height * c->scaleY());
        c->setPosition(Point{0, y - h / 2});
        y -= h + padding;
    }
}

void GxMenu::alignItemsHorizontallyWithPadding(float padding) {
    auto all = laidOut();
    if (all.empty() || !soundPadding(padding)) return;
    float width = -padding;
    for (auto* c : all) width += measured(c->contentSize().width * c->scaleX()) + padding;
    float x = -width / 2;
    for (auto* c : all) {
        float w = measured(c->contentSize().width * c->scaleX());
        c->setPosition(Point{x + w / 2, 0});
        x += w + padding;
    }
}

void GxMenu::alignItemsInColumns(const std::vector<unsigned>& counts) {
    auto all = laidOut();
    if (all.empty()) return;
    auto countAt = [&](size_t row) { return std::max(1u, counts[row]); };
    // Measuring pass: rows as far as the counts go.
    long long height = -5;
    size_t row = 0;
    unsigned rowHeight = 0, inRow = 0;
    for (auto* c : all) {
        if (row >= counts.size()) break;
        rowHeight = wholeMax(rowHeight, c->contentSize().height);
        if (++inRow >= countAt(row)) {
            height += (long long)rowHeight + 5;
            inRow = rowHeight = 0;
            ++row;
        }
    }
    const float winWidth = GxEnvironment::shared().winSize.width;
    float y = float(height / 2);
    row = 0;
    rowHeight = inRow = 0;
    float w = 0, x = 0;
    size_t placed = 0;
    for (auto* c : all) {
        if (row >= counts.size()) break;
        if (inRow == 0) {
            // In floating point: a count of the largest unsigned plus one
            // would wrap to a step of the whole window over nothing.
            w = winWidth / (float(countAt(row)) + 1);
            x = w;
        }
        rowHeight = wholeMax(rowHeight, c->contentSize().height);
        c->setPosition(Point{x - winWidth / 2, y - measured(c->contentSize().height) / 2});
        x += w;
        ++placed;
        if (++inRow >= countAt(row)) {
            y -= float(rowHeight) + 5;
            inRow = rowHeight = 0;
            ++row;
        }
    }
    if (placed < all.size())
        foundation::warn("engine2d: GxMenu: %zu items beyond the row counts were left in place", all.size() - placed);
}

void GxMenu::alignItemsInRows(const std::vector<unsigned>& counts) {
    auto all = laidOut();
    if (all.empty()) return;
    auto countAt = [&](size_t col) { return std::max(1u, counts[col]); };
    std::vector<unsigned> columnWidths;
    std::vector<long long> columnHeights;
    long long width = -10, columnHeight = -5;
    unsigned columnWidth = 0, inColumn = 0;
    size_t column = 0;
    for (auto* c : all) {
        if (column >= counts.size()) break;
        columnWidth = wholeMax(columnWidth, c->contentSize().width);
        columnHeight = (long long)(double(columnHeight) + double(measured(c->contentSize().height)) + 5);
        if (++inColumn >= countAt(column)) {
            columnWidths.push_back(columnWidth);
            columnHeights.push_back(columnHeight);
            width += (long long)columnWidth + 10;
            inColumn = 0;
            columnWidth = 0;
            columnHeight = -5;
            ++column;
        }
    }
    // A last column the items do not fill is placed by what it holds, outside
    // the measured total.
    if (inColumn > 0) {
        columnWidths.push_back(columnWidth);
        columnHeights.push_back(columnHeight);
    }
    const float winHeight = GxEnvironment::shared().winSize.height;
    float x = float(-width / 2), y = 0;
    column = 0;
    columnWidth = inColumn = 0;
    size_t placed = 0;
    for (auto* c : all) {
        if (column >= counts.size() || column >= columnHeights.size()) break;
        if (inColumn == 0) y = float(double(columnHeights[column]) + std::trunc(double(winHeight))) / 2;
        columnWidth = wholeMax(columnWidth, c->contentSize().width);
        c->setPosition(Point{x + float(columnWidths[column] / 2), y - winHeight / 2});
        y -= measured(c->contentSize().height) + 10;
        ++placed;
        if (++inColumn >= countAt(column)) {
            x += float(columnWidth) + 5;
            inColumn = 0;
            columnWidth = 0;
            ++column;
        }
    }
    if (placed < all.size())
        foundation::warn("engine2d: GxMenu: %zu items beyond the column counts were left in place",
                         all.size() - placed);
}

void GxMenu::forEachColouredChild(const std::function<void(GxRGBAProtocol&)>& call) {
    if (!children_) return;
    // A copy, and each child checked again when its turn comes: an item's
    // setter may add, remove or move the menu's children.
    auto all = children_->slots();
    for (auto& c : all)
        if (auto* p = dynamic_cast<GxRGBAProtocol*>(c.get()); p && owns(*c)) call(*p);
}

void GxMenu::setColor(gxColor3B c) {
    color_ = c;
    forEachColouredChild([c](GxRGBAProtocol& p) { p.setColor(c); });
}

void GxMenu::setOpacity(uint8_t o) {
    opacity_ = o;
    forEachColouredChild([o](GxRGBAProtocol& p) { p.setOpacity(o); });
}

}  // namespace engine2d
