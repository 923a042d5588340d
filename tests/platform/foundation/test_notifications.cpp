// The notification center's observers: calls out to the observers' code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

using foundation::NotificationCenter;

// An observer without a callback is refused at once, not left to throw out
// of every later post; observers that remove themselves or the next one
// from their own call leave the post whole.
TEST(NotificationCenter, EmptyCallbacksAreRefusedAndObserversMayLeaveFromTheirCall) {
    NotificationCenter center;
    EXPECT_EQ(center.addObserver(this, "n", nullptr), 0u);
    std::vector<std::string> heard;
    NotificationCenter::Token second = 0;
    NotificationCenter::Token first = center.addObserver(this, "n", [&](const foundation::Notification&) {
        heard.push_back("first");
        center.removeObserver(first);
        center.removeObserver(second);
    });
    second = center.addObserver(this, "n", [&](const foundation::Notification&) { heard.push_back("second"); });
    center.addObserver(this, "n", [&](const foundation::Notification&) { heard.push_back("third"); });
    EXPECT_NO_THROW(center.post("n", nullptr, {}));
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "third"}));
    center.post("n", nullptr, {});
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "third", "third"}));
    center.removeObserver(this);
}
