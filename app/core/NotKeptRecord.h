#pragma once
// A store row the server changed and the store could not keep (a full disk):
// the change is remembered (for the binding it was made under, in memory and
// in the user defaults when they can be written) and put in the store at the
// next look, once the store takes it. What the phone shows is then what the
// server holds, also before the store keeps it. Main thread.

#include <optional>
#include <string>

namespace notkept {

// What this phone holds now. `kept` is false while a change the server made
// is still waiting for the store.
struct Held {
    std::string value;
    bool kept = true;
};

class Record {
public:
    // `storeKey`: the store row; `defaultsKey`: where a change that waits is
    // remembered (the binding's uuid, a line break, the value); `absent`:
    // what a store without the row (or without a store that can be read)
    // holds; `what`: the fact's name in the log; `settledKey`: a store row
    // written in the same transaction as a remembered change, with its mark,
    // once the store takes it. The defaults may be unable to drop the note
    // then (a full disk), and a note the store marks settled is stale: a
    // later change the store keeps is never undone by it at the next run.
    Record(const char* storeKey, const char* defaultsKey, std::string absent, const char* what, const char* settledKey);
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    // Writes `value` to the store; when the store refuses, remembers it as
    // what the server holds. True when the store took it.
    bool keep(const std::string& value);

    // The remembered change, written to the store first when it waits and the
    // store now takes it; otherwise the store's value.
    Held held();

    // Writes a remembered change to the store when the store now takes it: at
    // the start, and as the app ends (the store may write again by then, where
    // the defaults could not keep the change past this run either).
    void settle();

private:
    struct Note {
        // `mark`: unique to the change; empty in a note of an older version.
        std::string uuid, value, mark;
    };
    std::optional<Note> remembered();
    // Writes `value` to the store, with the note's mark when there is one.
    bool store(const std::string& value, const std::optional<Note>& settling);
    void clear();
    void log(const std::string& text) const;

    const char* storeKey_;
    const char* defaultsKey_;
    std::string absent_;
    const char* what_;
    const char* settledKey_;
    // What this run knows: once loaded (from the defaults) or set, the memory
    // is what counts, even where the defaults could not be written.
    bool loaded_ = false;
    std::optional<Note> note_;
};

}  // namespace notkept
