#pragma once
// The safe phone as this phone knows it: the store's `safePhone` (the masked
// phone, "null" when remote de-registration is off), unless the server made a
// change that the store could not keep. Such a change is remembered (for the
// binding it was made under, in memory and in the user defaults when they
// can be written) and put in the store at the next look, once the store
// takes it (`NotKeptRecord.h`). Main thread.

#include <string>

#include "app/core/NotKeptRecord.h"

namespace safephone {

// What this phone holds now. `kept` is false while a change the server made
// is still waiting for the store.
using Held = notkept::Held;

// Writes `value` to the store; when the store refuses, remembers it as what
// the server holds. True when the store took it.
bool keep(const std::string& value);

// The remembered change, written to the store first when it waits and the
// store now takes it; otherwise the store's value ("null" without one, or
// without a store that can be read).
Held held();

// Writes a remembered change to the store when the store now takes it: at
// the start, and as the app ends (the store may write again by then, where
// the defaults could not keep the change past this run either).
void settle();

// A change sent to the server (command 17, operations 0, 2 and 3) is marked
// out in the user defaults before it goes and the mark removed once its
// outcome has been handled; a program that ends meanwhile leaves the mark.
// False when the mark cannot be written: nothing is to be sent then.
bool markChangeOut();
// The change's outcome was handled in this run (told, kept, or told as unknown).
void changeEnded();
// Whether what the server holds is unknown since a change was out when the
// program last ended (a mark an earlier run left becomes that), until a
// change the server confirms (keep() of its value).
bool outcomeUnknown();

}  // namespace safephone
