// Every screen of the app's map, loaded on the 320x480 screen and on the tall
// one: on the tall screen a screen that moves down moves all it holds (a view
// added after the move would stay behind, over the others), and on both no
// control lies over another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "app/start/KAVOStoryboard.h"
#include "platform/ui/Control.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/Screen.h"
#include "tests/support/screens/ScreenFixture.h"

namespace {

// The hub moves its code 45 points further than the rest (its own tests say
// how).
bool movesOnItsOwnTerms(const std::string& id) { return id == KAVOStoryboard::kMainScreen; }

class ScreenLayouts : public screentest::ScreenFixture {
protected:
    void TearDown() override {
        onScreen(true);
        ScreenFixture::TearDown();
    }
    static void onScreen(bool tall) {
        ui::Screen::main().setSize({320, tall ? 568.0 : 480.0});
        ui::Screen::main().setScale(tall ? 2 : 1);
    }
    // The screen's controller with its view loaded (the top one of a
    // navigation controller); nullptr when the map makes none.
    static std::shared_ptr<ui::ViewController> loaded(ui::ScreenMap& map, const std::string& id, bool tall) {
        onScreen(tall);
        auto made = map.instantiateViewControllerWithIdentifier(id);
        if (auto* nav = dynamic_cast<ui::NavigationController*>(made.get())) {
            if (nav->viewControllers().empty()) return nullptr;
            made = nav->viewControllers().front();
        }
        if (made) made->view();
        return made;
    }
};

// The controls a person can reach, each with its frame in the screen's view.
struct Reachable {
    ui::Control* control;
    ui::Rect frame;
};
std::vector<Reachable> reachableControls(ui::View& root) {
    std::vector<Reachable> out;
    std::vector<ui::View*> todo{&root};
    while (!todo.empty()) {
        ui::View* v = todo.back();
        todo.pop_back();
        if (v->isHidden() || v->alpha() <= 0 || !v->isUserInteractionEnabled()) continue;
        if (auto* c = dynamic_cast<ui::Control*>(v); c && v != &root)
            out.push_back({c, v->convertRectToView(v->bounds(), &root)});
        for (const auto& s : v->subviews()) todo.push_back(s.get());
    }
    return out;
}

std::string describe(ui::Control* c, const ui::Rect& f) {
    std::ostringstream out;
    out << c->className() << " \"" << c->displayedText() << c->accessibilityLabel() << "\" at " << f.x() << "," << f.y()
        << " " << f.width() << "x" << f.height();
    return out.str();
}

// Pairs of controls that share more than a sliver. One inside the other does
// not count: a field's clear button, or a backdrop that takes the taps
// beside the controls (to put the keyboard away, say).
std::vector<std::string> overlappingControls(ui::View& root) {
    const auto controls = reachableControls(root);
    std::vector<std::string> pairs;
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const auto& a = controls[i];
            const auto& b = controls[j];
            if (a.frame.containsRect(b.frame) || b.frame.containsRect(a.frame)) continue;
            const double w = std::min(a.frame.maxX(), b.frame.maxX()) - std::max(a.frame.x(), b.frame.x());
            const double h = std::min(a.frame.maxY(), b.frame.maxY()) - std::max(a.frame.y(), b.frame.y());
            if (w > 1 && h > 1) pairs.push_back(describe(a.control, a.frame) + " and " + describe(b.control, b.frame));
        }
    return pairs;
}

TEST_F(ScreenLayouts, OnTheTallScreenAScreenMovesAllItHoldsAndNoControlLiesOverAnother) {
    auto map = KAVOStoryboard::make();
    const auto ids = map->screenIdentifiers();
    ASSERT_GT(ids.size(), 20u);
    int moved = 0;
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        auto shortOne = loaded(*map, id, false);
        auto tallOne = loaded(*map, id, true);
        if (!shortOne || !tallOne) continue;
        for (bool tall : {false, true}) {
            ui::View& root = *(tall ? tallOne : shortOne)->view();
            for (const std::string& pair : overlappingControls(root))
                ADD_FAILURE() << (tall ? "tall" : "short") << " screen: " << pair;
        }
        if (movesOnItsOwnTerms(id)) continue;
        // Each part narrower than the screen goes down by the same amount.
        const auto& before = shortOne->view()->subviews();
        const auto& after = tallOne->view()->subviews();
        ASSERT_EQ(before.size(), after.size());
        std::vector<double> drops;
        std::string parts;
        for (size_t i = 0; i < before.size(); ++i) {
            if (after[i]->frame().width() >= 320) continue;
            drops.push_back(after[i]->frame().y() - before[i]->frame().y());
            parts += std::string(" ") + after[i]->className() + " " + std::to_string(int(drops.back()));
        }
        // A screen that moves down by the tall screen's 35 points (others
        // lay themselves out for each screen) moves every part that much.
        auto by35 = [](double drop) { return std::abs(drop - 35) < 0.5; };
        if (std::none_of(drops.begin(), drops.end(), by35)) continue;
        ++moved;
        EXPECT_TRUE(std::all_of(drops.begin(), drops.end(), by35)) << "the parts move unequally:" << parts;
    }
    // The PIN, safe-phone, lock, password and about screens move.
    EXPECT_GE(moved, 9);
}

}  // namespace
