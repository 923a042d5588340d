#include "platform/foundation/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/foundation/Resetters.h"
#include "platform/foundation/ScopedValue.h"

namespace foundation {

namespace {
// Lines reach the sink one at a time. The sink is caller's code called under
// this lock: it may log itself (the line goes to stderr, not back into the
// sink, which would wait on itself) and may replace itself (the running sink
// is held until its call ends).
std::recursive_mutex gLogMutex;
std::shared_ptr<const LogSink> gSink;
thread_local bool tInSink = false;

// True when the line went to the sink; called with the lock held.
bool toSink(const std::string& line) {
    if (!gSink || tInSink) return false;
    const std::shared_ptr<const LogSink> sink = gSink;
    const ScopedValue inSink(tInSink, true);
    (*sink)(line);
    return true;
}

[[maybe_unused]] const bool gLogRegistered =
    (registerResetter("foundation.logSink", ResetPhase::Service, [] { setLogSink(nullptr); }), true);
}  // namespace

// The debug log is for whoever asks for it; a plain run keeps stderr quiet.
bool debugLogAsked() {
    const char* log = std::getenv("QUENTA_LOG");
    return log && std::strcmp(log, "1") == 0;
}

void logLine(const std::string& line) {
    std::lock_guard<std::recursive_mutex> lock(gLogMutex);
    if (toSink(line)) return;
    if (!debugLogAsked()) return;
    std::fprintf(stderr, "quenta: %s\n", line.c_str());
}

void warnLine(const std::string& line) {
    std::lock_guard<std::recursive_mutex> lock(gLogMutex);
    if (toSink(line)) return;
    std::fprintf(stderr, "%s\n", line.c_str());
}

void warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line(size > 0 ? size_t(size) : 0, '\0');
    if (size > 0) std::vsnprintf(line.data(), line.size() + 1, format, again);
    va_end(again);
    warnLine(line);
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard<std::recursive_mutex> lock(gLogMutex);
    LogSink old = gSink ? *gSink : LogSink();
    gSink = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
    return old;
}

}  // namespace foundation
