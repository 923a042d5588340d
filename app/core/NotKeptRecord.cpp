#include "app/core/NotKeptRecord.h"

#include <random>

#include "app/core/CoreConstants.h"
#include "app/core/StoreKeys.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Resetters.h"
#include "platform/foundation/UserDefaults.h"

namespace notkept {

namespace {

std::string boundUuid() { return CoreConstants::getValueFromDBByKey(StoreKeys::uuid).value_or(""); }

std::string newMark() {
    std::random_device device;
    std::mt19937_64 rng((uint64_t(device()) << 32) ^ device());
    const char* digits = "0123456789abcdef";
    std::string mark;
    for (int i = 0; i < 16; ++i) mark += digits[rng() % 16];
    return mark;
}

}  // namespace

Record::Record(const char* storeKey, const char* defaultsKey, std::string absent, const char* what,
               const char* settledKey)
    : storeKey_(storeKey), defaultsKey_(defaultsKey), absent_(std::move(absent)), what_(what), settledKey_(settledKey) {
    foundation::registerResetter(std::string("app.notKept.") + defaultsKey, foundation::ResetPhase::SharedObject,
                                 [this] {
                                     loaded_ = false;
                                     note_.reset();
                                 });
}

void Record::log(const std::string& text) const { foundation::log(what_, ": ", text); }

std::optional<Record::Note> Record::remembered() {
    if (!loaded_) {
        loaded_ = true;
        const auto text = foundation::UserDefaults::standard().stringForKey(defaultsKey_);
        const size_t cut = text ? text->find('\n') : std::string::npos;
        if (cut != std::string::npos) {
            note_ = Note{text->substr(0, cut), text->substr(cut + 1), ""};
            const size_t markCut = note_->value.find('\n');
            if (markCut != std::string::npos) {
                note_->mark = note_->value.substr(markCut + 1);
                note_->value.resize(markCut);
            }
        }
    }
    return note_;
}

bool Record::store(const std::string& value, const std::optional<Note>& settling) {
    if (settling && !settling->mark.empty() &&
        CoreConstants::upDateDBSetValues({{storeKey_, value}, {settledKey_, settling->mark}}))
        return true;
    // No note, or a store without the row for its mark (an older binding):
    // the value alone.
    return CoreConstants::upDateDBSetValue(value, storeKey_);
}

void Record::clear() {
    loaded_ = true;
    note_.reset();
    auto& defaults = foundation::UserDefaults::standard();
    if (defaults.objectForKey(defaultsKey_)) {
        defaults.removeObjectForKey(defaultsKey_);
        defaults.synchronize();
    }
}

bool Record::keep(const std::string& value) {
    if (store(value, remembered())) {
        clear();
        return true;
    }
    const std::string uuid = boundUuid();
    log(std::string("the store refused the change; it is remembered") +
        (uuid.empty() ? " (without the binding, which cannot be read)" : ""));
    loaded_ = true;
    note_ = Note{uuid, value, newMark()};
    auto& defaults = foundation::UserDefaults::standard();
    defaults.setString(defaultsKey_, uuid + "\n" + value + "\n" + note_->mark);
    if (!defaults.synchronize()) log("the change cannot be remembered past this run either");
    return false;
}

Held Record::held() {
    std::string stored = CoreConstants::getValueFromDBByKey(storeKey_).value_or(absent_);
    // A store without the row (left so by an older version, or damaged)
    // holds what a missing row means, never the text "(null)".
    if (stored == "(null)") stored = absent_;
    const std::optional<Note> note = remembered();
    if (!note) return {stored, true};
    // A change made under another binding says nothing of this one.
    if (note->uuid.empty() || note->uuid != boundUuid()) {
        log("a change remembered under another binding is dropped");
        clear();
        return {stored, true};
    }
    // Settled in an earlier run whose defaults could not drop the note: the
    // store holds what came after it.
    if (!note->mark.empty() && CoreConstants::getValueFromDBByKey(settledKey_) == note->mark) {
        log("a change the store took before is not taken again");
        clear();
        return {stored, true};
    }
    if (stored == note->value) {
        // Taken already; marked, so the note is stale once the row changes.
        if (!note->mark.empty()) (void)CoreConstants::upDateDBSetValue(note->mark, settledKey_);
        clear();
        return {note->value, true};
    }
    if (store(note->value, note)) {
        clear();
        return {note->value, true};
    }
    return {note->value, false};
}

void Record::settle() {
    // Nothing remembered: the store is not even read.
    if (remembered()) (void)held();
}

}  // namespace notkept
