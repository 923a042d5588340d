#include "app/screens/protect/AccountProtectViewController.h"

#include "app/core/Envelope.h"
#include "app/core/LockMask.h"
#include "app/core/StoreKeys.h"
#include "app/cycle/Constants.h"
#include "app/cycle/ScreenAnalytics.h"
#include "app/screens/protect/ProtectScreens.h"
#include "app/screens/protect/ScreenParts.h"
#include "app/screens/shared/ScreenChrome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ScopedValue.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Image.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/ScreenMap.h"

#include <utility>

namespace {

constexpr const char* kChangingText = "正在修改安全操作状态";

foundation::UserDefaults& defaults() { return foundation::UserDefaults::standard(); }

// [row, switch index, optional third] from a change argument.
struct ChangeArgument {
    int row = -1;
    int switchIndex = 1;
    std::optional<long long> third;
};

ChangeArgument readArgument(const foundation::Value& argument) {
    ChangeArgument out;
    const foundation::Array* items = argument.asArray();
    if (!items || items->size() < 2) return out;
    out.row = (*items)[0].intValue();
    out.switchIndex = (*items)[1].intValue();
    if (items->size() > 2) out.third = (*items)[2].longLongValue();
    return out;
}

}  // namespace

AccountProtectViewController::AccountProtectViewController() {
    ScreenCommand status;
    status.tag = kTagStatus;
    status.sends = CommandUse{ServerCommand::ProtectionStatus};
    status.waitingText = "正在获取安全操作列表";
    status.waitSlice = 9;
    status.handshake = false;
    status.stopOnRequestError = true;
    status.onInvalidReply = [this] { statusReadFailed(); };
    // A read that cannot name the phone is not sent (below): it fails as one
    // that got no answer.
    status.handshakeFailure = FailureReport::alert("警告", kNetworkUnstableMessage, kLeaveAlertTag);
    status.handshakeFailure.then = [this] {
        recheckingChange_ = false;
        lockOutcome_ = LockOutcome::None;
        isOpenLockGoingOn_ = false;
    };
    status.assembleURL = [](const Answer& answer, const foundation::Value&) -> std::optional<std::string> {
        // The server's answer to a read for nobody ("no protection") would
        // clear the lock's hours and tell the user that none is on.
        if (!Constants::testResultIsValid(answer.uuid)) return std::nullopt;
        return requestAddressForPayload(TextPayload(ServerCommand::ProtectionStatus, {*answer.uuid}).text());
    };
    status.onReply = [this](const CommandReply& reply) { handleStatusReply(reply); };
    status.onFailure = [this](http::HttpRequest&) {
        statusReadFailed();
        reloadTable();
    };
    registerCommand(std::move(status));
    registerCommand(changeCommand(kTagChange));
    registerCommand(changeCommand(kTagLock));
}

ScreenCommand AccountProtectViewController::changeCommand(int tag) {
    ScreenCommand change;
    change.tag = tag;
    // The lock opens (type 2) or closes (type 1); either changes it.
    change.sends = tag == kTagLock ? CommandUse{ServerCommand::Lock} : CommandUse{ServerCommand::ProtectionChange};
    change.waitingText = kChangingText;
    change.waitSlice = 15;
    change.stopOnRequestError = true;
    change.invalidReply = FailureReport::alert("警告", kLeaveAlertTag);
    change.handshakeFailure = FailureReport::notice([this] {
        cleanUpForOpenACLockFailed();
        reloadTable();
    });
    change.assembleURL = [tag](const Answer& answer, const foundation::Value& argument) -> std::optional<std::string> {
        const ChangeArgument a = readArgument(argument);
        if (a.row < 0 || a.row >= int(protectRows().size()) || !protectRows()[a.row].serverId) return std::nullopt;
        const std::string uuid = answer.uuid.value_or("(null)");
        if (tag == kTagLock) {
            // The hours travel in the server's zone; closing sends the hours stored now.
            const long long mask = Constants::localLockValueToGMT8(lockmask::stored());
            foundation::Dictionary fields;
            fields.set("uuid", uuid);
            fields.set("duration", std::to_string(mask));
            fields.set("type", a.switchIndex == 0 ? "2" : "1");
            fields.set("lock", a.switchIndex == 0 ? a.third.value_or(0) : 0LL);
            auto text = JsonPayload(ServerCommand::Lock, std::move(fields)).text();
            if (!text) return std::nullopt;
            return requestAddressForPayload(*text);
        }
        std::vector<std::string> fields = {uuid, answer.answer.value_or("(null)"), protectRows()[a.row].serverId,
                                           a.switchIndex == 0 ? "1" : "0"};
        if (a.third) fields.push_back(std::to_string(*a.third));
        return requestAddressForPayload(TextPayload(ServerCommand::ProtectionChange, fields).text());
    };
    // Whatever ended the change unanswered (the remote log-out's handshake
    // answer too), each switch shows its status again, not where the finger
    // left it.
    change.afterFailure = [this] { reloadTable(); };
    change.onReply = [this, tag](const CommandReply& reply) { handleChangeReply(reply, tag); };
    // Sent, and no reply that can be read: the server may have made the
    // change all the same, so what it holds is asked again (for the lock,
    // the hours sent stay stored until the server's answer says whether it
    // holds them).
    change.onOutcomeUnknown = [this, tag] { changeOutcomeUnknown(tag); };
    // Never sent: nothing changed.
    change.onFailure = [this](http::HttpRequest&) {
        cleanUpForOpenACLockFailed();
        reportFailure(FailureReport::notice());
        reloadTable();
    };
    return change;
}

