#pragma once
// The account's data (command 14) as the main screen (operation 1) and the
// person centre (operation 0) read it, and the rules both show its name and
// phone by. The unread count of operation 2 is the main screen's BadgeReply.

#include <optional>
#include <string>

#include "app/core/Models.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

struct AccountData {
    // Both operations.
    OptionalText name;
    OptionalText phone;
    OptionalText image;  // the address of the account's photo
    // Operation 1.
    std::optional<bool> otp;              // payment verification still on
    std::optional<long long> duration;    // the account lock's hours, a GMT+8 mask
    std::optional<long long> enabletime;  // when the lock was turned on, in milliseconds
    // Operation 0.
    std::optional<long long> protects;   // how many protections are on: a count
    OptionalText pdrs;                   // "true": the protections count as products
    OptionalText usertype;               // the account type
    std::optional<long long> safescore;  // the security score, any integer (the screen keeps it within 0..100)
    std::optional<long long> count;      // dangerous logins: a count
    std::optional<long long> safepoint;  // check-in points: a count
    std::optional<long long> lastlogin;  // the last login, a server time in milliseconds
    OptionalText lastlogincity;
    std::optional<bool> checkin;  // checked in today
    std::optional<foundation::Array> products;

    // Every member may be missing, and one that is null or of a type it
    // cannot be read as counts as missing: the screens show their default
    // (or none) for it. A text member takes a string as it is and a number
    // or boolean as the platform prints it; "otp" and "checkin" take a yes or
    // no (ReplyReader::flag); "duration" an hour mask of 24 bits, "enabletime"
    // and "lastlogin" a server time in milliseconds (ReplyReader::time),
    // "protects", "count" and "safepoint" a count (ReplyReader::count) and
    // "safescore" an integer, each a number or a text holding only an
    // integer: a number past what they hold is no number, never one wrapped
    // round. Only a value that is no object is a problem.
    static foundation::Result<AccountData> fromValue(const foundation::Value& value);
};

namespace accountdata {

inline constexpr const char* kNoName = "安全中心";
inline constexpr const char* kNoPhone = "未绑定";

// The account's name as shown: kNoName without one, else the name shortened
// as long names are.
std::string displayName(const OptionalText& name);
// The account's phone as shown: kNoPhone unless it has 11 characters or more.
std::string displayPhone(const OptionalText& phone);

}  // namespace accountdata
