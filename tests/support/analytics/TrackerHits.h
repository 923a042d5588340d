#pragma once
// What the shared tracker has stored, and the errors it hands back, for the
// tests of the code that tracks.

#include <string>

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

}  // namespace trackertest
