#include "platform/foundation/App.h"

#include <cstdlib>
#include <mutex>

#include "platform/foundation/Resetters.h"

namespace foundation {

namespace {
std::mutex gExitMutex;
ExitHandler gExit;
}  // namespace

ExitHandler setExitHandler(ExitHandler handler) {
    std::lock_guard<std::mutex> lock(gExitMutex);
    ExitHandler old = std::move(gExit);
    gExit = std::move(handler);
    return old;
}

void exitApp(int code) {
    ExitHandler h;
    {
        std::lock_guard<std::mutex> lock(gExitMutex);
        h = gExit;
    }
    if (h) {
        h(code);
        return;
    }
    std::exit(code);
}

namespace {
std::mutex gBackgroundMutex;
std::shared_ptr<BackgroundExecution> gBackground;
[[maybe_unused]] const bool gAppBackgroundRegistered =
    (registerResetter("foundation.backgroundExecution", ResetPhase::Service, [] { setBackgroundExecution(nullptr); }),
     true);

std::shared_ptr<BackgroundExecution> backgroundExecution() {
    std::lock_guard<std::mutex> lock(gBackgroundMutex);
    return gBackground;
}
}  // namespace

void setBackgroundExecution(std::shared_ptr<BackgroundExecution> execution) {
    std::lock_guard<std::mutex> lock(gBackgroundMutex);
    gBackground = std::move(execution);
}

bool isMultitaskingSupported() { return backgroundExecution() != nullptr; }

BackgroundTaskId beginBackgroundTask(std::function<void()> expirationHandler) {
    auto execution = backgroundExecution();
    return execution ? execution->begin(std::move(expirationHandler)) : kInvalidBackgroundTask;
}

void endBackgroundTask(BackgroundTaskId task) {
    if (task == kInvalidBackgroundTask) return;
    if (auto execution = backgroundExecution()) execution->end(task);
}

}  // namespace foundation
