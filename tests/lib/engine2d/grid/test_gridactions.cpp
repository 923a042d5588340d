#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "lib/engine2d/grideffects/GxEffects3D.h"
#include "lib/engine2d/grideffects/GxGridActions.h"
#include "lib/engine2d/grideffects/GxTiledEffects.h"
#include "lib/engine2d/nodes/GxScene.h"
#include "tests/lib/engine2d/grid/GridFixture.h"

using namespace engine2d;
using engine2d::testing_grid::Px;

namespace {

class GridActions : public engine2d::testing_grid::GridTest {};

// An effect with an amplitude that records what it is given and moves
// vertex (1, 1) up by the time, so shapes can be told apart.
class Recorder : public GxGrid3DAction, public GxAmplitudeProtocol {
public:
    Recorder(gxGridSize s, float d) : GxGrid3DAction(s, d) {}
    GxActionRef copy() const override { return std::make_shared<Recorder>(gridSize_, duration_); }
    GxFiniteTimeActionRef reverse() const override {
        auto r = std::make_shared<Recorder>(gridSize_, duration_);
        r->reversed = true;
        return r;
    }
    void setAmplitudeRate(float r) override { rate = r; }
    float getAmplitudeRate() const override { return rate; }
    void update(float t) override {
        lastT = t;
        gxVertex3F v = originalVertex({1, 1});
        v.y += 10 * t;
        setVertex({1, 1}, v);
    }
    float rate = -1, lastT = -1;
    bool reversed = false;
};

TEST_F(GridActions, AmplitudeActionsShapeTheRateAndPassTheTimeOn) {
    REQUIRE_GL();
    ASSERT_TRUE(show(32, 32));
    auto node = GxNode::node();
    struct Case {
        const char* name;
        float rate, t, want;
    };
    const Case cases[] = {
        {"AccelDeccel", 1, 0, 0}, {"AccelDeccel", 1, 0.5f, 1},      {"AccelDeccel", 1, 0.75f, 0.5f},
        {"AccelDeccel", 1, 1, 0}, {"AccelDeccel", 2, 0.25f, 0.25f}, {"Accel", 2, 0.5f, 0.25f},
        {"Accel", 1, 0.3f, 0.3f}, {"Deccel", 2, 0.5f, 0.25f},       {"Deccel", 2, 0, 1},
        {"Deccel", 1, 1, 0},
    };
    for (const Case& c : cases) {
        auto inner = std::make_shared<Recorder>(gxGridSize{2, 2}, 1);
        std::shared_ptr<GxAmplitudeAction> a;
        if (std::string(c.name) == "AccelDeccel")
            a = GxAccelDeccelAmplitude::actionWithAction(inner, 1);
        else if (std::string(c.name) == "Accel")
            a = GxAccelAmplitude::actionWithAction(inner, 1);
        else
            a = GxDeccelAmplitude::actionWithAction(inner, 1);
        EXPECT_EQ(a->rate(), 1);
        a->setRate(c.rate);
        node->runAction(a);
        EXPECT_EQ(inner->target(), node.get()) << "the wrapped effect starts with the wrapper";
        a->update(c.t);
        EXPECT_NEAR(inner->rate, c.want, 1e-6) << c.name << " rate " << c.rate << " t " << c.t;
        EXPECT_EQ(inner->lastT, c.t);
        node->stopAllActions();
    }
}

TEST_F(GridActions, ACopyOfAnAmplitudeActionRunsLikeTheOriginalAndTheReverseStartsAtRateOne) {
    REQUIRE_GL();
    ASSERT_TRUE(show(32, 32));
    auto inner = std::make_shared<Recorder>(gxGridSize{2, 2}, 3);
    auto a = GxAccelAmplitude::actionWithAction(inner, 3);
    a->setRate(2);
    auto copy = std::dynamic_pointer_cast<GxAccelAmplitude>(a->copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->rate(), 2);
    EXPECT_EQ(copy->duration(), 3);
    auto copiedInner = std::dynamic_pointer_cast<Recorder>(copy->other());
    ASSERT_NE(copiedInner, nullptr) << "the copy wraps its own effect";
    EXPECT_NE(copiedInner, inner);
    auto node = GxNode::node();
    node->runAction(copy);
    copy->update(0.5f);
    EXPECT_FLOAT_EQ(copiedInner->rate, 0.25f);
    EXPECT_EQ(inner->rate, -1) << "the original's effect is untouched";

    auto rev = std::dynamic_pointer_cast<GxAccelAmplitude>(a->reverse());
    ASSERT_NE(rev, nullptr);
    EXPECT_EQ(rev->rate(), 1);
    EXPECT_EQ(rev->duration(), 3);
    auto revInner = std::dynamic_pointer_cast<Recorder>(rev->other());
    ASSERT_NE(revInner, nullptr);
    EXPECT_TRUE(revInner->reversed);

    // An interval action without an amplitude cannot be driven.
    auto plain = GxAccelAmplitude::actionWithAction(GxDelayTime::actionWithDuration(1), 1);
    auto other = GxNode::node();
    other->runAction(plain);
    try {
        plain->update(0.5f);
        FAIL();
    } catch (const GxEngineException& e) {
        EXPECT_EQ(e.name(), "IntervalAction (Amplitude)");
        EXPECT_EQ(e.reason(), "Abstract class needs implementation");
    }
    EXPECT_EQ(GxAccelAmplitude::actionWithAction(nullptr, 1), nullptr);
}

TEST_F(GridActions, AGridActionInstallsAFreshGridOrContinuesFromAReusedOne) {
    REQUIRE_GL();
    ASSERT_TRUE(show(32, 32));
    auto node = GxNode::node();
    EXPECT_EQ(node->grid(), nullptr);
    auto first = std::make_shared<Recorder>(gxGridSize{2, 2}, 1);
    node->runAction(first);
    auto g1 = std::dynamic_pointer_cast<GxGrid3D>(node->grid());
    ASSERT_NE(g1, nullptr);
    EXPECT_TRUE(g1->active());
    EXPECT_EQ(g1->gridSize().x, 2);
    first->update(1);
    EXPECT_FLOAT_EQ(g1->vertex({1, 1}).y, 26);  // 16 + 10

    // Marked for one reuse, the next effect of the same kind and size keeps
    // the grid and starts from the shape the first left.
    node->runAction(GxReuseGrid::actionWithTimes(1));
    EXPECT_EQ(g1->reuseGrid(), 1);
    auto second = std::make_shared<Recorder>(gxGridSize{2, 2}, 1);
    node->runAction(second);
    EXPECT_EQ(node->grid(), g1);
    EXPECT_EQ(g1->reuseGrid(), 0);
    second->update(0.5f);
    EXPECT_FLOAT_EQ(g1->vertex({1, 1}).y, 31);  // 26 + 5

    // The count used up, a third installs a fresh grid and stops the old.
    auto third = std::make_shared<Recorder>(gxGridSize{2, 2}, 1);
    node->runAction(third);
    auto g3 = std::dynamic_pointer_cast<GxGrid3D>(node->grid());
    ASSERT_NE(g3, nullptr);
    EXPECT_NE(g3, g1);
    EXPECT_FALSE(g1->active());
    EXPECT_TRUE(g3->active());
    EXPECT_FLOAT_EQ(g3->originalVertex({1, 1}).y, 16);
    node->stopAllActions();
}

// The current vertices of a sheet or of tiles, as plain numbers.
template <class Vertex>
std::vector<float> numbers(const std::vector<Vertex>& v) {
    const auto* p = reinterpret_cast<const float*>(v.data());
    return std::vector<float>(p, p + v.size() * sizeof(Vertex) / sizeof(float));
}

std::vector<float> shapeOf(const GxNodeGrid& grid) {
    if (auto* sheet = dynamic_cast<const GxGrid3D*>(&grid)) return numbers(sheet->vertices());
    if (auto* tiles = dynamic_cast<const GxTiledGrid3D*>(&grid)) return numbers(tiles->vertices());
    return {};
}

TEST_F(GridActions, AnEffectWorksOnlyOnTheGridItsRunPutOnTheNode) {
    REQUIRE_GL();
    ASSERT_TRUE(show(32, 32));
    struct Case {
        const char* name;
        std::function<std::shared_ptr<GxGridAction>(gxGridSize)> make;
        gxGridSize refused;  // more vertices or tiles than a grid may have
    } cases[] = {
        {"waves", [](gxGridSize s) { return GxWaves3D::actionWithWaves(1, 10, s, 1); }, {300, 300}},
        {"tiles", [](gxGridSize s) { return GxWavesTiles3D::actionWithWaves(1, 10, s, 1); }, {200, 200}},
    };
    for (const auto& c : cases) {
        auto node = GxNode::node();
        auto before = c.make({4, 4});
        node->runAction(before);
        auto g = node->grid();
        ASSERT_NE(g, nullptr) << c.name;
        before->update(0);
        const auto shape = shapeOf(*g);

        // A grid too large is refused: that run changes nothing, neither
        // the grid the node has nor (by walking cells that are not there)
        // the time a frame takes.
        auto refused = c.make(c.refused);
        node->runAction(refused);
        EXPECT_EQ(node->grid(), g) << c.name;
        refused->update(0.25f);
        EXPECT_EQ(shapeOf(*g), shape) << c.name;

        // Once another run's grid is on the node, the earlier run leaves it.
        auto after = c.make({4, 4});
        node->runAction(after);
        auto g2 = node->grid();
        ASSERT_NE(g2, g) << c.name;
        after->update(0);
        const auto shape2 = shapeOf(*g2);
        before->update(0.25f);
        EXPECT_EQ(shapeOf(*g2), shape2) << c.name;
        after->update(0.25f);
        EXPECT_NE(shapeOf(*g2), shape2) << c.name << ": the run that owns it moves it";
        node->stopAllActions();
    }
}

TEST_F(GridActions, ReusingAGridOfAnotherKindSizeOrStateRaisesAndTheNodeDrawsOn) {
    REQUIRE_GL();
    ASSERT_TRUE(show(32, 32));
    auto scene = GxScene::node();
    auto holder = GxNode::node();
    auto sprite = quadrantSprite(32, 32);
    sprite->setAnchorPoint(Point{0, 0});
    holder->addChild(sprite);
    scene->addChild(holder);
    auto& d = GxDirector::sharedDirector();
    d.runWithScene(scene);
    holder->runAction(GxGrid3DAction::actionWithSize({2, 2}, 5));
    auto grid = std::dynamic_pointer_cast<GxGridBase>(holder->grid());
    ASSERT_NE(grid, nullptr);
    grid->setReuseGrid(1);

    auto expectCannotReuse = [&](GxActionRef a, const char* what, bool active = true) {
        SCOPED_TRACE(what);
        try {
            holder->runAction(a);
            ADD_FAILURE() << "reused";
        } catch (const GxEngineException& e) {
            EXPECT_EQ(e.name(), "GridBase");
            EXPECT_EQ(e.reason(), "Cannot reuse grid");
        }
        EXPECT_EQ(holder->grid(), grid);
        EXPECT_EQ(grid->active(), active);
        EXPECT_EQ(grid->reuseGrid(), 1);
    };
    expectCannotReuse(GxTiledGrid3DAction::actionWithSize({2, 2}, 1), "another kind");
    expectCannotReuse(GxGrid3DAction::actionWithSize({3, 2}, 1), "another size");
    EXPECT_NO_THROW(d.drawScene());
    EXPECT_EQ(view_->presentedPixel(2, 30), (Px{255, 0, 0, 255})) << "still drawn through its grid";
    EXPECT_EQ(view_->presentedPixel(30, 2), (Px{255, 255, 255, 255}));
    grid->setActive(false);
    expectCannotReuse(GxGrid3DAction::actionWithSize({2, 2}, 1), "stopped", false);
}

TEST_F(GridActions, StopGridAndReuseGridActOnlyOnAnActiveGrid) {
    REQUIRE_GL();
    ASSERT_TRUE(show(32, 32, kGxDirectorProjection3D));
    auto node = GxNode::node();
    node->runAction(GxStopGrid::action());  // no grid: nothing
    node->runAction(GxReuseGrid::actionWithTimes(2));
    EXPECT_EQ(node->grid(), nullptr);

    node->runAction(GxTiledGrid3DAction::actionWithSize({2, 2}, 1));
    auto grid = std::dynamic_pointer_cast<GxGridBase>(node->grid());
    ASSERT_NE(grid, nullptr);
    auto reuse = GxReuseGrid::actionWithTimes(2);
    node->runAction(reuse->copy());
    EXPECT_EQ(grid->reuseGrid(), 2) << "a copy adds as much as the original";
    grid->set2DProjection();
    node->runAction(GxStopGrid::action());
    EXPECT_FALSE(grid->active());
    EXPECT_EQ(node->grid(), grid) << "the grid stays attached";
    EXPECT_EQ(GxDirector::sharedDirector().projection(), kGxDirectorProjection3D);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 32);
    node->runAction(reuse);
    EXPECT_EQ(grid->reuseGrid(), 2) << "a stopped grid takes no reuses";
    node->stopAllActions();
}

