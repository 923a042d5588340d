// The test main: every case gets its own empty $QUENTA_HOME and the real exit
// replaced by a recorder that fails the case if nothing expected it (and, in
// an optimised build, where a failed assertion only reports, the assertions
// too: the debug checks of a -DQUENTA_DEBUG_CHECKS=ON build fail the case),
// and web links never handed to a browser (QUENTA_URL_OPENER=none); after
// each case every process-wide object (the clock, the device facts, the
// defaults, the shared instances and caches) is reset through the registry
// the libraries register into. Tests and fixtures do not reset them again.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/foundation/App.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Resetters.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"

namespace {

class FreshHome : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        std::string pattern = testsupport::scratchRoot() + "/quenta-test-XXXXXX";
        const char* dir = mkdtemp(pattern.data());
        if (!dir) abort();
        dir_ = dir;
        setenv("QUENTA_HOME", dir_.c_str(), 1);
        foundation::setExitHandler([](int code) { ADD_FAILURE() << "the app tried to exit with code " << code; });
#ifdef NDEBUG
        foundation::setAssertionHandler([](const foundation::AssertionFailure& failure) {
            ADD_FAILURE() << "Assertion failed: " << failure.text();
        });
#endif
    }
    void OnTestEnd(const testing::TestInfo&) override {
        foundation::RunLoop::main().drain();
        // The one reset: whatever a case left in the process-wide objects
        // (alerts up, a started tracker, a kept-alive connection, an
        // observer, a clock, cached textures) is gone before the next one.
        foundation::resetProcessWideObjects();
        foundation::RunLoop::main().drain();
        foundation::removeItem(dir_);
    }
    std::string dir_;
};

}  // namespace

int main(int argc, char** argv) {
    foundation::RunLoop::setMainThread();
    // No test starts a browser: web links are recorded, not opened (the
    // programs the walks start inherit it). A case that checks the opener
    // sets its own.
    setenv("QUENTA_URL_OPENER", "none", 1);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshHome);
    return RUN_ALL_TESTS();
}
