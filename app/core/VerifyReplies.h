#pragma once
// The one-key verification replies that the main screen's approval poller
// and the one-key-verify tab both read: the pending requests (command 21)
// and the let-go (command 19).

#include <optional>
#include <string>
#include <vector>

#include "app/core/Models.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

// One pending request as the server lists it.
struct VerifyRequest {
    std::string time;  // milliseconds since 1970, as text
    std::string location;
    std::string business;
    std::string checkid;
    // It came with both "time" and "business", the pair an ignored request
    // is remembered by; one without either is shown (the missing value
    // reads "(null)") but not remembered when ignored.
    bool named = true;
    bool operator==(const VerifyRequest&) const = default;
};

// The poll reply (command 21): "isSuccess" and its "results", in reply
// order; entries that are not objects are left out.
struct PollReply {
    bool success = false;
    std::vector<VerifyRequest> results;
    static foundation::Result<PollReply> fromValue(const foundation::Value& value);
};

// The let-go reply (command 19): "isSuccess" and, on a refusal, the
// server's "message" (none unless a non-empty text: the screen has its own).
struct LetGoReply {
    bool success = false;
    OptionalText message;
    static foundation::Result<LetGoReply> fromValue(const foundation::Value& value);
};