void AccountProtectViewController::viewDidLoad() {
    KAVOCommandViewController::viewDidLoad();
    setTitle("安全保护");
    view()->setBackgroundColor(ui::Color::whiteColor());
    table_ = ScreenChrome::makePaperTable(view()->bounds(), *this, *this);
    registerKAVOCellFactory(*table_, "APCustomCell1", KAVOCellClass::Label, {320, 44});
    registerKAVOCellFactory(*table_, "APCustomCell2", KAVOCellClass::Label, {320, 50});
    registerKAVOCellFactory(*table_, "APCustomCell3", KAVOCellClass::Operation, {320, 80});
    registerKAVOCellFactory(*table_, "APCustomCell4", KAVOCellClass::Operation, {320, 80});
    ScreenChrome::addPullDecoration(*table_);
    view()->addSubview(table_);
    ScreenAnalytics::trackPageview("accountProtect");
}

void AccountProtectViewController::viewWillAppear(bool animated) {
    KAVOCommandViewController::viewWillAppear(animated);
    protectui::installBackButton(*this);
    if (firstTimeShow_) {
        firstTimeShow_ = false;
        // Types chosen in an editor that this screen did not open (a run of
        // the app that ended on the way back from it) open no lock now.
        if (defaults().integerForKey(lockmask::kShouldOpenLockKey) != 0) {
            defaults().setInteger(lockmask::kShouldOpenLockKey, 0);
            protectui::synchronizeDefaults();
        }
        statuses_.reset();
        statusesKnown_ = false;
        reloadTable();
        popOutProgressHUD(kTagStatus);
        return;
    }
    // Back from the lock-period editor.
    const long long shouldOpen = defaults().integerForKey(lockmask::kShouldOpenLockKey);
    if (shouldOpen > 0) {
        lockEditorOpened_ = false;
        if (lockmask::stored() != 0) {
            isOpenLockGoingOn_ = true;
            startChange(kLockRow, 0, shouldOpen);
        }
        defaults().setInteger(lockmask::kShouldOpenLockKey, 0);
        protectui::synchronizeDefaults();
        return;
    }
    if (lockEditorOpened_) {
        // The editor was left without confirming: no lock.
        lockmask::store(0);
        protectui::synchronizeDefaults();
        lockEditorOpened_ = false;
        reloadTable();
    }
}

// ---------------------------------------------------------------- table

int AccountProtectViewController::numberOfRowsInSection(ui::TableView*, int) { return int(protectRows().size()); }

std::optional<double> AccountProtectViewController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) {
    if (ip.row < 0 || ip.row >= int(protectRows().size())) return std::nullopt;
    return protectRows()[ip.row].height;
}

