#pragma once
// The oracle: each fact a screen shows that the server holds, read from the
// window, against the server's state read at the same quiet point
// (docs/internals/facts.md lists the facts and how each screen settles
// them). A fact may differ only while the screen says it does not know
// (an alert or notice "未能确认…" that does not say it shows the server's
// latest).

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/shell/Driver.h"

namespace roads {

// What differs, one line a fact: "fact: shown X, server Y". Empty when all
// agree. `typed`: every text typed on the road so far.
std::vector<std::string> factsThatDiffer(shell::Driver& driver, const foundation::Value& serverState,
                                         const std::vector<std::string>& typed);

// Whether `shown` may be the live code of `key` and the time difference
// `difference` (decimal text, as stored) at the clock's time now. The
// screens turn their code from a timer once a second, not at the step's
// edge: for less than a second after a step begins, the code of the step
// before is still the one the last tick computed. So the code of one second
// ago is the code of the same key and difference one second less.
bool liveCodeMayBe(const std::string& shown, const std::string& key, const std::string& difference);

// The server's own answer to the command for its state now, for a mutation
// of one of its fields; nullopt for a command whose answer it does not build.
std::optional<foundation::Dictionary> answerFor(const foundation::Value& serverState, int command);

}  // namespace roads