// A run's grid keeps the size it was made with: given another size while it
// runs, an effect leaves that grid as it is (the size is for its next run),
// rather than walking cells the grid does not have.
TEST_F(GridActions, AnEffectGivenAnotherSizeWhileItRunsLeavesItsGridAlone) {
    REQUIRE_GL();
    ASSERT_TRUE(show(32, 32));
    auto node = GxNode::node();
    for (std::shared_ptr<GxGridAction> effect :
         {std::shared_ptr<GxGridAction>(GxWaves3D::actionWithWaves(1, 10, {2, 2}, 1)),
          std::shared_ptr<GxGridAction>(GxWavesTiles3D::actionWithWaves(1, 10, {2, 2}, 1))}) {
        node->runAction(effect);
        auto g = node->grid();
        ASSERT_NE(g, nullptr);
        effect->update(0.25f);
        const auto shape = shapeOf(*g);
        effect->setGridSize({1 << 16, 1 << 16});
        effect->update(0.5f);
        EXPECT_EQ(shapeOf(*g), shape);
        effect->setGridSize({2, 2});
        effect->update(0.5f);
        EXPECT_NE(shapeOf(*g), shape) << "the size it was made with again";
        node->stopAllActions();
    }
}

// A grid action refused as it starts (a reuse of another kind), in a frame
// or when run, raises once and is not run; the other actions go on, and a
// node let go of afterwards is freed.
TEST_F(GridActions, AGridActionRefusedMidFrameLeavesTheActionsWorking) {
    REQUIRE_GL();
    ASSERT_TRUE(show(32, 32));
    auto& d = GxDirector::sharedDirector();
    auto scene = GxScene::node();
    auto holder = GxNode::node();
    scene->addChild(holder);
    d.runWithScene(scene);
    d.drawScene();
    ASSERT_TRUE(holder->isRunning());
    holder->runAction(GxGrid3DAction::actionWithSize({2, 2}, 5));
    auto grid = std::dynamic_pointer_cast<GxGridBase>(holder->grid());
    ASSERT_NE(grid, nullptr);
    grid->setReuseGrid(1);
    holder->runAction(
        GxSequence::actions({GxDelayTime::actionWithDuration(0.05f), GxTiledGrid3DAction::actionWithSize({2, 2}, 1)}));
    auto& manager = *d.actionManager();
    bool raised = false;
    for (int i = 0; i < 4 && !raised; ++i) {
        try {
            manager.update(0.1f);
        } catch (const GxEngineException& e) {
            EXPECT_EQ(e.reason(), "Cannot reuse grid");
            raised = true;
        }
    }
    ASSERT_TRUE(raised);
    EXPECT_NO_THROW(manager.update(0.1f)) << "the refused action is not run again";
    EXPECT_EQ(holder->numberOfRunningActions(), 1u) << "the first effect runs on";
    EXPECT_EQ(holder->grid(), grid) << "the node draws on through its grid";
    EXPECT_THROW(holder->runAction(GxTiledGrid3DAction::actionWithSize({2, 2}, 1)), GxEngineException);
    EXPECT_EQ(holder->numberOfRunningActions(), 1u) << "refused as it starts, it is not run";
    std::weak_ptr<GxNode> weak = holder;
    scene->removeChild(holder.get(), true);
    holder.reset();
    manager.update(0.1f);
    EXPECT_TRUE(weak.expired());
}

