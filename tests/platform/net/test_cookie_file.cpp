// The cookie file: persistent cookies outlast the store that set them,
// session and expired ones do not, and a damaged file costs only its bad lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/foundation/Clock.h"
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
        EXPECT_EQ(foundation::readFile(path).value_or(""), good + "new\tv\texample.com\t/\t1\t0\t0\t1000000060.000\n");
    }
    // A folder where the file should be: nothing loads, nothing breaks.
    const std::string folder = cookieFileIn(testsupport::tempDir("cookies"));
    ASSERT_TRUE(foundation::createDirectories(folder));
    HttpCookieStorage storage([&] { return folder; });
    EXPECT_TRUE(storage.cookies().empty());
    storage.setCookie(cookieNamed("new", kNow + 60));
    EXPECT_EQ(namesIn(storage), std::vector<std::string>{"new"});
}

TEST(CookieFile, WrittenOnlyWhenThePersistentCookiesChange) {
    foundation::ManualClockScope clock(kNow);
    const std::string path = cookieFileIn(testsupport::tempDir("cookies"));
    HttpCookieStorage storage([&] { return path; });
    storage.setCookie(cookieNamed("p", kNow + 60));
    ASSERT_TRUE(foundation::fileExists(path));
    ASSERT_TRUE(foundation::removeItem(path));
    // Sending cookies, session cookies and storing the same cookie again leave the file alone.
    storage.cookiesForURL(*net::Url::parse("http://example.com/"));
    storage.setCookie(cookieNamed("s", std::nullopt));
    storage.deleteCookie(cookieNamed("s", std::nullopt));
    storage.setCookie(cookieNamed("p", kNow + 60));
    EXPECT_FALSE(foundation::fileExists(path));
    storage.setCookie(cookieNamed("p", kNow + 120));
    EXPECT_TRUE(foundation::fileExists(path));
}

TEST(CookieFile, TheSharedStoreKeepsItsFileInTheHome) {
    foundation::ManualClockScope clock(kNow);
    EXPECT_EQ(HttpCookieStorage::sharedFilePath(), testsupport::home() + "/Library/Cookies/cookies");
    HttpCookieStorage::shared().setCookie(cookieNamed("p", kNow + 60));
    HttpCookieStorage::shared().setCookie(cookieNamed("s", std::nullopt));
    ASSERT_TRUE(foundation::fileExists(HttpCookieStorage::sharedFilePath()));
    // As at the next launch: the file is read again when the store is next used.
    HttpCookieStorage::shared().unload();
    EXPECT_EQ(namesIn(HttpCookieStorage::shared()), std::vector<std::string>{"p"});
}
