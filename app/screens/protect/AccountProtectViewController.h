#pragma once
// The protections table: each protection of the bound account with its
// on/off switch, the account-lock row (whose switch opens the lock-period
// editor and whose text shows the locked hours) and the quick password
// change. Statuses are read once per screen (command 11); a switch changes
// one protection (command 12, or command 10 for the lock) and shows only
// what the server's reply says.
#include <memory>
#include <optional>

#include "app/core/ServerCommand.h"
#include "app/cycle/KAVOCommandViewController.h"
#include "app/screens/protect/ProtectionTable.h"
#include "lib/kit/KAVOCustomCells.h"
#include "lib/kit/MarqueeLabel.h"
#include "platform/ui/TableView.h"

class AccountProtectViewController : public KAVOCommandViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate,
                                     public KAVOCustomCellButtonPress {
public:
    // The tags are the commands' numbers.
    static constexpr int kTagStatus = commandNumber(ServerCommand::ProtectionStatus);
    static constexpr int kTagChange = commandNumber(ServerCommand::ProtectionChange);
    static constexpr int kTagLock = commandNumber(ServerCommand::Lock);
    static constexpr int kStrongVerificationAlertTag = 0x10000;
    static constexpr int kLeaveAlertTag = 1;
    // A change whose reply never came or could not be read may have been
    // made on the server all the same: the statuses are read again and shown
    // with this notice (or, when they cannot be read either, the alert that
    // leaves the screen says so).
    static constexpr const char* kChangeUnknownText = "未能确认操作结果，已显示服务器上的最新状态";
    static constexpr const char* kChangeUnknownNoListText = "未能确认操作结果，请稍后重新进入本页查看";

    AccountProtectViewController();
    const char* className() const override { return "AccountProtectViewController"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    ui::TableView* tableView() const { return table_.get(); }
    const ProtectionStatuses& statuses() const { return statuses_; }
    bool statusesKnown() const { return statusesKnown_; }
    MarqueeLabel* locationLabel() const { return locationLabel_.get(); }
    bool lockEditorOpened() const { return lockEditorOpened_; }
    bool isOpenLockGoingOn() const { return isOpenLockGoingOn_; }

    // Table.
    int numberOfRowsInSection(ui::TableView*, int) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;

    // A switch moved: switchIndex 0 on, 1 off.
    void customCellButtonPressed(KAVOAccountProtectLabelCell* cell, int cellIndex, int switchIndex) override;

protected:
    void alertClicked(ui::AlertView* alertView, int buttonIndex) override;

private:
    // Starts a change: [row, switch index, strong verification or lock types].
    void startChange(int row, int switchIndex, std::optional<long long> third);
    void trackChange(int row, int value);
    void handleStatusReply(const CommandReply& reply);
    void handleChangeReply(const CommandReply& reply, int tag);
    void openingSucceeded(const ProtectionChangeReply& reply);
    void closingSucceeded();
    // After a lock opening that did not go through: the hours are forgotten.
    void cleanUpForOpenACLockFailed();
    void showLockText(KAVOAccountProtectOpertationCell& cell);
    void removeLocationLabel();
    void reloadTable();
    ScreenCommand changeCommand(int tag);
    // A change's outcome is unknown: the statuses are read again.
    void changeOutcomeUnknown(int tag);
    // The status read failed; after an unknown change it says so.
    void statusReadFailed();
    // A lock opening or closing whose outcome was unknown, once the statuses
    // say whether the server holds a lock.
    enum class LockOutcome { None, Opening, Closing };
    void settleLock(LockOutcome lock, bool serverLocked);

    std::shared_ptr<ui::TableView> table_;
    ProtectionStatuses statuses_;
    std::shared_ptr<MarqueeLabel> locationLabel_;
    std::optional<int> pendingLoginSwitch_;  // the row waiting for the strong-verification answer
    // The change under way: its row and switch index (0 on, 1 off). Only one
    // is under way at a time; its yes must name the row's protection.
    struct SentChange {
        int row;
        int switchIndex;
    };
    std::optional<SentChange> sentChange_;
    bool firstTimeShow_ = true;
    // A status read has succeeded on this screen; until then no switch shows
    // (after a failed re-read the last statuses read stay).
    bool statusesKnown_ = false;
    bool lockEditorOpened_ = false;
    bool isOpenLockGoingOn_ = false;
    // The status read under way follows a change whose outcome is unknown.
    bool recheckingChange_ = false;
    // Which lock change the status read under way follows, if any.
    LockOutcome lockOutcome_ = LockOutcome::None;
};
