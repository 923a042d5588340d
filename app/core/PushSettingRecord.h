#pragma once
// The push setting of account anomalies (command 17, operation 1) as this
// phone knows it: the store's `isPushInfo` ("1" on, anything else off),
// unless the server took a change that the store could not keep. Such a
// change is remembered and put in the store once it takes it, as the safe
// phone's (`NotKeptRecord.h`). Main thread.

#include <string>

#include "app/core/NotKeptRecord.h"

namespace pushsetting {

using Held = notkept::Held;

// The mark of a change whose outcome is not known: the push row says so
// until a change the server answers (in the user defaults).
inline constexpr const char* kUnknownKey = "pushunknown";
// The mark of a change out to the server (in the user defaults).
inline constexpr const char* kOutKey = "pushout";

// Marks a change as out, before it is sent. False, and no mark, when the
// user defaults cannot keep it: the change is then not sent, since a phone
// that cannot keep the server's answer anywhere would show the old setting
// after a restart.
bool markOut();

// Removes the mark once the change has ended, whichever way.
void markHandled();

// Writes `value` to the store; when the store refuses, remembers it as what
// the server holds. True when the store took it.
bool keep(const std::string& value);

// The remembered change, written to the store first when it waits and the
// store now takes it; otherwise the store's value ("(null)" without one, or
// without a store that can be read).
Held held();

// Writes a remembered change to the store when the store now takes it (at
// the start, and as the app ends). A change still marked out then ended
// with the app before its outcome was handled: its outcome is not known.
void settle();

}  // namespace pushsetting