std::shared_ptr<ui::TableViewCell> AccountProtectViewController::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                                       const ui::IndexPath& ip) {
    const ProtectRow& row = protectRows().at(ip.row);
    auto cell = tableView->dequeueReusableCellWithIdentifier(row.cellId);
    if (locationLabel_ && locationLabel_->superview() && cell &&
        (locationLabel_->superview() == cell.get() || locationLabel_->superview() == cell->contentView()))
        removeLocationLabel();
    auto* labelCell = dynamic_cast<KAVOAccountProtectLabelCell*>(cell.get());
    if (!labelCell) return cell;
    labelCell->setCellIndex(ip.row);
    labelCell->setSelectionStyle(row.tag == 4 ? ui::TableViewCellSelectionStyle::Gray
                                              : ui::TableViewCellSelectionStyle::None);
    if (row.tag == 1) return cell;
    if (labelCell->titleLabel()) labelCell->titleLabel()->setText(row.title ? row.title : "");
    if (row.tag == 2) {
        if (labelCell->subTitleLabel()) labelCell->subTitleLabel()->setText("");
        return cell;
    }
    auto* op = dynamic_cast<KAVOAccountProtectOpertationCell*>(cell.get());
    if (!op) return cell;
    if (op->subTitleLabel()) op->subTitleLabel()->setText(row.subtitle ? row.subtitle : "");
    if (op->customImageView()) op->customImageView()->setImage(ui::Image::named(row.icon ? row.icon : ""));
    if (row.tag == 4) {
        op->segmentControl()->setEnabled(false);
        op->segmentControl()->setHidden(true);
        op->setDelegate(nullptr);
        return cell;
    }
    // Until the server has said which protections are on, no switch is
    // shown: one drawn "off" would be a state nobody read.
    op->segmentControl()->setEnabled(statusesKnown_);
    op->segmentControl()->setHidden(!statusesKnown_);
    if (!statusesKnown_) {
        op->setDelegate(nullptr);
        return cell;
    }
    const std::string id = row.serverId;
    op->segmentControl()->moveThumbToIndex(statuses_.status(id) == ProtectionStatuses::kOn ? 0 : 1, false);
    if (ip.row == kLockRow && statuses_.isOn(ProtectionStatuses::kLock)) {
        showLockText(*op);
    } else if (ip.row == kLoginRow) {
        if (auto hint = statuses_.loginHint()) op->subTitleLabel()->setText(*hint);
    }
    op->setDelegate(this);
    return cell;
}

void AccountProtectViewController::showLockText(KAVOAccountProtectOpertationCell& cell) {
    const long long mask = lockmask::stored();
    if (mask <= 0) return;
    ui::Label* subtitle = cell.subTitleLabel();
    if (mask == lockmask::kWholeDay) {
        if (auto start = defaults().dateForKey(StoreKeys::alldayaclocktime)) {
            subtitle->setText(lockmask::allDayText(start->seconds, foundation::TimeZone::local()));
            return;
        }
    }
    subtitle->setText("锁定时段:");
    removeLocationLabel();
    const std::string text = lockmask::periodText(mask);
    const size_t length = foundation::utf16Length(text);
    // Just after the caption, on its line.
    const ui::Rect caption = subtitle->frame();
    const double x = caption.origin.x + subtitle->sizeThatFits({caption.width(), caption.height()}).width + 4;
    const ui::Rect frame{x, caption.origin.y + (caption.height() - 15) / 2, length == 13 ? 137.0 : 119.0, 15};
    locationLabel_ = MarqueeLabel::createWithDuration(frame, double(length) / 24 * 3, 0);
    locationLabel_->setNumberOfLines(1);
    locationLabel_->setOpaque(false);
    locationLabel_->setEnabled(true);
    locationLabel_->setShadowOffset({0, -1});
    locationLabel_->setTextAlignment(ui::TextAlignment::Left);
    locationLabel_->setTextColor(subtitle->textColor());
    locationLabel_->setFont(subtitle->font());
    locationLabel_->setBackgroundColor(ui::Color::clearColor());
    locationLabel_->setText(text);
    cell.contentView()->addSubview(locationLabel_);
}

void AccountProtectViewController::removeLocationLabel() {
    if (locationLabel_) locationLabel_->removeFromSuperview();
    locationLabel_.reset();
}

void AccountProtectViewController::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& ip) {
    tableView->deselectRowAtIndexPath(ip, true);
    if (ip.row == kPasswordRow) performSegueWithIdentifier(kChangePasswordSegue);
}

void AccountProtectViewController::reloadTable() {
    if (table_) table_->reloadData();
}

// ---------------------------------------------------------------- switches

void AccountProtectViewController::customCellButtonPressed(KAVOAccountProtectLabelCell*, int cellIndex,
                                                           int switchIndex) {
    if (cellIndex < 0 || cellIndex >= int(protectRows().size()) || !protectRows()[cellIndex].serverId) return;
    if (switchIndex == 0 && cellIndex == kLockRow) {
        std::shared_ptr<ui::ViewController> editor =
            storyboard() ? storyboard()->instantiateViewControllerWithIdentifier(kAccountLockScreen) : nullptr;
        if (editor && navigationController()) {
            lockEditorOpened_ = true;
            navigationController()->pushViewController(editor, true);
        } else {
            reloadTable();
        }
        return;
    }
    if (switchIndex == 0 && cellIndex == kLoginRow) {
        pendingLoginSwitch_ = cellIndex;
        auto alert = ui::AlertView::create("提示",
                                           "是否同时开启“强验证”？\n是：每次登录操作都会进行安全验证\n否：检测到登录的"
                                           "电脑安全时，将不进行安全验证，但登录保护仍然开启",
                                           this, "是", {"否"});
        alert->setTag(kStrongVerificationAlertTag);
        alert->show();
        return;
    }
    startChange(cellIndex, switchIndex, std::nullopt);
    trackChange(cellIndex, switchIndex == 0 ? 1 : 0);
}

