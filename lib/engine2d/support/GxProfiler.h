#pragma once
// Named timing records that print themselves (milliseconds on the clock).

#include <map>
#include <memory>
#include <string>

namespace engine2d {

class GxProfilingTimer {
public:
    explicit GxProfilingTimer(std::string name);
    void reset();
    // Ends one measured call started at the last start().
    void start();
    void stop();
    std::string description() const;

    std::string name;
    double startTime = 0;                                                   // seconds
    double averageTime = 0, minTime = 10000.0, maxTime = 0, totalTime = 0;  // milliseconds
    unsigned numberOfCalls = 0;
};

class GxProfiler {
public:
    static GxProfiler& sharedProfiler();
    // A new timer under `name`, in place of an earlier one. A timer replaced
    // or let go of here stays whole for whoever still holds it.
    std::shared_ptr<GxProfilingTimer> createAndAddTimerWithName(const std::string& name);
    void releaseTimer(const std::string& name);
    void releaseAllTimers();
    // One line per timer, as a warning line (the one way out for lines).
    void displayTimers() const;

private:
    std::map<std::string, std::shared_ptr<GxProfilingTimer>> activeTimers_;
};

}  // namespace engine2d
