// Setting, changing and deleting the start PIN: the steps, their prompts and
// the only keys each writes.
#include "tests/app/screens/pin/PinFixture.h"

#include "app/core/DBController.h"
#include "app/core/StoreKeys.h"
#include "app/screens/pin/SetPinScreens.h"
#include "tests/support/FileSizeLimit.h"

namespace {

namespace K = StoreKeys;

class SetPinTest : public PinFixture {
protected:
    void SetUp() override {
        PinFixture::SetUp();
        put(K::passward, "null");
        put(K::safe_password, "0");
        put(K::faild_count, "2");
        put(K::safe_time, "null");
    }
    // The keys the screens must leave alone.
    void expectFreezeKeysUntouched() {
        EXPECT_EQ(stored(K::faild_count), "2");
        EXPECT_EQ(stored(K::safe_time), "null");
    }
};

TEST_F(SetPinTest, SetTwiceWithTheProtectionSwitchedOffAndOnAgain) {
    auto screen = open<SoftPasswordViewController>(pinscreens::kSetPinScreen);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->isSafePassword());
    screen->safePassword();
    EXPECT_EQ(alertText(), "关闭防暴力猜解|输入密码错误次数无限制，具体信息请点击本页右上角的帮助按钮查看！");
    EXPECT_TRUE(screen->safePasswordBtn()->isSelected());
    pressAlert();
    screen->safePassword();
    EXPECT_EQ(alertText(),
              "开启防暴力猜解|如果连续输错密码达5次，软件将被冻结30分钟。具体信息请点击本页右上角的帮助按钮查看！");
    pressAlert();

    typePin("1357");
    EXPECT_EQ(screen->prompt()->text(), "重新输入软件启动密码");
    EXPECT_EQ(stored(K::passward), "null");  // nothing before the last step
    typePin("1358");
    EXPECT_EQ(screen->prompt()->text(), "两次输入的密码不一致，请重新输入");
    typePin("1357");  // a first entry again
    EXPECT_EQ(stored(K::passward), "null");
    typePin("1357");
    EXPECT_EQ(stored(K::passward), "1357");
    EXPECT_EQ(stored(K::safe_password), "1");
    expectFreezeKeysUntouched();
    EXPECT_EQ(alertText(),
              "设置成功|软件启动密码设置成功，你开启了防暴力猜解，如果输入5次密码连续错误，将会冻结软件30分钟。");
    EXPECT_EQ(screen->entry()->dotsShown(), 4);  // the alert shows over the four dots
    pressAlert();
}

TEST_F(SetPinTest, SetWithoutTheProtection) {
    put(K::safe_password, "1");
    auto screen = open<SoftPasswordViewController>(pinscreens::kSetPinScreen);
    ASSERT_TRUE(screen);
    screen->safePassword();
    pressAlert();
    typePin("0000");
    typePin("0000");
    EXPECT_EQ(stored(K::safe_password), "0");
    EXPECT_EQ(alertText(), "设置成功|软件启动密码设置成功，你没有开启防暴力猜解，输入密码错误次数不受限制。");
}

TEST_F(SetPinTest, ChangeNeedsTheOldPinAndTwoEqualNewOnes) {
    put(K::passward, "1111");
    put(K::safe_password, "1");
    auto screen = open<ModifySoftPwdViewController>(pinscreens::kModifyPinScreen);
    ASSERT_TRUE(screen);
    typePin("2222");
    EXPECT_EQ(screen->prompt()->text(), "旧密码输入错误，请重新输入");
    typePin("2222");
    EXPECT_EQ(screen->prompt()->text(), "旧密码输入错误，请重新输入");  // never reaches the new-PIN step
    typePin("1111");
    EXPECT_EQ(screen->prompt()->text(), "请输入新密码");
    typePin("3333");
    EXPECT_EQ(screen->prompt()->text(), "再次输入新密码");
    typePin("4444");
    EXPECT_EQ(screen->prompt()->text(), "两次新密码输入不一致，请重新输入");
    EXPECT_EQ(stored(K::passward), "1111");
    typePin("5555");
    typePin("5555");
    EXPECT_EQ(stored(K::passward), "5555");
    EXPECT_EQ(stored(K::safe_password), "1");
    expectFreezeKeysUntouched();
    EXPECT_EQ(alertText(), "修改成功|软件启动密码修改成功");
    EXPECT_EQ(screen->entry()->dotsShown(), 0);
}