void AccountProtectViewController::startChange(int row, int switchIndex, std::optional<long long> third) {
    foundation::Array argument = {row, switchIndex};
    if (third) argument.push_back(*third);
    if (row == kLockRow && switchIndex == 0) trackChange(row, 1);
    if (popOutProgressHUD(row == kLockRow ? kTagLock : kTagChange, foundation::Value(argument)))
        sentChange_ = SentChange{row, switchIndex};
    else
        reloadTable();
}

void AccountProtectViewController::trackChange(int row, int value) {
    const char* label = protectRows().at(row).analyticsLabel;
    ScreenAnalytics::trackEvent("accountProtect", "ChangeAPStatus",
                                label ? std::optional<std::string>(label) : std::nullopt, value);
}

void AccountProtectViewController::alertClicked(ui::AlertView* alertView, int buttonIndex) {
    if (alertView->tag() == kLeaveAlertTag) {
        if (navigationController()) navigationController()->popViewControllerAnimated(true);
        return;
    }
    if (alertView->tag() == kStrongVerificationAlertTag && pendingLoginSwitch_) {
        const int row = *pendingLoginSwitch_;
        pendingLoginSwitch_.reset();
        startChange(row, 0, buttonIndex == 0 ? 1 : 0);
        trackChange(row, 1);
    }
}

// ---------------------------------------------------------------- replies

void AccountProtectViewController::changeOutcomeUnknown(int tag) {
    foundation::log("protections: the outcome of a change is unknown; reading the statuses again");
    if (tag == kTagLock) lockOutcome_ = isOpenLockGoingOn_ ? LockOutcome::Opening : LockOutcome::Closing;
    bool started;
    {
        // Set from the start of the read again; kept once it is under way.
        foundation::ScopedValue rechecking(recheckingChange_, true);
        started = popOutProgressHUD(kTagStatus);
        if (started) rechecking.keep();
    }
    if (!started) {
        reportFailure(FailureReport::alert("警告", kChangeUnknownNoListText, kLeaveAlertTag));
    }
    reloadTable();
}

void AccountProtectViewController::statusReadFailed() {
    const bool unknownChange = std::exchange(recheckingChange_, false);
    // The lock's hours stay as sent: the hub aligns them with the server's
    // account data when the user is back there.
    lockOutcome_ = LockOutcome::None;
    isOpenLockGoingOn_ = false;
    reportFailure(FailureReport::alert(
        "警告", unknownChange ? std::string(kChangeUnknownNoListText) : std::string(kNetworkUnstableMessage),
        kLeaveAlertTag));
}

void AccountProtectViewController::handleStatusReply(const CommandReply& reply) {
    if (reply.text.empty() && recheckingChange_) {
        statusReadFailed();
        return;
    }
    if (reply.text.empty()) {
        Constants::normalAlertViewWithTitle("错误", "获取安全操作列表失败，请重新绑定账号", kLeaveAlertTag, this);
        return;
    }
    auto status = reply.as<ProtectionStatusReply>();
    if (!status) {
        // An unreadable list says nothing about the protections: it is a
        // failed look-up, never a list of none (which would switch them off).
        foundation::log("protections: ", status.error()->message);
        statusReadFailed();
        return;
    }
    const bool unknownChange = std::exchange(recheckingChange_, false);
    const LockOutcome lock = std::exchange(lockOutcome_, LockOutcome::None);
    // After an unknown change the list is the server's whole answer: a
    // protection it no longer lists is off.
    if (unknownChange) statuses_.reset();
    auto outcome = statuses_.applyStatusReply(*status, lockmask::stored());
    statusesKnown_ = true;
    if (outcome.clearStoredMask) {
        lockmask::store(0);
        protectui::synchronizeDefaults();
    }
    if (lock != LockOutcome::None) settleLock(lock, status->lock);
    if (unknownChange)
        protectui::notice(view(), kChangeUnknownText);
    else if (outcome.noProtectionNotice)
        protectui::notice(view(), "您没有开通任何操作保护");
    reloadTable();
}

