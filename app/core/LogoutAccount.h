#pragma once
// Command 24: de-registering this phone from the account. The settings
// screen and the forgotten-PIN screen both send it after a handshake in
// mode "1"; what they send, how they read the answer and what is wiped
// afterwards is written here once.

#include <optional>
#include <string>

#include "app/core/Models.h"
#include "app/core/ServerCommand.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace LogoutAccount {

inline constexpr ServerCommand kCommand = ServerCommand::LogOut;
// The alert after a successful de-registration; dismissing it ends the app.
inline constexpr int kLoggedOutAlertTag = 2048;
inline constexpr const char* kLoggedOutTitle = "提示";
inline constexpr const char* kLoggedOutMessage = "注销账号成功";
inline constexpr const char* kFailedNotice = "注销账号账号操作失败";
// A de-registration whose reply was lost, after the handshake that asked
// whether the server still knows the phone: it does (true), or no answer
// came (nullopt).
inline constexpr const char* kUnknownStillBound = "未能确认注销结果，本机仍与账号绑定，请稍后再试";
inline constexpr const char* kUnknownNoAnswer = "未能确认注销结果，请稍后再试";
// Written in the user defaults before command 24 goes out and removed once
// it has ended: found at a later start, the program ended while it was out,
// and that start asks the server whether it still knows the phone.
inline constexpr const char* kOutKey = "logoutout";

// "24;<uuid>,<answer>" of the handshake's Answer (a missing member prints
// "(null)"); nullopt when either holds "," or ";" and would shift the fields.
std::optional<std::string> payload(const Answer& answer);

// The reply: {"isSuccess": true} when the phone was unbound.
struct Reply {
    bool isSuccess = false;
    // A missing "isSuccess" reads as false (nothing was done); a member of
    // another type is a problem.
    static foundation::Result<Reply> fromValue(const foundation::Value& value);
};

// After a successful de-registration: the key/value store is deleted and the
// user defaults are removed. The settings screen also marks the user as
// known (uniqueuser = 1) so the next start does not count a first run again.
// False when either could not be removed (what could be was).
bool wipeAfterLogout(bool markKnownUser);

}  // namespace LogoutAccount
