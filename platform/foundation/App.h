#pragma once
// The app as a whole: ending it (every "exit" of the app goes through one
// hook, which tests replace to record the call), and asking for time to
// finish work in the background.

#include <functional>
#include <memory>

namespace foundation {

using ExitHandler = std::function<void(int code)>;
// Installs the handler (nullptr: the real exit). Returns the old one.
ExitHandler setExitHandler(ExitHandler handler);
void exitApp(int code = 0);

// Background tasks. A phone's system suspends an app soon after it leaves
// the foreground; work it must finish (a request on its way) asks for a
// background task first, ends it when done, and is told on the main thread
// when the time given runs out. The desktop app runs on in the background:
// it has no such system, multitasking counts as unsupported and no task is
// ever begun. A test installs one to see what is asked of it.
using BackgroundTaskId = unsigned long;
inline constexpr BackgroundTaskId kInvalidBackgroundTask = 0;

class BackgroundExecution {
public:
    virtual ~BackgroundExecution() = default;
    // A new task (never kInvalidBackgroundTask); the handler runs on the
    // main thread when the task's time is up.
    virtual BackgroundTaskId begin(std::function<void()> expirationHandler) = 0;
    virtual void end(BackgroundTaskId task) = 0;
};

// Installs the background execution (nullptr: none, as on the desktop).
void setBackgroundExecution(std::shared_ptr<BackgroundExecution> execution);
// Whether the app may go on working in the background for a task.
bool isMultitaskingSupported();
// kInvalidBackgroundTask when multitasking is not supported.
BackgroundTaskId beginBackgroundTask(std::function<void()> expirationHandler);
// Ends a task begun here; kInvalidBackgroundTask is ignored.
void endBackgroundTask(BackgroundTaskId task);

}  // namespace foundation
