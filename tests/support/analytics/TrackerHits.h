#pragma once
// What the shared tracker has stored, and the errors it hands back, for the
// tests of the code that tracks.

#include <string>
#include <vector>

#include "lib/analytics/TrkPersistentHitStore.h"
#include "lib/analytics/TrkTracker.h"

namespace trackertest {

// The events table of the hit store's older layout, which opening a store
// migrates.
inline constexpr const char* kLegacyEventsTable =
    "CREATE TABLE events ( 'event_id' INTEGER PRIMARY KEY, 'random_val' INTEGER NOT NULL, 'timestamp_first' "
    "INTEGER NOT NULL, 'timestamp_previous' INTEGER NOT NULL, 'timestamp_current' INTEGER NOT NULL, 'visits' "
    "INTEGER NOT NULL, 'category' CHAR(256) NOT NULL, 'action' CHAR(256) NOT NULL, 'label' CHAR(256), 'value' "
    "INTEGER);";

// The error an out-parameter holds; the empty error when it holds none.
inline TrkError errorValue(const foundation::ErrorRef& error) { return error ? *error : TrkError{}; }

// Hits in the tracker's store whose text holds `needle` (-1 without a store).
inline int storedHitsWith(const std::string& needle) {
    auto* store = TrkTracker::sharedTracker().persistentHitStore();
    if (!store) return -1;
    int n = 0;
    for (const auto& hit : store->peekHits(1000))
        if (hit.hitString().find(needle) != std::string::npos) ++n;
    return n;
}

// The shared tracker started for a case without dispatching (its hits stay
// in the store for the functions here), stopped when the object goes.
class RecordingTracker {
public:
    RecordingTracker() { TrkTracker::sharedTracker().startTrackerWithAccountID("QT-1", 0, nullptr); }
    ~RecordingTracker() { TrkTracker::sharedTracker().stopTracker(); }
    RecordingTracker(const RecordingTracker&) = delete;
    RecordingTracker& operator=(const RecordingTracker&) = delete;
};

// The categories of the stored events whose action is `action`, as the
// collector reads them from the hit's "utme" (percent-decoded), in order.
inline std::vector<std::string> storedEventCategories(const std::string& action) {
    std::vector<std::string> out;
    auto* store = TrkTracker::sharedTracker().persistentHitStore();
    if (!store) return out;
    for (const auto& hit : store->peekHits(1000)) {
        const std::string text = hit.hitString();
        const size_t start = text.find("utme=");
        if (start == std::string::npos) continue;
        std::string utme;
        for (size_t i = start + 5; i < text.size() && text[i] != '&'; ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                utme += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                utme += text[i] == '+' ? ' ' : text[i];
            }
        }
        // 5(category*action*label)(value)
        const size_t star = utme.find('*');
        if (utme.rfind("5(", 0) != 0 || star == std::string::npos) continue;
        const size_t end = utme.find_first_of("*)", star + 1);
        if (utme.substr(star + 1, end - star - 1) == action) out.push_back(utme.substr(2, star - 2));
    }
    return out;
}

}  // namespace trackertest
