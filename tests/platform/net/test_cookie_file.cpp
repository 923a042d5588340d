// The cookie file: persistent cookies outlast the store that set them,
// session and expired ones do not, a damaged file costs only its bad lines
// (it is set aside and what could be read is written anew), and one that
// cannot be read is left alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/net/HttpCookie.h"
#include "tests/support/TestSupport.h"

using net::HttpCookie;
using net::HttpCookieStorage;

namespace {

constexpr double kNow = 1000000000.0;

HttpCookie cookieNamed(const std::string& name, std::optional<double> expires) {
    return HttpCookie{name, "v", "example.com", "/", true, false, false, expires};
}

std::string cookieFileIn(const std::string& folder) { return foundation::joinPath(folder, "Cookies/cookies"); }

std::vector<std::string> namesIn(const HttpCookieStorage& storage) {
    std::vector<std::string> out;
    for (const auto& c : storage.cookies()) out.push_back(c.name);
    return out;
}

}  // namespace

TEST(CookieFile, PersistentCookiesOutlastTheStoreAndSessionCookiesDoNot) {
    foundation::ManualClockScope clock(kNow);
    const std::string path = cookieFileIn(testsupport::tempDir("cookies"));
    // Bytes that would break a line or an escape, kept exactly.
    HttpCookie kept{"keep", "a\tb\nc%d;e\xff", "example.com", "/dir", false, true, true, kNow + 3600.25};
    {
        HttpCookieStorage first([&] { return path; });
        first.setCookie(cookieNamed("session", std::nullopt));
        EXPECT_FALSE(foundation::fileExists(path)) << "no persistent cookie yet: nothing to write";
        first.setCookie(kept);
        first.setCookie(cookieNamed("later", kNow + 60));
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    HttpCookieStorage second([&] { return path; });
    auto loaded = second.cookies();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0], kept);
    EXPECT_EQ(loaded[1].name, "later");

    // A deletion and a replacement by an expired cookie are saved too.
    second.deleteCookie(kept);
    second.setCookie(cookieNamed("later", kNow - 1));
    second.flush();
    EXPECT_TRUE(HttpCookieStorage([&] { return path; }).cookies().empty());
}

TEST(CookieFile, ExpiredCookiesAreDroppedWhenLoaded) {
    foundation::ManualClockScope clock(kNow);
    const std::string path = cookieFileIn(testsupport::tempDir("cookies"));
    {
        HttpCookieStorage first([&] { return path; });
        first.setCookie(cookieNamed("short", kNow + 10));
        first.setCookie(cookieNamed("long", kNow + 1000));
    }
    clock->setWallTime(kNow + 20);
    HttpCookieStorage second([&] { return path; });
    EXPECT_EQ(namesIn(second), std::vector<std::string>{"long"});
}

