#pragma once
// The settings: push notices of account anomalies (command 17, operation 1),
// quick one-key verification, remote de-registration and start-PIN settings,
// the version row, and de-registering this phone (command 24) after a short
// survey of reasons. Command 25 asks what is new.

#include <memory>
#include <string>
#include <vector>

#include "app/cycle/KAVOCommandViewController.h"
#include "lib/kit/KAVOCustomCells.h"
#include "platform/ui/TableView.h"

class KAVOSettingViewController : public KAVOCommandViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate,
                                  public KAVOCustomCellButtonPress,
                                  public ui::ActionSheetDelegate {
public:
    static constexpr const char* kIdentifier = "KAVOSettingViewController";
    static constexpr int kTagPush = 256;          // command 17, operation 1
    static constexpr int kTagLogout = 512;        // command 24
    static constexpr int kTagNewFeature = 1024;   // command 25
    static constexpr int kTagVersionCheck = 100;  // the store's look-up
    static constexpr int kRowCount = 11;
    // The segue a row without an action of its own leads by (rows 4, 6, 7
    // and 8), nullptr for the others.
    static const char* segueOfRow(int row);

    // Alert and sheet tags.
    static constexpr int kSheetPin = 50;
    static constexpr int kSheetSafePhone = 100;
    // Remote de-registration was changed on the server and the store still
    // cannot keep it: the row shows what the server holds, with this notice.
    static constexpr const char* kSafePhoneNotKeptNotice = "远程注销的设置已在服务器上更改，但本机仍未能记下";
    static constexpr int kAlertReasons = 1024;
    static constexpr int kAlertOtherReason = 8457;
    static constexpr int kAlertPaymentWarning = 64565;
    static constexpr int kAlertLoggedOut = 2048;
    static constexpr const char* kPushUnknownText = "未能确认推送设置是否已修改，请稍后再试";
    // After such an outcome the push row says so until a change the server
    // answers (kept in the user defaults: nothing reads the setting back).
    static constexpr const char* kPushUnknownKey = "pushunknown";
    // The push setting the server took while the store could not keep it,
    // kept here until the store can ("0" or "1").
    static constexpr const char* kPushNotKeptKey = "pushnotkept";
    // Stores the push setting the server holds; false when the store cannot
    // keep it (the defaults then keep it until it can).
    static bool keepPushSetting(const std::string& value);
    // A push setting the store could not keep, stored now if it can (at the
    // start and at the end: it may be remembered in this run only).
    static void settlePushSetting();
    static constexpr const char* kPushUnknownSubtitle = "未能确认推送设置是否已修改，请重新设置";
    static constexpr int kAlertNewFeature = 5096;

    KAVOSettingViewController();
    ~KAVOSettingViewController() override;
    const char* className() const override { return "KAVOSettingViewController"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    ui::TableView* tableView() const { return table_.get(); }
    // [push, quick one-key verification], "1" on and "0" off.
    const std::vector<std::string>& settingItemStatus() const { return status_; }
    int settingIndexBeingModified() const { return beingModified_; }
    bool isNeedUpdate() const;
    // Starts command 25 (no row starts it).
    void popOutProgressHuDForGetNewFeature() { popOutProgressHUD(kTagNewFeature); }
    // Asks the store for the newest version under the overlay (no row starts
    // it). The version row then shows the version found; it shows whichever
    // look-up, this one or the hub's, finished last before it was drawn.
    void popOutProgressHudForVersionCheck();

    // Table.
    int numberOfRowsInSection(ui::TableView*, int) override { return kRowCount; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    bool canEditRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return false; }
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

    // Cells.
    void customCellButtonPressed(KAVOAccountProtectLabelCell* cell, int cellIndex) override;
    void customCellButtonPressed(KAVOAccountProtectLabelCell* cell, int cellIndex, int switchIndex) override;

    // Sheets (the alerts' dismissal stays the base's).
    using KAVOCommandViewController::didDismissWithButtonIndex;
    void didDismissWithButtonIndex(ui::ActionSheet* sheet, int buttonIndex) override;

protected:
    void alertClicked(ui::AlertView* alertView, int buttonIndex) override;
    void requestFinishedForOtherTag(http::HttpRequest& request) override;
    void requestFailedForOtherTag(http::HttpRequest& request) override;

private:
    // Command 17, operation 1: the push setting on or off.
    void registerPushCommand();
    struct Row {
        std::string cellId;
        double height;
        std::string title, subtitle, image;  // switch rows only
    };
    void buildRows();
    // A row's cell: a switch row (push, one-key check) or a row with a button.
    void fillSwitchRow(KAVOAccountProtectOpertationCell& op, const Row& row, int index);
    void fillButtonRow(KAVOAccountProtectOpertationCell& op, int index);
    // The button does what selecting the row does.
    void selectRowOnTap(ui::Button& button, int row);
    // A row's button: enabled, or greyed with its tap going to the row.
    void offerOnlyWhile(ui::Button& button, bool enabled, int row);
    void rollBackForChangeANPSStatusFaliure();
    // Marks the push setting as not known (or known again) and redraws its row.
    void setPushOutcomeUnknown(bool unknown);
    void showReasonList();
    void startLogout(const std::string& label, bool dispatchNow);
    void logoutSucceeded();
    void openStorePage();
    void endVersionCheck();

    std::vector<Row> rows_;
    std::vector<std::string> status_;
    int beingModified_ = -1;
    std::string isPassword_ = "null", safePhone_ = "null";
    // The safe phone shown is a change the store has not kept yet.
    bool safePhoneNotKept_ = false;
    std::string localVersion_, remoteVersion_;
    std::shared_ptr<ui::TableView> table_;
    http::HttpRequestRef versionCheck_;
    std::shared_ptr<ProgressHUD> versionHud_;
};
