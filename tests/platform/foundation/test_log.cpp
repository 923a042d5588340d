// The log sink is caller's code the log calls: one that logs itself or
// replaces itself from its own call neither waits on itself nor runs freed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/ScopedValue.h"

TEST(Log, ASinkMayLogAndReplaceItselfFromItsOwnCall) {
    std::vector<std::string> first, second;
    auto state = std::make_shared<int>(0);  // what the first sink holds, to be read after it was replaced
    const foundation::LogSink old = foundation::setLogSink([&first, &second, state](const std::string& line) {
        first.push_back(line);
        foundation::warnLine("from inside the sink");  // not back into this sink
        foundation::setLogSink([&second](const std::string& l) { second.push_back(l); });
        first.push_back(line + " " + std::to_string(*state));  // still whole after its replacement
    });
    const foundation::OnScopeExit restore([&] { foundation::setLogSink(old); });
    state.reset();
    foundation::warnLine("one");
    foundation::warnLine("two");
    EXPECT_EQ(first, (std::vector<std::string>{"one", "one 0"}));
    EXPECT_EQ(second, std::vector<std::string>{"two"});
}
