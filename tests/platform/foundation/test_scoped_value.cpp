#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/foundation/ScopedValue.h"

using namespace foundation;

namespace {

// Each scope gives back what it changed however its block is left: at its
// end, by an early return, or by an exception from a call inside it.
TEST(ScopedValue, ScopesGiveBackOnEveryExit) {
    bool busy = false;
    int depth = 0;
    std::string cleanups;
    auto run = [&](bool raise, bool leaveEarly) {
        const OnScopeExit note([&] { cleanups += "x"; });
        const ScopedValue holding(busy, true);
        const ScopedCount nested(depth);
        EXPECT_TRUE(busy);
        EXPECT_EQ(depth, 1);
        if (raise) throw std::runtime_error("callee failed");
        if (leaveEarly) return;
        EXPECT_TRUE(busy);
    };
    run(false, false);
    run(false, true);
    EXPECT_THROW(run(true, false), std::runtime_error);
    EXPECT_FALSE(busy);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(cleanups, "xxx");
}

// A nested scope gives back the outer scope's value, not the first one; a
// kept scope leaves its value set.
TEST(ScopedValue, NestedScopesRestoreInTurnAndAKeptOneStays) {
    std::string state = "idle";
    {
        ScopedValue outer(state, std::string("walking"));
        {
            ScopedValue inner(state, std::string("firing"));
            EXPECT_EQ(state, "firing");
        }
        EXPECT_EQ(state, "walking");
    }
    EXPECT_EQ(state, "idle");
    {
        ScopedValue started(state, std::string("waiting"));
        started.keep();
    }
    EXPECT_EQ(state, "waiting");
}

}  // namespace