TEST_F(SetPinTest, DeleteKeepsTheProtectionAndFreezeKeys) {
    put(K::passward, "1111");
    put(K::safe_password, "1");
    auto screen = open<DeleteSoftPwdViewController>(pinscreens::kDeletePinScreen);
    ASSERT_TRUE(screen);
    typePin("1112");
    EXPECT_EQ(screen->prompt()->text(), "旧密码输入错误，请重新输入");
    EXPECT_EQ(stored(K::passward), "1111");
    typePin("1111");
    EXPECT_EQ(stored(K::passward), "null");
    EXPECT_EQ(stored(K::safe_password), "1");
    expectFreezeKeysUntouched();
    EXPECT_EQ(alertText(), "删除成功|软件启动密码删除成功！");
}

// The store refuses the last step's write (a full disk, a read-only folder):
// the alert says the PIN was not kept, the store holds what it held, and the
// screen asks for the step again; once the store takes writes it succeeds.
TEST_F(SetPinTest, AStepTheStoreRefusesIsToldAsNotKept) {
    struct Case {
        const char* screen;
        const char* before;              // stored `passward`
        std::vector<std::string> ahead;  // typed before the store fills
        std::string last;                // the step the store refuses
        const char* failedTitle;
        const char* prompt;              // what the screen asks for next
        std::vector<std::string> again;  // typed once the store takes writes
        const char* after;               // stored `passward` then
        const char* doneTitle;
    };
    const Case cases[] = {
        {pinscreens::kSetPinScreen,
         "null",
         {"1357"},
         "1357",
         "设置失败",
         "请输入软件启动密码",
         {"2468", "2468"},
         "2468",
         "设置成功"},
        {pinscreens::kModifyPinScreen,
         "1111",
         {"1111", "3333"},
         "3333",
         "修改失败",
         "请输入新密码",
         {"5555", "5555"},
         "5555",
         "修改成功"},
        {pinscreens::kDeletePinScreen, "1111", {}, "1111", "删除失败", "请输入旧密码", {"1111"}, "null", "删除成功"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        put(K::passward, c.before);
        put(K::safe_password, "0");
        auto screen = std::dynamic_pointer_cast<PinStepScreen>(show(map, c.screen));
        ASSERT_TRUE(screen);
        for (const auto& pin : c.ahead) typePin(pin);
        {
            testsupport::FileSizeLimit full(512);
            typePin(c.last);
        }
        EXPECT_EQ(alertText(), std::string(c.failedTitle) + "|" + kDataNotSavedMessage);
        EXPECT_EQ(stored(K::passward), c.before);
        EXPECT_EQ(stored(K::safe_password), "0");
        EXPECT_EQ(screen->prompt()->text(), c.prompt);
        EXPECT_EQ(screen->entry()->dotsShown(), 0);
        pressAlert();
        for (const auto& pin : c.again) typePin(pin);
        EXPECT_EQ(stored(K::passward), c.after);
        EXPECT_EQ(alertTag(), PinStepScreen::kDoneAlertTag);
        EXPECT_EQ(alertText().substr(0, alertText().find('|')), c.doneTitle);
        pressAlert();
    }
}

// A damaged store that lost the PIN's row keeps no PIN: the screen says so
// instead of "设置成功".
TEST_F(SetPinTest, AStoreWithoutThePinRowIsToldAsNotKept) {
    {
        SqlDatabase db(DBController::getPath());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate("delete from personTable where key=?", {std::string(K::passward)}));
    }
    auto screen = open<SoftPasswordViewController>(pinscreens::kSetPinScreen);
    ASSERT_TRUE(screen);
    typePin("1357");
    typePin("1357");
    EXPECT_EQ(alertText(), std::string("设置失败|") + kDataNotSavedMessage);
    EXPECT_EQ(stored(K::passward), "(null)");
    EXPECT_EQ(stored(K::safe_password), "0");
    pressAlert();
}

// Four digits typed and the back button pressed within the entry's
// half-second: the screen is left, so what was typed is dropped and nothing
// is stored.
TEST_F(SetPinTest, LeavingDuringTheDelayStoresNothing) {
    show(std::make_shared<ui::ViewController>());
    auto screen = std::dynamic_pointer_cast<SoftPasswordViewController>(
        map.instantiateViewControllerWithIdentifier(pinscreens::kSetPinScreen));
    ASSERT_TRUE(screen);
    navigation()->pushViewController(screen, false);
    driver().settle();
    typePin("1357");
    for (char c : std::string("1357")) driver().type(std::string(1, c));
    navigation()->popViewControllerAnimated(true);
    driver().advance(1.0);
    EXPECT_EQ(stored(K::passward), "null");
    EXPECT_EQ(alertText(), "");
}

}  // namespace
