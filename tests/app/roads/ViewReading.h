#pragma once
// What the app shows, read from the window's view tree as a person reads the
// screen: texts of visible views, the switch of a titled row and where it
// stands, the field in focus, the alerts up.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lib/kit/SwSegmentedControl.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace roads {

// The view is not hidden and not see-through (its ancestors aside).
bool shownItself(const ui::View& v);
// It and every view up to the window are shown.
bool shown(const ui::View& v);
// The text the view shows, or else that of its first shown label inside.
std::string textOf(const ui::View& v);
// The title of the table row holding the view (a protection or setting row).
std::optional<std::string> rowTitleOf(const ui::View& v);
// The shown switch of the shown row with that title; nullptr when none.
SwSegmentedControl* switchInRow(ui::View& root, const std::string& title);
// Every shown switch of a titled row: title -> on (the thumb on " 开 ").
std::vector<std::pair<std::string, bool>> rowSwitches(ui::View& root);
// The shown row's subtitle, or nullopt.
std::optional<std::string> rowSubtitle(ui::View& root, const std::string& title);
ui::TextField* focusedField(ui::View& root);
std::vector<ui::TextField*> visibleFields(ui::View& root);
// Every shown view of the class name, in tree order.
std::vector<ui::View*> shownOfClass(ui::View& root, const std::string& className);
// The controllers whose views are shown, by class name.
std::set<std::string> shownScreens(ui::View& root);
// The first shown controller of the class name; nullptr when none.
ui::ViewController* shownScreenNamed(ui::View& root, const std::string& className);
// The texts of the alerts up and the drop-down notices, joined.
std::string alertsAndNotices();

}  // namespace roads
