#pragma once
// The mark of a command out to the server, kept in the user defaults from
// before the command goes until its outcome has been handled. A program that
// ends meanwhile (killed, crashed, the phone off) leaves it, and the next
// start finds it and settles the command as one whose outcome is unknown.
// Main thread.

namespace outmark {

// Writes the mark `key`, before the command goes. False, and no mark, when
// the user defaults cannot be written: the command is then not to be sent,
// since its outcome could not be settled after a restart. `what` names the
// command in the log.
bool set(const char* key, const char* what);

// Removes the mark and writes the user defaults.
void clear(const char* key);

// Whether the mark is there (set by this run or left by an earlier one).
bool isSet(const char* key);

}  // namespace outmark