// Reuses added beyond the largest count stay at the largest count.
TEST_F(GridActions, ReusesAddedBeyondTheLargestCountStayThere) {
    REQUIRE_GL();
    ASSERT_TRUE(show(32, 32));
    auto node = GxNode::node();
    node->runAction(GxGrid3DAction::actionWithSize({2, 2}, 1));
    auto grid = std::dynamic_pointer_cast<GxGridBase>(node->grid());
    ASSERT_NE(grid, nullptr);
    node->runAction(GxReuseGrid::actionWithTimes(std::numeric_limits<int>::max()));
    node->runAction(GxReuseGrid::actionWithTimes(std::numeric_limits<int>::max()));
    EXPECT_EQ(grid->reuseGrid(), std::numeric_limits<int>::max());
    node->stopAllActions();
}

// The reverse of an effect plays that effect backwards: the amplitude rate
// it has, or is given later, holds in the reverse too, also inside an
// amplitude action's reverse.
TEST_F(GridActions, AReversedEffectKeepsTheAmplitudeRateOfTheEffect) {
    REQUIRE_GL();
    ASSERT_TRUE(show(32, 32));
    const gxGridSize size{4, 4};
    // The largest |z| the node's grid holds.
    auto largestZ = [&](GxNode& node) {
        float z = 0;
        if (auto* g = dynamic_cast<GxGrid3D*>(node.grid().get()))
            for (int x = 0; x <= size.x; ++x)
                for (int y = 0; y <= size.y; ++y) z = std::max(z, std::abs(g->vertex({x, y}).z));
        if (auto* g = dynamic_cast<GxTiledGrid3D*>(node.grid().get()))
            for (int x = 0; x < size.x; ++x)
                for (int y = 0; y < size.y; ++y) {
                    const gxQuad3 q = g->tile({x, y});
                    z = std::max({z, std::abs(q.bl.z), std::abs(q.br.z), std::abs(q.tl.z), std::abs(q.tr.z)});
                }
        return z;
    };
    // Steps `a` through its run on a fresh node: the largest |z| seen.
    auto play = [&](const GxFiniteTimeActionRef& a) {
        auto node = GxNode::node();
        node->runAction(a);
        float z = 0;
        for (int i = 0; i <= 40; ++i) {
            std::dynamic_pointer_cast<GxActionInterval>(a)->update(float(i) / 40);
            z = std::max(z, largestZ(*node));
        }
        node->stopAllActions();
        return z;
    };
    const struct {
        const char* name;
        std::function<std::shared_ptr<GxAmplitudeFields>()> make;
    } effects[] = {
        {"Waves3D", [&] { return GxWaves3D::actionWithWaves(3, 2, size, 1); }},
        {"WavesTiles3D", [&] { return GxWavesTiles3D::actionWithWaves(3, 2, size, 1); }},
    };
    for (const auto& e : effects) {
        SCOPED_TRACE(e.name);
        auto effect = e.make();
        auto action = std::dynamic_pointer_cast<GxActionInterval>(effect);
        ASSERT_NE(action, nullptr);
        EXPECT_GT(play(action), 1.5f) << "at rate 1 the waves reach near the amplitude";
        effect->setAmplitudeRate(0.5f);
        auto reversed = action->reverse();
        const float half = play(reversed);
        EXPECT_LE(half, 1.0f + 1e-4f);
        EXPECT_GT(half, 0.75f);
        effect->setAmplitudeRate(0.25f);
        const float quarter = play(reversed);
        EXPECT_LE(quarter, 0.5f + 1e-4f);
        EXPECT_GT(quarter, 0.375f);

        // An amplitude action's reverse drives the reversed effect's rate.
        effect->setAmplitudeRate(1);
        auto deccel = GxDeccelAmplitude::actionWithAction(action, 1)->reverse();
        ASSERT_NE(deccel, nullptr);
        EXPECT_NO_THROW(EXPECT_LE(play(deccel), 2.0f + 1e-4f));
        EXPECT_LT(effect->amplitudeRate(), 1e-6f) << "the reverse at its end set (1 - 1)^1";
    }
}

