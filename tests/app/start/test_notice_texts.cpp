// The drop-down notices the screens show when a reply was lost, drawn by the
// notice kit in the window on the 320x480 screen and on the tall one: each
// text shows whole. The window is read back twice, with the notice's label as
// the kit made it (a text too long for it ends in "…") and with its end
// clipped instead; the two pictures are the same only when nothing was cut.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/cycle/KAVOCommandViewController.h"
#include "app/screens/bind/BindModel.h"
#include "app/screens/log/KAVOSafeAuditViewController.h"
#include "app/screens/protect/AccountProtectViewController.h"
#include "app/screens/protect/PersonCenterViewController.h"
#include "app/screens/token/KAVOOneKeyVerifyViewController.h"
#include "lib/kit/DnNotificationManager.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "tests/support/screens/ScreenFixture.h"

namespace {

class NoticeTexts : public screentest::ScreenFixture, public ::testing::WithParamInterface<bool> {
public:
    NoticeTexts() : ScreenFixture(Options{.server = false, .boundAccount = false, .tall = GetParam()}) {}

protected:
    // The label of the notice on screen.
    static ui::Label* shownLabel() {
        auto queue = DnNotificationManager::sharedManager().notificationQueueForAlert();
        if (queue.empty()) return nullptr;
        for (const auto& view : queue.front()->subviews())
            if (auto* label = dynamic_cast<ui::Label*>(view.get())) return label;
        return nullptr;
    }
};

TEST_P(NoticeTexts, EveryLostReplyNoticeShowsItsWholeText) {
    const char* const texts[] = {
        KAVOSafeAuditViewController::kDeleteUnknownText,
        AccountProtectViewController::kChangeUnknownText,
        PersonCenterViewController::kCheckInUnknownText,
        KAVOOneKeyVerifyViewController::kLetGoUnknownText,
        BindModel::kBindUnknownNotice,
    };
    auto screen = show(std::make_shared<ui::ViewController>());
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        DnNotificationManager::notificationWithMessageForAlert(text, ui::Image::named(kNoticeImageName),
                                                               screen->view());
        driver().advance(DnNotificationManager::kSlideSeconds + 0.1);
        ui::Label* label = shownLabel();
        ASSERT_TRUE(label);
        ASSERT_EQ(label->text(), text);
        auto asMade = driver().snapshot();
        label->setLineBreakMode(ui::LineBreakMode::Clip);
        label->setNeedsDisplay();
        driver().settle();
        auto clipped = driver().snapshot();
        ASSERT_TRUE(asMade && clipped);
        EXPECT_TRUE(asMade->rgbaPixels() == clipped->rgbaPixels()) << "the notice cuts its text short";
        // And the text is in the picture: without it the window differs.
        label->setText("");
        driver().settle();
        auto blank = driver().snapshot();
        ASSERT_TRUE(blank);
        EXPECT_FALSE(asMade->rgbaPixels() == blank->rgbaPixels()) << "the notice is not in the window";
        // Away before the next one.
        DnNotificationManager::sharedManager().cleanUpNotificationQueueForAlert();
        driver().settle();
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, NoticeTexts, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tall" : "Small"; });

}  // namespace
