#pragma once
// Helpers for the SQLite tests: a log recorder, a database file path and a
// query's rows as a pointer.

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/sql/SqlDatabase.h"
#include "platform/foundation/Log.h"
#include "tests/support/TestSupport.h"

// Records the log lines written while it lives.
class LogCapture {
public:
    LogCapture() {
        old_ = foundation::setLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> guard(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() { foundation::setLogSink(old_); }

    bool contains(const std::string& part) const {
        std::lock_guard<std::mutex> guard(mutex_);
        return std::any_of(lines_.begin(), lines_.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    foundation::LogSink old_;
};

inline std::string dbPath(const std::string& name = "test.db") { return testsupport::home() + "/" + name; }

// The query's result set, or nullptr when it failed.
inline std::unique_ptr<SqlResultSet> rowsOf(SqlQueryResult query) {
    if (!query) return nullptr;
    return std::move(*query);
}