TEST(CookieFile, DamagedLinesAreSkippedAndTheSizeLimitHoldsOnLoad) {
    foundation::ManualClockScope clock(kNow);
    const std::string good = "good\tv\texample.com\t/\t1\t0\t0\t1000003600.000\n";
    const struct {
        const char* what;
        std::string line;
    } bad[] = {
        {"binary noise", std::string("\x00\x01\xfe\xff garbage", 12) + "\n"},
        {"too few fields", "n\tv\texample.com\t/\t1\t0\t0\n"},
        {"too many fields", "n\tv\texample.com\t/\t1\t0\t0\t1000003600\textra\n"},
        {"a broken escape", "n%G1\tv\texample.com\t/\t1\t0\t0\t1000003600\n"},
        {"a flag that is not 0 or 1", "n\tv\texample.com\t/\tyes\t0\t0\t1000003600\n"},
        {"an expiry that is not a number", "n\tv\texample.com\t/\t1\t0\t0\tsoon\n"},
        {"an expiry that is not finite", "n\tv\texample.com\t/\t1\t0\t0\tinf\n"},
        {"no name", "\tv\texample.com\t/\t1\t0\t0\t1000003600\n"},
        {"a relative path", "n\tv\texample.com\tdir\t1\t0\t0\t1000003600\n"},
        {"over the byte limit",
         "n\t" + std::string(net::kMaxCookieBytes, 'x') + "\texample.com\t/\t1\t0\t0\t1000003600\n"},
        {"already expired", "n\tv\texample.com\t/\t1\t0\t0\t999999999\n"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        const std::string path = cookieFileIn(testsupport::tempDir("cookies"));
        ASSERT_TRUE(foundation::createDirectories(path.substr(0, path.rfind('/'))));
        ASSERT_TRUE(foundation::writeFileAtomically(path, b.line + good));
        HttpCookieStorage storage([&] { return path; });
        EXPECT_EQ(namesIn(storage), std::vector<std::string>{"good"});
        // The store goes on working and writes a clean file.
        storage.setCookie(cookieNamed("new", kNow + 60));
        storage.flush();
        EXPECT_EQ(foundation::readFile(path).value_or(""), good + "new\tv\texample.com\t/\t1\t0\t0\t1000000060.000\n");
    }
}

TEST(CookieFile, WrittenOnlyWhenThePersistentCookiesChange) {
    foundation::ManualClockScope clock(kNow);
    const std::string path = cookieFileIn(testsupport::tempDir("cookies"));
    HttpCookieStorage storage([&] { return path; });
    storage.setCookie(cookieNamed("p", kNow + 60));
    storage.flush();
    ASSERT_TRUE(foundation::fileExists(path));
    ASSERT_TRUE(foundation::removeItem(path));
    // Sending cookies, session cookies and storing the same cookie again leave the file alone.
    storage.cookiesForURL(*net::Url::parse("http://example.com/"));
    storage.setCookie(cookieNamed("s", std::nullopt));
    storage.deleteCookie(cookieNamed("s", std::nullopt));
    storage.setCookie(cookieNamed("p", kNow + 60));
    storage.flush();
    EXPECT_FALSE(foundation::fileExists(path));
    storage.setCookie(cookieNamed("p", kNow + 120));
    storage.flush();
    EXPECT_TRUE(foundation::fileExists(path));
}

// Two programs store cookies in one file at the same time, one of them
// deleting a cookie both loaded: every cookie stored reaches the file, and
// the deleted one does not come back.
TEST(CookieFile, TwoProgramsStoringAtOnceKeepEveryCookie) {
    foundation::ManualClockScope clock(kNow);
    const std::string path = cookieFileIn(testsupport::tempDir("cookies"));
    const int kEach = 40;
    {
        HttpCookieStorage first([&] { return path; });
        first.setCookie(cookieNamed("stays", kNow + 60));
        first.setCookie(cookieNamed("gone", kNow + 60));
    }
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int process = 0; process < 2; ++process) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child > 0) {
            children.push_back(child);
            continue;
        }
        // Both start once the parent closes its end of the pipe.
        ::close(go[1]);
        char c;
        while (::read(go[0], &c, 1) < 0 && errno == EINTR) {}
        ::alarm(120);
        HttpCookieStorage storage([&] { return path; });
        storage.cookies();  // loaded before the other writes
        for (int i = 0; i < kEach; ++i) {
            const std::string domain = "p" + std::to_string(process) + ".example";
            storage.setCookie(HttpCookie{"c" + std::to_string(i), "v", domain, "/", true, false, false, kNow + 60});
            if (process == 0 && i == kEach / 2) storage.deleteCookie(cookieNamed("gone", kNow + 60));
        }
        storage.flush();
        ::_exit(0);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a child crashed or hung";
    }
    HttpCookieStorage after([&] { return path; });
    std::set<std::string> found, expected{"example.com stays"};
    for (const auto& c : after.cookies()) found.insert(c.domain + " " + c.name);
    for (int process = 0; process < 2; ++process)
        for (int i = 0; i < kEach; ++i)
            expected.insert("p" + std::to_string(process) + ".example c" + std::to_string(i));
    EXPECT_EQ(found, expected);
}

// Another program holds the cookie folder's lock and does not let go: a
// change here, and a look-up from another thread, return before the save
// has given up waiting, leave the file as it was, and the change reaches the
// file with the next change made once the lock is free.
TEST(CookieFile, ASaveWhileAnotherProgramHoldsTheFileReturnsAndIsMadeLater) {
    foundation::ManualClockScope clock(kNow);
    const std::string path = cookieFileIn(testsupport::tempDir("cookies"));
    HttpCookieStorage storage([&] { return path; });
    storage.setCookie(cookieNamed("first", kNow + 60));
    storage.flush();
    const int holder = ::open(path.substr(0, path.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // What happened, in order: the save's giving up is a line of the log.
    std::mutex eventsMutex;
    std::vector<std::string> events;
    auto note = [&](const std::string& e) {
        std::lock_guard<std::mutex> lock(eventsMutex);
        events.push_back(e);
    };
    foundation::setLogSink([&](const std::string& line) {
        if (line.find("stayed locked") != std::string::npos) note("gave up");
    });
    std::atomic<bool> done{false};
    std::thread saving([&] {
        storage.setCookie(cookieNamed("second", kNow + 60));
        note("changed");
        std::thread([&] {
            storage.cookiesForURL(*net::Url::parse("http://example.com/"));
            note("looked up");
        }).join();
        done = true;
    });
    if (!testsupport::waitFor([&] { return done.load(); }, 60)) {
        std::cerr << "a change waited for the other program's lock for ever\n";
        std::_Exit(3);
    }
    saving.join();
    storage.flush();
    foundation::setLogSink(nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"changed", "looked up", "gave up"}));
    EXPECT_EQ(namesIn(HttpCookieStorage([&] { return path; })), std::vector<std::string>{"first"});
    ::close(holder);
    storage.setCookie(cookieNamed("third", kNow + 60));
    storage.flush();
    EXPECT_EQ(namesIn(HttpCookieStorage([&] { return path; })), (std::vector<std::string>{"first", "second", "third"}));
}

