#include "lib/engine2d/support/GxProfiler.h"

#include <cstdio>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Resetters.h"

namespace engine2d {

GxProfilingTimer::GxProfilingTimer(std::string n) : name(std::move(n)) { reset(); }

void GxProfilingTimer::reset() {
    numberOfCalls = 0;
    averageTime = 0;
    totalTime = 0;
    minTime = 10000.0;
    maxTime = 0;
    startTime = foundation::clock().monotonic();
}

void GxProfilingTimer::start() { startTime = foundation::clock().monotonic(); }

void GxProfilingTimer::stop() {
    double ms = (foundation::clock().monotonic() - startTime) * 1000.0;
    ++numberOfCalls;
    totalTime += ms;
    averageTime = totalTime / numberOfCalls;
    if (ms < minTime) minTime = ms;
    if (ms > maxTime) maxTime = ms;
}

std::string GxProfilingTimer::description() const {
    // Sized to what it says: a long name or a huge figure is never cut.
    const char* format = "%s ::\tavg: %fms,\tmin: %fms,\tmax: %fms,\ttotal: %.2fs,\tnr calls: %d";
    auto print = [&](char* out, size_t size) {
        return std::snprintf(out, size, format, name.c_str(), averageTime, minTime, maxTime, totalTime / 1000.0,
                             int(numberOfCalls));
    };
    const int length = print(nullptr, 0);
    if (length <= 0) return {};
    std::string text(size_t(length), '\0');
    print(text.data(), text.size() + 1);
    return text;
}

GxProfiler& GxProfiler::sharedProfiler() {
    static GxProfiler p;
    static const bool registered =
        (foundation::registerResetter("engine2d.profiler", foundation::ResetPhase::SharedObject,
                                      [] { p.releaseAllTimers(); }),
         true);
    (void)registered;
    return p;
}

std::shared_ptr<GxProfilingTimer> GxProfiler::createAndAddTimerWithName(const std::string& name) {
    auto& slot = activeTimers_[name];
    slot = std::make_shared<GxProfilingTimer>(name);
    return slot;
}

void GxProfiler::releaseTimer(const std::string& name) { activeTimers_.erase(name); }
void GxProfiler::releaseAllTimers() { activeTimers_.clear(); }

void GxProfiler::displayTimers() const {
    for (auto& [name, t] : activeTimers_) foundation::warn("%s", t->description().c_str());
}

}  // namespace engine2d
