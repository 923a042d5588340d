#include "app/core/SafePhoneRecord.h"

#include <optional>

#include "app/core/CoreConstants.h"
#include "app/core/StoreKeys.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Resetters.h"
#include "platform/foundation/UserDefaults.h"

namespace safephone {

namespace {

// The user-defaults key of a remembered change: the binding's uuid, a line
// break, the value.
constexpr const char* kNotKeptKey = "safePhoneNotKept";
// A change out at the server, and a change an earlier run left out.
constexpr const char* kOutKey = "safePhoneOut";
constexpr const char* kUnknownKey = "safePhoneUnknown";

struct Note {
    std::string uuid, value;
};

// What this run knows: once loaded (from the defaults) or set, the memory is
// what counts, even where the defaults could not be written.
struct Memory {
    bool loaded = false;
    std::optional<Note> note;
    // This run marked a change out (its mark is not an earlier run's).
    bool outThisRun = false;
};

Memory& memory() {
    static Memory* m = new Memory;
    static const bool registered =
        (foundation::registerResetter("app.safePhoneRecord", foundation::ResetPhase::SharedObject,
                                      [] { *m = Memory(); }),
         true);
    (void)registered;
    return *m;
}

std::string boundUuid() { return CoreConstants::getValueFromDBByKey(StoreKeys::uuid).value_or(""); }

std::optional<Note> remembered() {
    Memory& m = memory();
    if (!m.loaded) {
        m.loaded = true;
        const auto text = foundation::UserDefaults::standard().stringForKey(kNotKeptKey);
        const size_t cut = text ? text->find('\n') : std::string::npos;
        if (cut != std::string::npos) m.note = Note{text->substr(0, cut), text->substr(cut + 1)};
    }
    return m.note;
}

void clear() {
    memory().loaded = true;
    memory().note.reset();
    auto& defaults = foundation::UserDefaults::standard();
    if (defaults.objectForKey(kNotKeptKey)) {
        defaults.removeObjectForKey(kNotKeptKey);
        defaults.synchronize();
    }
}

}  // namespace

bool keep(const std::string& value) {
    // The server confirmed what it holds.
    auto& defaults = foundation::UserDefaults::standard();
    if (defaults.objectForKey(kUnknownKey)) {
        defaults.removeObjectForKey(kUnknownKey);
        defaults.synchronize();
    }
    if (CoreConstants::upDateDBSetValue(value, StoreKeys::safePhone)) {
        clear();
        return true;
    }
    const std::string uuid = boundUuid();
    foundation::log("safe phone: the store refused the change; it is remembered",
                    uuid.empty() ? " (without the binding, which cannot be read)" : "");
    memory().loaded = true;
    memory().note = Note{uuid, value};
    defaults.setString(kNotKeptKey, uuid + "\n" + value);
    if (!defaults.synchronize()) foundation::log("safe phone: the change cannot be remembered past this run either");
    return false;
}

Held held() {
    std::string stored = CoreConstants::getValueFromDBByKey(StoreKeys::safePhone).value_or("null");
    // A store without the row (left so by an older version, or damaged)
    // holds no safe phone: it reads as none, never as a phone "(null)".
    if (stored == "(null)") stored = "null";
    const std::optional<Note> note = remembered();
    if (!note) return {stored, true};
    // A change made under another binding says nothing of this one.
    if (note->uuid.empty() || note->uuid != boundUuid()) {
        foundation::log("safe phone: a change remembered under another binding is dropped");
        clear();
        return {stored, true};
    }
    if (stored == note->value || CoreConstants::upDateDBSetValue(note->value, StoreKeys::safePhone)) {
        clear();
        return {note->value, true};
    }
    return {note->value, false};
}

bool markChangeOut() {
    auto& defaults = foundation::UserDefaults::standard();
    defaults.setBool(kOutKey, true);
    if (defaults.synchronize()) {
        memory().outThisRun = true;
        return true;
    }
    foundation::log("safe phone: the user defaults cannot be written; the change is not sent");
    defaults.removeObjectForKey(kOutKey);
    return false;
}

void changeEnded() {
    memory().outThisRun = false;
    auto& defaults = foundation::UserDefaults::standard();
    defaults.removeObjectForKey(kOutKey);
    defaults.synchronize();
}

bool outcomeUnknown() {
    auto& defaults = foundation::UserDefaults::standard();
    if (!memory().outThisRun && defaults.boolForKey(kOutKey)) {
        foundation::log("safe phone: a change was out when the program ended");
        defaults.removeObjectForKey(kOutKey);
        defaults.setBool(kUnknownKey, true);
        defaults.synchronize();
    }
    return defaults.boolForKey(kUnknownKey);
}

void settle() {
    // Nothing remembered: the store is not even read.
    if (remembered()) (void)held();
}

}  // namespace safephone