TEST(CookieFile, TheSharedStoreKeepsItsFileInTheHome) {
    foundation::ManualClockScope clock(kNow);
    EXPECT_EQ(HttpCookieStorage::sharedFilePath(), testsupport::home() + "/Library/Cookies/cookies");
    HttpCookieStorage::shared().setCookie(cookieNamed("p", kNow + 60));
    HttpCookieStorage::shared().setCookie(cookieNamed("s", std::nullopt));
    HttpCookieStorage::shared().flush();
    ASSERT_TRUE(foundation::fileExists(HttpCookieStorage::sharedFilePath()));
    // As at the next launch: the file is read again when the store is next used.
    HttpCookieStorage::shared().unload();
    EXPECT_EQ(namesIn(HttpCookieStorage::shared()), std::vector<std::string>{"p"});
}

namespace {

// The peak resident memory since the last reset (VmHWM), in bytes.
size_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return size_t(std::stoull(line.substr(6))) * 1024;
    return 0;
}

void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string fileLine(const std::string& name, const std::string& domain) {
    return name + "\tv\t" + domain + "\t/\t1\t0\t0\t1000003600.000\n";
}

// Writes a file of `head`, then `bytes` bytes of `filler`, then `tail`, without holding it in memory.
void writeCookieFile(const std::string& path, const std::string& head, size_t bytes, char filler,
                     const std::string& tail) {
    ASSERT_TRUE(foundation::createDirectories(path.substr(0, path.rfind('/'))));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << head;
    const std::string chunk(1 << 20, filler);
    for (size_t left = bytes; left > 0; left -= std::min(left, chunk.size()))
        out.write(chunk.data(), std::streamsize(std::min(left, chunk.size())));
    out << tail;
    ASSERT_TRUE(out.good());
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

// Files no store writes, as large as the store reads: what can be read is
// kept, the rest is set aside, and memory does not grow with the file.
TEST(CookieFile, HostileFilesCostNoMoreThanTheStoresBounds) {
    foundation::ManualClockScope clock(kNow);
    const std::string good = fileLine("good", "example.com");
    // Large enough that holding a few bytes per byte read shows.
    const size_t kLarge = size_t(4) << 20;
    std::string junk;
    uint32_t seed = 7;
    for (int i = 0; i < 200000; ++i) junk.push_back(char((seed = seed * 1103515245 + 12345) >> 16));
    const struct {
        const char* what;
        std::string head;
        size_t fillerBytes;
        char filler;
        std::string tail;
        bool damaged;
        std::vector<std::string> kept;
    } cases[] = {
        {"blank lines", "", kLarge, '\n', good, false, {"good"}},
        {"one line of tabs", "", kLarge, '\t', "", true, {}},
        {"a line over the longest the store writes",
         good,
         net::kMaxCookieFileLineBytes + 1,
         'x',
         "\n" + good,
         true,
         {"good"}},
        {"binary junk", junk + "\n" + good, 0, 0, "", true, {"good"}},
        {"more bytes than the store reads", good, net::kMaxCookieFileBytes, 'x', "\n" + good, true, {"good"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = cookieFileIn(testsupport::tempDir("cookies"));
        writeCookieFile(path, c.head, c.fillerBytes, c.filler, c.tail);
        resetPeakResident();
        const size_t before = peakResidentBytes();
        HttpCookieStorage storage([&] { return path; });
        EXPECT_EQ(namesIn(storage), c.kept);
        EXPECT_LT(peakResidentBytes() - before, kLarge) << "memory grew with the file";
        // What was dropped is written back; a damaged file is kept beside it.
        std::string written;
        for (const auto& name : c.kept) written += fileLine(name, "example.com");
        EXPECT_TRUE(foundation::readFile(path) == written) << "the file holds what was kept, no more";
        EXPECT_EQ(foundation::fileExists(path + ".damaged"), c.damaged);
    }
}

// Many cookies load as storing them in file order would (the later line the
// more recent), and the trimmed file is written back once.
TEST(CookieFile, AFileOfManyCookiesIsTrimmedToTheStoresLimitsAndWrittenBack) {
    foundation::ManualClockScope clock(kNow);
    const std::string path = cookieFileIn(testsupport::tempDir("cookies"));
    std::string text, expected;
    const size_t count = 10 * net::kMaxCookies;
    for (size_t i = 0; i < count; ++i) {
        std::string line = fileLine("n", "d" + std::to_string(i) + ".example");
        text += line;
        if (i >= count - (net::kMaxCookies - net::kMaxCookiesPerDomain - 1)) expected += line;
    }
    // Then a crowded domain, of which the last 50 stay, and a cookie written twice, of which the later stays.
    text += fileLine("twice", "example.com");
    for (size_t i = 0; i < net::kMaxCookiesPerDomain + 30; ++i)
        text += fileLine("c" + std::to_string(i), "crowd.example");
    for (size_t i = 30; i < net::kMaxCookiesPerDomain + 30; ++i)
        expected += fileLine("c" + std::to_string(i), "crowd.example");
    text += "twice\tlater\texample.com\t/\t1\t0\t0\t1000003600.000\n";
    expected += "twice\tlater\texample.com\t/\t1\t0\t0\t1000003600.000\n";
    ASSERT_TRUE(foundation::createDirectories(path.substr(0, path.rfind('/'))));
    ASSERT_TRUE(foundation::writeFileAtomically(path, text));

    HttpCookieStorage storage([&] { return path; });
    auto loaded = storage.cookies();
    ASSERT_EQ(loaded.size(), net::kMaxCookies);
    EXPECT_EQ(loaded.back().value, "later");
    EXPECT_TRUE(foundation::readFile(path) == expected) << "the file holds what was kept, no more";
    EXPECT_FALSE(foundation::fileExists(path + ".damaged")) << "nothing in it was damaged";

    // A file within the limits, as the store writes it, is left as it is.
    const ino_t written = inodeOf(path);
    HttpCookieStorage again([&] { return path; });
    EXPECT_EQ(again.cookies().size(), net::kMaxCookies);
    EXPECT_EQ(inodeOf(path), written);
}

TEST(CookieFile, EachDamagedFileIsKeptAsideUnderANameOfItsOwn) {
    foundation::ManualClockScope clock(kNow);
    const std::string path = cookieFileIn(testsupport::tempDir("cookies"));
    const std::string damaged[] = {"first junk\n", "second junk\n"};
    for (const auto& text : damaged) {
        writeCookieFile(path, text + fileLine("good", "example.com"), 0, 0, "");
        HttpCookieStorage storage([&] { return path; });
        EXPECT_EQ(namesIn(storage), std::vector<std::string>{"good"});
    }
    EXPECT_EQ(foundation::readFile(path + ".damaged").value_or(""), damaged[0] + fileLine("good", "example.com"));
    EXPECT_EQ(foundation::readFile(path + ".damaged-2").value_or(""), damaged[1] + fileLine("good", "example.com"));
}

namespace {

// The warnings a store gives while it lives.
struct Warnings {
    Warnings() {
        foundation::setLogSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~Warnings() { foundation::setLogSink(nullptr); }
    size_t saying(const std::string& text) const {
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    std::vector<std::string> lines;
};

// A store over a file it cannot read: nothing loads, the cookies set live in
// memory, and saving them (twice) leaves the file as it is, with one warning.
// The status is 0 when all holds, else which check failed.
int useUnreadableFile(const std::string& path) {
    Warnings warnings;
    HttpCookieStorage storage([&] { return path; });
    if (!storage.cookies().empty()) return 10;
    storage.setCookie(cookieNamed("new", kNow + 60));
    storage.setCookie(cookieNamed("newer", kNow + 60));
    storage.removeAllCookies();
    storage.setCookie(cookieNamed("last", kNow + 60));
    if (namesIn(storage) != std::vector<std::string>{"last"}) return 11;
    if (warnings.saying("cannot be read") != 1) return 12;
    return 0;
}

}  // namespace

// A file that is there but cannot be read is no damaged file: it is neither
// set aside nor written over, whatever the store does in this run.
TEST(CookieFile, AFileThatCannotBeReadIsNeverReplaced) {
    foundation::ManualClockScope clock(kNow);
    const struct {
        const char* what;
        std::function<bool(const std::string&)> make;
    } cases[] = {
        {"a folder", [](const std::string& p) { return foundation::createDirectories(p); }},
        // Opening it must not wait for a writer that never comes.
        {"a pipe", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = cookieFileIn(testsupport::tempDir("cookies"));
        ASSERT_TRUE(foundation::createDirectories(path.substr(0, path.rfind('/'))));
        ASSERT_TRUE(c.make(path));
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        EXPECT_EQ(useUnreadableFile(path), 0);
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "something else is at the path now";
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        EXPECT_FALSE(foundation::fileExists(path + ".damaged"));
    }
}

// The user's own file with mode 000, in the user's own folder: the store
// could replace it, and must not. Root reads any file, so the store runs in
// a child that drops to an unprivileged user, who owns the folder and file.
TEST(CookieFile, AFileThatMayNotBeOpenedKeepsItsCookies) {
    foundation::ManualClockScope clock(kNow);
    const std::string path = cookieFileIn(testsupport::tempDir("cookies"));
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string text = fileLine("a", "example.com") + fileLine("b", "example.com") + fileLine("c", "example.com");
    ASSERT_TRUE(foundation::createDirectories(folder));
    ASSERT_TRUE(foundation::writeFileAtomically(path, text, 0600));
    const uid_t user = testsupport::unprivilegedUid();
    const gid_t group = testsupport::unprivilegedGid();
    ASSERT_TRUE(testsupport::openFoldersDownTo(folder));
    ASSERT_EQ(::chown(folder.c_str(), user, group), 0);
    ASSERT_EQ(::chown(path.c_str(), user, group), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    const int status = testsupport::runAsUnprivilegedUser([&] {
        // The case is what it says: the file cannot be opened, and the folder could take a new one.
        errno = 0;
        if (::open(path.c_str(), O_RDONLY) >= 0 || errno != EACCES) return 3;
        if (::access(folder.c_str(), W_OK) != 0) return 4;
        return useUnreadableFile(path);
    });
    EXPECT_EQ(status, 0) << "-1: the child crashed, 2: no unprivileged user, 3: the file could be opened, 4: the "
                            "folder is not writable, 10 and more: the check of useUnreadableFile that failed";
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_TRUE(foundation::readFile(path) == text) << "the file was written over";
    EXPECT_FALSE(foundation::fileExists(path + ".damaged"));
    // Readable again, it loads whole.
    HttpCookieStorage storage([&] { return path; });
    EXPECT_EQ(namesIn(storage), (std::vector<std::string>{"a", "b", "c"}));
}

// A file the store can read, in a folder the user may not write in: the
// cookies load, and every save fails; a warning says so once, not once a
// change, and the file stays as it was. Root writes anywhere, so the store
// runs in a child that drops to an unprivileged user.
TEST(CookieFile, ASaveThatCannotBeWrittenIsWarnedOfOnce) {
    foundation::ManualClockScope clock(kNow);
    const std::string path = cookieFileIn(testsupport::tempDir("cookies"));
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string text = fileLine("a", "example.com") + fileLine("b", "example.com");
    ASSERT_TRUE(foundation::createDirectories(folder));
    ASSERT_TRUE(foundation::writeFileAtomically(path, text, 0644));
    ASSERT_TRUE(testsupport::openFoldersDownTo(folder));
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    if (::geteuid() != 0) ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);  // else root owns it, and nobody may not write
    const int status = testsupport::runAsUnprivilegedUser([&] {
        if (::access(path.c_str(), R_OK) != 0 || ::access(folder.c_str(), W_OK) == 0) return 3;
        Warnings warnings;
        HttpCookieStorage storage([&] { return path; });
        storage.setCookie(cookieNamed("new", kNow + 60));
        storage.setCookie(cookieNamed("newer", kNow + 60));
        storage.deleteCookie(cookieNamed("a", kNow + 60));
        storage.flush();
        if (namesIn(storage) != std::vector<std::string>{"b", "new", "newer"}) return 10;
        if (warnings.saying("cannot be written") != 1) return 11;
        if (warnings.saying("cannot be read") != 0) return 12;
        return 0;
    });
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(status, 0) << "-1: the child crashed, 2: no unprivileged user, 3: the file is not readable or the "
                            "folder is writable, 10 and more: the check that failed";
    EXPECT_TRUE(foundation::readFile(path) == text) << "the file changed";
}