TEST_F(GridActions, AccessorsWithoutAGridAndThePlainGridAction) {
    REQUIRE_GL();
    ASSERT_TRUE(show(32, 32));
    auto a = GxGrid3DAction::actionWithSize({2, 2}, 1);
    auto v = a->vertex({1, 1});
    EXPECT_EQ(v.x + v.y + v.z, 0);
    a->setVertex({1, 1}, {1, 1, 1});  // nothing to write into
    auto t = GxTiledGrid3DAction::actionWithSize({2, 2}, 1);
    auto q = t->originalTile({0, 0});
    EXPECT_EQ(q.tr.x + q.tr.y + q.bl.z, 0);

    auto node = GxNode::node();
    try {
        node->runAction(GxGridAction::actionWithSize({2, 2}, 1));
        FAIL();
    } catch (const GxEngineException& e) {
        EXPECT_EQ(e.name(), "GridBase");
        EXPECT_EQ(e.reason(), "Abstract class needs implementation");
    }
    EXPECT_EQ(node->grid(), nullptr);

    auto rev = std::dynamic_pointer_cast<GxReverseTime>(a->reverse());
    ASSERT_NE(rev, nullptr);
    EXPECT_EQ(rev->duration(), 1);
    auto copy = std::dynamic_pointer_cast<GxGrid3DAction>(a->copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->gridSize().x, 2);
}

}  // namespace
