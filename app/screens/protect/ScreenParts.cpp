#include "app/screens/protect/ScreenParts.h"

#include "lib/kit/CustomNavigationBar.h"
#include "lib/kit/DnNotificationManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Image.h"
#include "platform/ui/Navigation.h"

namespace protectui {

void installBackButton(ui::ViewController& screen) {
    ui::NavigationController* nav = screen.navigationController();
    auto* bar = nav ? dynamic_cast<CustomNavigationBar*>(nav->navigationBar()) : nullptr;
    std::shared_ptr<CustomNavigationBar> own;
    if (!bar) {
        own = CustomNavigationBar::create();
        bar = own.get();
    }
    auto button = bar->backButtonWith(ui::Image::named("navigationBarBackButton"), nullptr, 14);
    bar->setText("返回", button.get());
    ui::ViewController* target = &screen;
    button->addTarget(
        target,
        [target](ui::Control*, const ui::Event*) {
            if (ui::NavigationController* n = target->navigationController()) n->popViewControllerAnimated(true);
        },
        ui::kControlEventTouchUpInside);
    screen.navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withCustomView(button));
}

void notice(ui::View* view, const std::optional<std::string>& text) {
    DnNotificationManager::notificationWithMessageForAlert(text, ui::Image::named("quickAlertB"), view);
}

ui::ImageRef buttonImage() {
    auto image = ui::Image::named("lock_confirm_button");
    return image ? image->stretchable(12, 0) : image;
}

void synchronizeDefaults() { foundation::UserDefaults::standard().synchronize(); }

}  // namespace protectui
