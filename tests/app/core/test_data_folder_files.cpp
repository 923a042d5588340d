// What another program, or a damaged install, may leave where the app reads
// a file of its data folder: a pipe no writer opens, a folder, a link to a
// device that never ends, a huge sparse file. Every reader ends at once with
// its own answer for a file it cannot read, and none of them holds its
// thread: a reader that hangs fails the run through the watchdog below
// rather than blocking it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "lib/analytics/TrkPersistentHitStore.h"
#include "lib/http/HttpDownloadCache.h"
#include "lib/json/DiskDataStorage.h"
#include "lib/sql/SqlDatabase.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CredentialStorage.h"
#include "platform/net/HttpCookie.h"
#include "platform/plist/PropertyList.h"
#include "platform/ui/Image.h"
#include "tests/support/TestSupport.h"

namespace {

// Larger than the bound of every reader here; sparse, so it costs no disk.
constexpr off_t kHugeBytes = off_t(1) << 30;

struct Kind {
    const char* what;
    std::function<bool(const std::string&)> plant;
    bool huge = false;
};

const Kind kKinds[] = {
    {"a pipe", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
    {"a folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; }},
    {"a link to /dev/zero", [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; }},
    {"a huge sparse file",
     [](const std::string& p) {
         const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
         const bool grown = fd >= 0 && ::ftruncate(fd, kHugeBytes) == 0;
         if (fd >= 0) ::close(fd);
         return grown;
     },
     true},
};

struct Reader {
    const char* what;
    std::function<std::string()> path;  // where the reader looks (its folder is made)
    // Reads, and says whether the answer is the reader's own for a file
    // that is missing or cannot be read.
    std::function<bool()> answersNotThere;
    // A journal is SQLite's own to read: a huge file there that is no
    // journal of the database is passed over by SQLite itself.
    bool readsAHugeFileItself = false;
};

const net::ProtectionSpace kSpace{"127.0.0.1", 443, "https", "realm", false, ""};
const net::Url kUrl = *net::Url::parse("http://127.0.0.1/entry.png");

std::shared_ptr<http::HttpDownloadCache> cacheAt(const std::string& folder) {
    auto cache = std::make_shared<http::HttpDownloadCache>();
    cache->setStoragePath(folder);
    return cache;
}

std::string cacheFolder() { return testsupport::home() + "/cache"; }
std::string cacheEntry(const char* extension) {
    return cacheFolder() + "/PermanentStore/" + *http::HttpDownloadCache::keyForURL(kUrl) + "." + extension;
}

std::vector<Reader> readers() {
    return {
        {"the download cache's headers", [] { return cacheEntry("cachedheaders"); },
         [] { return !cacheAt(cacheFolder())->cachedResponseHeadersForURL(kUrl); }},
        {"the download cache's body",
         [] {
             // Good headers beside it: only the body is not a file.
             foundation::createDirectories(cacheFolder() + "/PermanentStore");
             auto headers = http::HttpDownloadCache::encodeHeaders({{"Content-Type", "image/png"}});
             if (!headers || !foundation::writeFileAtomically(cacheEntry("cachedheaders"), *headers))
                 return std::string();
             return cacheEntry("png");
         },
         [] {
             auto cache = cacheAt(cacheFolder());
             return !cache->cachedResponseDataForURL(kUrl) && !cache->pathToCachedResponseDataForURL(kUrl);
         }},
        {"the disk data store", [] { return DiskDataStorage::pathForDataFile("key"); },
         [] { return !DiskDataStorage::dataForKey("key"); }},
        {"the credential file", [] { return net::CredentialStorage::storeFilePath(); },
         [] { return !net::CredentialStorage().defaultCredentialForProtectionSpace(kSpace); }},
        {"the cookie file", [] { return testsupport::home() + "/cookies/cookies"; },
         [] {
             net::HttpCookieStorage cookies([] { return testsupport::home() + "/cookies/cookies"; });
             return cookies.cookies().empty();
         }},
        {"user defaults", [] { return testsupport::home() + "/defaults/app.defaults"; },
         [] { return !foundation::UserDefaults(testsupport::home() + "/defaults/app.defaults").objectForKey("k"); }},
        {"a property list", [] { return testsupport::home() + "/lists/list.plist"; },
         [] { return !plist::readFile(testsupport::home() + "/lists/list.plist"); }},
        {"a database", [] { return testsupport::home() + "/db/store.sqlite"; },
         [] {
             auto db = SqlDatabase::databaseWithPath(testsupport::home() + "/db/store.sqlite");
             return !(db->open() && db->executeUpdate("CREATE TABLE t (x)"));
         }},
        // Opened to read only, SQLite would wait on a pipe for a writer.
        {"a database read only", [] { return testsupport::home() + "/db/store.sqlite"; },
         [] {
             auto db = SqlDatabase::databaseWithPath(testsupport::home() + "/db/store.sqlite");
             return !(db->openWithFlags(SQLITE_OPEN_READONLY) && db->goodConnection());
         }},
        {"a database's journal", [] { return testsupport::home() + "/db/store.sqlite-journal"; },
         [] {
             auto db = SqlDatabase::databaseWithPath(testsupport::home() + "/db/store.sqlite");
             return !(db->open() && db->executeUpdate("CREATE TABLE t (x)"));
         },
         true},
        {"a picture", [] { return testsupport::home() + "/Documents/photo.jpg"; },
         [] {
             auto picture = ui::Image::fromFile(testsupport::home() + "/Documents/photo.jpg");
             return !picture && picture.error()->is(ui::kUiErrorDomain, ui::kImageUnreadable);
         }},
        {"the hit store", [] { return testsupport::home() + "/hits/trkanalytics.sql"; },
         [] {
             TrkPersistentHitStore store(nullptr, testsupport::home() + "/hits/trkanalytics.sql");
             return store.database() == nullptr;
         }},
    };
}

// Runs `call` on a thread of its own and waits for it. One that does not
// end within a generous limit is reported and the program stopped: the
// thread cannot be freed, and a hang must fail the run, not hold it.
bool endsAtOnce(const std::string& what, const std::function<bool()>& call) {
    struct Outcome {
        std::atomic<bool> done{false};
        bool answer = false;
    };
    auto outcome = std::make_shared<Outcome>();
    std::thread([outcome, call] {
        outcome->answer = call();
        outcome->done = true;
    }).detach();
    if (!testsupport::waitFor([&] { return outcome->done.load(); }, 10)) {
        std::fprintf(stderr, "%s did not end: the reader waits on the file for ever\n", what.c_str());
        std::fflush(stderr);
        std::_Exit(3);
    }
    return outcome->answer;
}

}  // namespace

TEST(DataFolderFiles, AnythingButARegularFileIsAnsweredAtOnceAsNotThere) {
    for (const auto& reader : readers()) {
        for (const auto& kind : kKinds) {
            if (reader.readsAHugeFileItself && kind.huge) continue;
            const std::string what = std::string(reader.what) + " at " + kind.what;
            SCOPED_TRACE(what);
            foundation::removeItem(testsupport::home());
            const std::string path = reader.path();
            ASSERT_TRUE(foundation::createDirectories(path.substr(0, path.rfind('/'))));
            foundation::removeItem(path);
            ASSERT_TRUE(kind.plant(path));
            EXPECT_TRUE(endsAtOnce(what, reader.answersNotThere)) << "an answer other than the reader's own";
        }
    }
}
