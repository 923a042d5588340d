#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/engine2d/nodes/GxEnvironment.h"
#include "lib/engine2d/nodes/GxScene.h"
#include "lib/engine2d/touch/GxTouchDispatcher.h"

using namespace engine2d;

namespace {

std::vector<std::string> gLog;

GxTouch touchAt(double x, double y) { return std::make_shared<ui::Touch>(nullptr, ui::Point{x, y}, 0); }

class Targeted : public GxTargetedTouchDelegate {
public:
    Targeted(std::string name, bool claims = true, int phases = kGxTouchSelectorAllBits)
        : name_(std::move(name)), claims_(claims), phases_(phases) {}
    bool gxTouchBegan(const GxTouch&, const ui::Event&) override {
        gLog.push_back(name_ + ".began");
        if (onBegan) onBegan();
        return claims_;
    }
    void gxTouchMoved(const GxTouch&, const ui::Event&) override { gLog.push_back(name_ + ".moved"); }
    void gxTouchEnded(const GxTouch&, const ui::Event&) override { gLog.push_back(name_ + ".ended"); }
    int gxTargetedTouchPhases() const override { return phases_; }
    std::function<void()> onBegan;

private:
    std::string name_;
    bool claims_;
    int phases_;
};

class Standard : public GxStandardTouchDelegate {
public:
    explicit Standard(std::string name) : name_(std::move(name)) {}
    void gxTouchesBegan(const GxTouchSet& s, const ui::Event&) override {
        gLog.push_back(name_ + ".began" + std::to_string(s.size()));
    }
    void gxTouchesEnded(const GxTouchSet& s, const ui::Event&) override {
        gLog.push_back(name_ + ".ended" + std::to_string(s.size()));
    }

private:
    std::string name_;
};

using Log = std::vector<std::string>;

class Touch : public testing::Test {
protected:
    void SetUp() override { gLog.clear(); }
    void began(const GxTouchSet& s) { d.touchesBegan(s, ui::Event{}); }
    void ended(const GxTouchSet& s) { d.touchesEnded(s, ui::Event{}); }
    GxTouchDispatcher d;
};

TEST_F(Touch, TargetedReceiversComeFirstThenByPriorityLaterAddedAhead) {
    auto late = std::make_shared<Targeted>("t5", false);
    auto st = std::make_shared<Standard>("s");
    auto a = std::make_shared<Targeted>("a", false);
    auto b = std::make_shared<Targeted>("b", false);
    d.addStandardDelegate(st, -100);
    d.addTargetedDelegate(late, 5, true);
    d.addTargetedDelegate(a, 0, true);
    d.addTargetedDelegate(b, 0, true);
    began({touchAt(1, 1)});
    EXPECT_EQ(gLog, (Log{"b.began", "a.began", "t5.began", "s.began1"}));
    gLog.clear();
    d.setPriority(-1, a.get());
    began({touchAt(1, 1)});
    EXPECT_EQ(gLog, (Log{"a.began", "b.began", "t5.began", "s.began1"}));
    // Dropped whole while events are off.
    gLog.clear();
    d.setDispatchEvents(false);
    began({touchAt(1, 1)});
    EXPECT_TRUE(gLog.empty());
}

TEST_F(Touch, SwallowedTouchesGoNoFurtherInAnyPhase) {
    auto swallower = std::make_shared<Targeted>("w");
    auto behind = std::make_shared<Targeted>("x");
    auto st = std::make_shared<Standard>("s");
    d.addTargetedDelegate(swallower, 0, true);
    d.addTargetedDelegate(behind, 1, false);
    d.addStandardDelegate(st, 0);
    auto t1 = touchAt(1, 1);
    GxTouchSet one{t1};
    began(one);
    EXPECT_EQ(gLog, (Log{"w.began"}));  // every touch swallowed: no standard call
    gLog.clear();
    d.touchesMoved(GxTouchSet{t1}, ui::Event{});
    EXPECT_EQ(gLog, (Log{"w.moved"}));
    gLog.clear();
    ended(GxTouchSet{t1});
    EXPECT_EQ(gLog, (Log{"w.ended"}));
    EXPECT_TRUE(d.targetedHandlers()[0]->claimedTouches().empty());
    // The caller's set is never changed.
    EXPECT_EQ(one.size(), 1u);
}

TEST_F(Touch, NonSwallowingClaimsShareTouchesAndEndsReleaseWithoutAHandler) {
    auto first = std::make_shared<Targeted>("a", true, kGxTouchSelectorBeganBit);  // handles only began
    auto second = std::make_shared<Targeted>("b");
    auto st = std::make_shared<Standard>("s");
    d.addTargetedDelegate(first, 0, false);
    d.addTargetedDelegate(second, 1, false);
    auto t = touchAt(1, 1);
    began({t});
    EXPECT_EQ(gLog, (Log{"a.began", "b.began"}));
    gLog.clear();
    ended({t});
    EXPECT_EQ(gLog, (Log{"b.ended"}));
    EXPECT_TRUE(d.targetedHandlers()[0]->claimedTouches().empty());
    EXPECT_TRUE(d.targetedHandlers()[1]->claimedTouches().empty());
    // Standard receivers get the whole set when nothing swallows.
    d.addStandardDelegate(st, 0);
    gLog.clear();
    began({touchAt(1, 1), touchAt(2, 2)});
    EXPECT_EQ(gLog.back(), "s.began2");
}

TEST_F(Touch, RemovalTakesOneHandlerOfEachKind) {
    auto a = std::make_shared<Targeted>("a", false);
    d.removeDelegate(nullptr);
    d.addTargetedDelegate(a, 0, true);
    d.addTargetedDelegate(a, 0, true);
    d.removeDelegate(a.get());
    EXPECT_EQ(d.targetedHandlers().size(), 1u);
    EXPECT_EQ(d.findHandler(a.get()), d.targetedHandlers()[0]);
    d.removeDelegate(a.get());
    EXPECT_TRUE(d.targetedHandlers().empty());
    EXPECT_EQ(d.findHandler(a.get()), nullptr);
}

// A handler given another receiver serves that one from then on, also when
// the old receiver is gone or the change is made from inside its own call.
TEST_F(Touch, AHandlerGivenANewReceiverServesItAndTheOldMayGo) {
    auto old = std::make_shared<Targeted>("old");
    auto oldStandard = std::make_shared<Standard>("olds");
    d.addTargetedDelegate(old, 0, false);
    d.addStandardDelegate(oldStandard, 0);
    auto targetedHandler = d.targetedHandlers()[0];
    auto standardHandler = d.standardHandlers()[0];
    targetedHandler->setDelegate(std::make_shared<Targeted>("new"));
    standardHandler->setDelegate(std::make_shared<Standard>("news"));
    old.reset();
    oldStandard.reset();
    auto t = touchAt(1, 1);
    began({t});
    ended({t});
    EXPECT_EQ(gLog, (Log{"new.began", "news.began1", "new.ended", "news.ended1"}));

    // Replaced, and so released, while its own callback runs.
    auto self = std::make_shared<Targeted>("self");
    auto next = std::make_shared<Targeted>("next");
    targetedHandler->setDelegate(self);
    self->onBegan = [&] { targetedHandler->setDelegate(next); };
    self.reset();
    gLog.clear();
    began({touchAt(2, 2)});
    began({touchAt(3, 3)});
    EXPECT_EQ(gLog, (Log{"self.began", "news.began1", "next.began", "news.began1"}));

    // A receiver of the other kind is served nothing by the handler.
    targetedHandler->setDelegate(std::make_shared<Standard>("wrong"));
    gLog.clear();
    began({touchAt(4, 4)});
    EXPECT_EQ(gLog, (Log{"news.began1"}));
}

TEST_F(Touch, ChangesMadeDuringADispatchWaitForItsEnd) {
    auto a = std::make_shared<Targeted>("a", false);
    auto b = std::make_shared<Targeted>("b", false);
    auto c = std::make_shared<Targeted>("c", false);
    auto added = std::make_shared<Targeted>("n", false);
    d.addTargetedDelegate(a, 0, true);
    d.addTargetedDelegate(b, 1, true);
    d.addTargetedDelegate(c, 2, true);
    // a moves c to the front, adds and removes a receiver, and removes b: the
    // walk in progress keeps its order and still reaches everyone.
    a->onBegan = [&] {
        d.setPriority(-10, c.get());
        d.addTargetedDelegate(added, -20, true);
        d.removeDelegate(added.get());
        d.removeDelegate(b.get());
    };
    began({touchAt(1, 1)});
    EXPECT_EQ(gLog, (Log{"a.began", "b.began", "c.began"}));
    a->onBegan = nullptr;
    gLog.clear();
    began({touchAt(1, 1)});
    EXPECT_EQ(gLog, (Log{"c.began", "a.began"}));

    // A remove-all during a dispatch also takes handlers added in it.
    a->onBegan = [&] {
        d.addTargetedDelegate(added, 0, true);
        d.removeAllDelegates();
    };
    began({touchAt(1, 1)});
    EXPECT_TRUE(d.targetedHandlers().empty());
}

// Removals queued during a dispatch go by the receiver's address. One that
// was removed (or never added), freed, and a new receiver made where it lay
// and added in the same dispatch: the new one stays. So does a receiver
// removed and added again, whichever order the handlers sort in.
TEST_F(Touch, ARemovalDuringADispatchNeverTakesAReceiverAddedAfterIt) {
    alignas(Targeted) static unsigned char slot[sizeof(Targeted)];
    auto inSlot = [](const char* name) {
        return std::shared_ptr<Targeted>(new (slot) Targeted(name), [](Targeted* p) { p->~Targeted(); });
    };
    auto a = std::make_shared<Targeted>("a", false);
    d.addTargetedDelegate(a, 0, false);
    a->onBegan = [&] {
        auto old = inSlot("old");
        d.removeDelegate(old.get());
        old.reset();
        auto fresh = inSlot("new");
        ASSERT_EQ(static_cast<void*>(fresh.get()), static_cast<void*>(slot));
        d.addTargetedDelegate(fresh, 5, false);
    };
    began({touchAt(1, 1)});
    a->onBegan = nullptr;
    gLog.clear();
    began({touchAt(1, 1)});
    EXPECT_EQ(gLog, (Log{"a.began", "new.began"}));
    d.removeAllDelegates();

    auto b = std::make_shared<Targeted>("b", false);
    auto s = std::make_shared<Standard>("s");
    a->onBegan = [&] {
        d.removeDelegate(b.get());
        d.addTargetedDelegate(b, -5, false);
        d.removeDelegate(s.get());
        d.addStandardDelegate(s, 0);
    };
    d.addTargetedDelegate(a, 0, false);
    began({touchAt(1, 1)});
    a->onBegan = nullptr;
    gLog.clear();
    began({touchAt(1, 1)});
    EXPECT_EQ(gLog, (Log{"b.began", "a.began", "s.began1"}));
}

TEST_F(Touch, LayersRegisterOnlyWhileRunningWithTouchesOn) {
    auto dispatcher = std::make_shared<GxTouchDispatcher>();
    GxEnvironment::shared().setTouchDispatcher(dispatcher);
    auto layer = GxLayer::node();
    layer->setIsTouchEnabled(true);
    EXPECT_TRUE(dispatcher->standardHandlers().empty());
    layer->onEnter();
    ASSERT_EQ(dispatcher->standardHandlers().size(), 1u);
    EXPECT_EQ(dispatcher->standardHandlers()[0]->priority(), 0);
    layer->setIsTouchEnabled(false);
    EXPECT_TRUE(dispatcher->standardHandlers().empty());
    layer->setIsTouchEnabled(true);
    EXPECT_EQ(dispatcher->standardHandlers().size(), 1u);
    layer->onExit();
    EXPECT_TRUE(dispatcher->standardHandlers().empty());
    GxEnvironment::shared().setTouchDispatcher(nullptr);
}

// A receiver that, on its end, takes another receiver off the dispatcher
// (one it looked after).
class Warden : public Standard {
public:
    Warden(GxTouchDispatcher& d, const GxTouchReceiver* ward) : Standard("warden"), d_(d), ward_(ward) {}
    ~Warden() override { d_.removeDelegate(ward_); }

private:
    GxTouchDispatcher& d_;
    const GxTouchReceiver* ward_;
};

TEST_F(Touch, AReceiverReleasedByItsRemovalMayRemoveAnotherReceiver) {
    for (const bool all : {false, true}) {
        auto ward = std::make_shared<Standard>("ward");
        auto other = std::make_shared<Standard>("other");
        d.addStandardDelegate(ward, 1);
        d.addStandardDelegate(other, 2);
        auto warden = std::make_shared<Warden>(d, ward.get());
        const GxTouchReceiver* raw = warden.get();
        d.addStandardDelegate(std::move(warden), 0);  // the dispatcher holds the only reference
        if (all)
            d.removeAllDelegates();
        else
            d.removeDelegate(raw);
        gLog.clear();
        began({touchAt(1, 1)});
        EXPECT_EQ(gLog, all ? Log{} : Log{"other.began1"}) << all;
        d.removeAllDelegates();
    }
}

// A receiver's callback that raises ends the event there: what it and the
// receivers before it changed is applied, and the dispatcher takes the next
// event and later changes as ever.
TEST_F(Touch, ACallbackThatRaisesLeavesTheDispatcherWorking) {
    auto thrower = std::make_shared<Targeted>("t", false);
    auto gone = std::make_shared<Standard>("gone");
    auto late = std::make_shared<Standard>("late");
    auto stays = std::make_shared<Standard>("stays");
    d.addTargetedDelegate(thrower, 0, true);
    d.addStandardDelegate(gone, 0);
    d.addStandardDelegate(stays, 1);
    thrower->onBegan = [&] {
        d.removeDelegate(gone.get());
        d.addStandardDelegate(late, 2);
        throw std::runtime_error("refused");
    };
    EXPECT_THROW(began({touchAt(1, 1)}), std::runtime_error);
    EXPECT_FALSE(d.isLocked());
    thrower->onBegan = nullptr;
    d.removeDelegate(stays.get());  // outside a dispatch: at once
    gLog.clear();
    began({touchAt(1, 1)});
    EXPECT_EQ(gLog, (Log{"t.began", "late.began1"}));
}

}  // namespace
