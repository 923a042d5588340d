#pragma once
// Helpers shared by the tests.

#include <functional>
#include <string>

namespace testsupport {

// Every test case runs with its own empty $QUENTA_HOME (made by the test
// main before each case and removed after it); this returns it.
std::string home();

// A fresh empty folder under the case's home.
// The folder the cases' homes are made in: $TMPDIR when it is set (the test
// script points it at a memory-backed folder, where a database's syncs cost
// nothing on a busy disk), /tmp otherwise.
std::string scratchRoot();
std::string tempDir(const std::string& name);

// The case's home moved, for as long as this lives, to a fresh folder on a
// disk (under /var/tmp), for a case about what a disk's file system does
// that the memory-backed scratch folder does not: an ext4 folder gives a
// new file the inode number of one just removed, and takes an immutable flag.
class HomeOnDisk {
public:
    HomeOnDisk();
    ~HomeOnDisk();
    HomeOnDisk(const HomeOnDisk&) = delete;
    HomeOnDisk& operator=(const HomeOnDisk&) = delete;

private:
    std::string previous_;
    std::string folder_;
};

// Path of a file under the source tree.
std::string sourcePath(const std::string& relative);

// A free TCP port on 127.0.0.1 (bound and released; racy but fine for tests).
int freePort();

// A port on 127.0.0.1 that refuses every connection for as long as this
// lives: a socket is bound to it and never listens, so no other server of
// the run can take it (a port from freePort() can be taken by the next
// server a parallel test starts, which then answers instead of refusing).
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }
    // "http://127.0.0.1:<port><path>"
    std::string url(const std::string& path = "/") const;

private:
    int fd_ = -1;
    int port_ = 0;
};

// How much longer than on a quiet machine a test waits before it gives up:
// QUENTA_TEST_TIME_SCALE when set (a number above 0), else 1, or 3 in the
// sanitizer builds. Waits end as soon as what they wait for happens; the
// limit only decides how long a failure takes to show.
double timeScale();
// A limit of `seconds` on a quiet machine, scaled by timeScale().
double patience(double seconds);

// Waits, off any run loop, until `done` holds (true) or patience(seconds) of
// real time has passed (false), asking again every millisecond or so. For a
// test thread that waits on another thread or process; a test on the main
// loop waits with RunLoop::runUntil instead, so the loop keeps turning.
bool waitFor(const std::function<bool()>& done, double seconds = 10);

// Cases about files a user may not read or write need a user the files'
// modes bind: root reads and writes any file. The user a child of this test
// runs as: nobody (65534) when the test runs as root, else the test's own.
unsigned unprivilegedUid();
unsigned unprivilegedGid();
// Lets that user through every folder from the case's home down to
// `folder` (mode 0755); false when one cannot be changed.
bool openFoldersDownTo(const std::string& folder);
// Runs `body` in a child process as that user and returns the child's exit
// status: body's result, or 2 when it could not become that user; -1 when
// it ended otherwise (a crash, or its alarm after `alarmSeconds`: a body
// that blocks fails instead of holding the test).
int runAsUnprivilegedUser(const std::function<int()>& body, unsigned alarmSeconds = 120);

// Runs this test program again in a child, with the disabled cases that
// `filter` names (e.g. "Suite.DISABLED_Case"), and returns what it printed
// (stdout and stderr) with its wait status: for a case that must end the
// process (an exit while threads work) or start from a fresh one.
struct ChildRun {
    int status = -1;  // as waitpid gives it; -1 when it could not start
    std::string output;
    bool exitedCleanly() const;
};
ChildRun runDisabledCasesInAChild(const std::string& filter);

}  // namespace testsupport
