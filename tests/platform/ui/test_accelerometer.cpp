// The shared accelerometer and the delegate it tells.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Accelerometer.h"

namespace {

struct Counter : ui::AccelerometerDelegate {
    int* readings;
    explicit Counter(int* r) : readings(r) {}
    void accelerometerDidAccelerate(ui::Accelerometer&, const ui::Acceleration&) override { ++*readings; }
};

// A delegate that goes without clearing itself is told nothing more, and
// the readings stop.
TEST(Accelerometer, ADelegateThatGoesWithoutClearingItselfIsNotToldAnyMore) {
    foundation::ManualClockScope manual;
    auto& clock = static_cast<foundation::ManualClock&>(foundation::clock());
    auto& accelerometer = ui::Accelerometer::shared();
    accelerometer.setUpdateInterval(0.1);
    accelerometer.inject(0, 0, -1);
    int readings = 0;
    auto counter = std::make_unique<Counter>(&readings);
    accelerometer.setDelegate(counter.get());
    clock.advance(0.1);
    foundation::RunLoop::main().drain();
    EXPECT_EQ(readings, 1);
    counter.reset();
    EXPECT_EQ(accelerometer.delegate(), nullptr);
    for (int i = 0; i < 3; ++i) {
        clock.advance(0.1);
        foundation::RunLoop::main().drain();
    }
    EXPECT_EQ(readings, 1);
    accelerometer.setSource(nullptr);
}

}  // namespace

namespace {

// A source that replaces itself from its own call (a driver that injects its
// first reading) runs to its end: the reading it gives is the next one told.
TEST(Accelerometer, ASourceThatReplacesItselfFromItsCallRunsToItsEnd) {
    foundation::ManualClockScope manual;
    auto& clock = static_cast<foundation::ManualClock&>(foundation::clock());
    auto& accelerometer = ui::Accelerometer::shared();
    accelerometer.setUpdateInterval(0.1);
    struct Last : ui::AccelerometerDelegate {
        std::vector<double> xs;
        void accelerometerDidAccelerate(ui::Accelerometer&, const ui::Acceleration& a) override { xs.push_back(a.x); }
    } last;
    auto reading = std::make_shared<std::vector<double>>(64, 0.5);
    accelerometer.setSource([reading, &accelerometer]() -> std::optional<ui::AccelerationReading> {
        accelerometer.inject(0.25, 0, -1);
        return ui::AccelerationReading{reading->back(), 0, -1};
    });
    reading.reset();
    accelerometer.setDelegate(&last);
    for (int i = 0; i < 2; ++i) {
        clock.advance(0.1);
        foundation::RunLoop::main().drain();
    }
    EXPECT_EQ(last.xs, (std::vector<double>{0.5, 0.25}));
    accelerometer.setDelegate(nullptr);
    accelerometer.setSource(nullptr);
}

}  // namespace