void AccountProtectViewController::handleChangeReply(const CommandReply& reply, int tag) {
    auto change = reply.as<ProtectionChangeReply>();
    if (!change) {
        // Deciphered, but no answer that can be read: it says neither yes
        // nor no, and the server had the change.
        foundation::log("protections: ", change.error()->message);
        changeOutcomeUnknown(tag);
        return;
    }
    if (!change->isSuccess) {
        cleanUpForOpenACLockFailed();
        protectui::notice(view(), change->tips ? *change->tips : std::string("操作失败，请重试"));
        reloadTable();
        return;
    }
    // A yes speaks of the protection it names. One that names another than
    // the change sent (or none) says nothing of what the server made of the
    // change: no row is moved on its word; the statuses are read again and
    // settle every switch, the lock's included (the opening under way ends
    // there).
    const std::optional<SentChange> sent = std::exchange(sentChange_, std::nullopt);
    const char* sentId = sent ? protectRows()[sent->row].serverId : nullptr;
    if (!sentId || change->protect != std::optional<std::string>(sentId)) {
        foundation::log("protections: a change was accepted naming ",
                        change->protect ? "\"" + *change->protect + "\"" : std::string("nothing"), ", not \"",
                        sentId ? sentId : "", "\"");
        changeOutcomeUnknown(tag);
        return;
    }
    const std::string id = sentId;
    const bool switchedOn = sent->switchIndex == 0;
    statuses_.set(id, switchedOn ? ProtectionStatuses::kOn : ProtectionStatuses::kOff);
    if (id == ProtectionStatuses::kLock) {
        if (switchedOn)
            openingSucceeded(*change);
        else
            closingSucceeded();
    } else if (id == ProtectionStatuses::kLogin) {
        const char* both = switchedOn ? ProtectionStatuses::kOn : ProtectionStatuses::kOff;
        statuses_.set(ProtectionStatuses::kMessengerLogin, both);
        statuses_.set(ProtectionStatuses::kWebLogin, both);
    }
    reloadTable();
    protectui::synchronizeDefaults();
}

void AccountProtectViewController::openingSucceeded(const ProtectionChangeReply& reply) {
    isOpenLockGoingOn_ = false;
    if (lockmask::stored() == lockmask::kWholeDay) {
        // Without a start from the server the row names no end date (one
        // counted from 1970, or from a lock opened earlier, would be false).
        const long long ms = reply.enabletime.value_or(0);
        if (ms > 0)
            defaults().setObject(StoreKeys::alldayaclocktime, foundation::Value(foundation::Date{double(ms / 1000)}));
        else
            defaults().removeObjectForKey(StoreKeys::alldayaclocktime);
    }
    // Login protection is a protection of its own on the server: the lock
    // neither turns it on nor brings an earlier state of it back when it
    // closes, so its switch keeps what the server said of it.
    ScreenAnalytics::trackEvent("accountLock", "AccountLockOpen", std::nullopt);
}

void AccountProtectViewController::closingSucceeded() {
    isOpenLockGoingOn_ = false;
    defaults().removeObjectForKey(StoreKeys::alldayaclocktime);
    lockmask::store(0);
    removeLocationLabel();
    // A login-protection state kept by an earlier version while its lock was
    // on says nothing about the server's: it is dropped, not shown.
    defaults().removeObjectForKey(lockmask::kLoginProtectionWhenLockKey);
    ScreenAnalytics::trackEvent("accountLock", "AccountClose", std::nullopt);
}

void AccountProtectViewController::settleLock(LockOutcome lock, bool serverLocked) {
    // The statuses just read hold the lock (and login protection) as the
    // server does; the stored hours follow the lock.
    if (lock == LockOutcome::Opening && serverLocked) {
        // The hours sent are the hours the server holds now.
        isOpenLockGoingOn_ = false;
        statuses_.set(ProtectionStatuses::kLock, ProtectionStatuses::kOn);
    } else if (lock == LockOutcome::Opening) {
        cleanUpForOpenACLockFailed();
    } else if (!serverLocked) {
        closingSucceeded();
        statuses_.set(ProtectionStatuses::kLock, ProtectionStatuses::kOff);
    }
    protectui::synchronizeDefaults();
}

void AccountProtectViewController::cleanUpForOpenACLockFailed() {
    if (!isOpenLockGoingOn_) return;
    isOpenLockGoingOn_ = false;
    if (statuses_.status(ProtectionStatuses::kLock) == ProtectionStatuses::kOff) {
        defaults().removeObjectForKey(StoreKeys::alldayaclocktime);
        lockmask::store(0);
        protectui::synchronizeDefaults();
    }
}
