// The session credential stores and the credential store with its file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "platform/foundation/Encoding.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "tests/support/TestSupport.h"
#include "tests/support/http/ClientTestSupport.h"
#include "tests/support/net/CredentialFiles.h"
#include "tests/support/net/LoopbackHttpServer.h"

using namespace http;
using testnet::LoopbackHttpServer;

namespace {

SessionCredentialsRef entry(const std::string& url, const std::string& user, std::optional<std::string> realm = {},
                            net::CredentialsRef credentials = nullptr) {
    auto e = std::make_shared<SessionCredentials>();
    e->credentials = credentials
                         ? credentials
                         : std::make_shared<net::Credentials>(net::Credentials{user, "pw-" + user, std::nullopt});
    e->url = net::Url::parse(url);
    e->authenticationScheme = "Basic";
    e->authenticationRealm = std::move(realm);
    return e;
}

class SessionStore : public ::testing::Test {};

}  // namespace

TEST_F(SessionStore, EntriesAreKeptByCredentialsIdentity) {
    auto shared = std::make_shared<net::Credentials>(net::Credentials{"u", "p", std::nullopt});
    HttpRequest::storeAuthenticationCredentialsInSessionStore(entry("http://h/a", "u", {}, shared));
    HttpRequest::storeAuthenticationCredentialsInSessionStore(entry("http://h/b", "u", {}, shared));
    ASSERT_EQ(HttpRequest::sessionCredentialsStore().size(), 1u);
    EXPECT_EQ(HttpRequest::sessionCredentialsStore()[0]->url->absoluteString(), "http://h/b");
    auto equalCopy = std::make_shared<net::Credentials>(*shared);
    HttpRequest::storeAuthenticationCredentialsInSessionStore(entry("http://h/a", "u", {}, equalCopy));
    EXPECT_EQ(HttpRequest::sessionCredentialsStore().size(), 2u);
    HttpRequest::removeAuthenticationCredentialsFromSessionStore(std::make_shared<net::Credentials>(*shared));
    EXPECT_EQ(HttpRequest::sessionCredentialsStore().size(), 2u);  // equal is not the same
    HttpRequest::removeAuthenticationCredentialsFromSessionStore(shared);
    ASSERT_EQ(HttpRequest::sessionCredentialsStore().size(), 1u);
    EXPECT_EQ(HttpRequest::sessionCredentialsStore()[0]->credentials, equalCopy);
}

TEST_F(SessionStore, LookupPrefersAnExactUrlThenTheFirstCloseMatch) {
    HttpRequest::storeAuthenticationCredentialsInSessionStore(entry("http://h:8080/one", "first", "realm-a"));
    HttpRequest::storeAuthenticationCredentialsInSessionStore(entry("http://h:8080/two", "second", "realm-b"));
    HttpRequest::storeAuthenticationCredentialsInSessionStore(entry("http://h:8080/page", "exact", "realm-b"));
    HttpRequest::storeAuthenticationCredentialsInSessionStore(entry("https://h:8080/x", "other-scheme"));
    struct Row {
        const char* url;
        std::optional<std::string> realm;
        std::optional<std::string> user;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        {"http://h:8080/page", {}, {}, "exact"},
        {"http://h:8080/elsewhere", {}, {}, "first"},
        {"http://h:8080/elsewhere", "realm-b", {}, "second"},
        {"http://h:8080/page", "realm-a", {}, "first"},  // the exact entry names another realm
        {"http://h:8080/elsewhere", {}, "second", "second"},
        {"http://h:9090/page", {}, {}, std::nullopt},
        {"http://h/page", {}, {}, std::nullopt},
        {"https://h:8080/y", {}, {}, "other-scheme"},
        // Every entry of that host names another realm (the one without a
        // realm is of another scheme).
        {"http://h:8080/elsewhere", "realm-c", {}, std::nullopt},
    };
    for (const Row& row : rows) {
        auto r = HttpRequest::requestWithURL(row.url);
        r->setAuthenticationRealm(row.realm);
        if (row.user) {
            r->setUsername(*row.user);
            r->setPassword("pw-" + *row.user);
        }
        auto found = r->findSessionAuthenticationCredentials();
        std::optional<std::string> got;
        if (found) got = found->credentials->username;
        EXPECT_EQ(got, row.expected) << row.url << " " << row.realm.value_or("-");
    }
}

TEST_F(SessionStore, ClearSessionKeepsProxyCredentials) {
    auto proxy = std::make_shared<SessionCredentials>();
    proxy->credentials = std::make_shared<net::Credentials>(net::Credentials{"p", "q", std::nullopt});
    proxy->host = "proxy.local";
    proxy->port = 3128;
    proxy->authenticationScheme = "Basic";
    HttpRequest::storeProxyAuthenticationCredentialsInSessionStore(proxy);
    HttpRequest::storeAuthenticationCredentialsInSessionStore(entry("http://h/a", "u"));
    HttpRequest::clearSession();
    EXPECT_TRUE(HttpRequest::sessionCredentialsStore().empty());
    auto r = HttpRequest::requestWithURL("http://h/a");
    r->setProxyHost("proxy.local");
    r->setProxyPort(3128);
    auto found = r->findSessionProxyAuthenticationCredentials();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->credentials, proxy->credentials);
    r->setProxyPort(8080);
    EXPECT_EQ(r->findSessionProxyAuthenticationCredentials(), nullptr);
}

TEST(CredentialStore, PermanentCredentialsGoToAUserOnlyFile) {
    auto& storage = net::CredentialStorage::shared();
    storage.resetMemory();
    net::UrlCredential permanent{"alice", "tab\there%", net::CredentialPersistence::Permanent};
    HttpRequest::saveCredentials(permanent, "example.org", 8443, "https", std::string("realm"));
    const std::string path = net::CredentialStorage::storeFilePath();
    EXPECT_EQ(path, foundation::homeDir() + "/Library/Credentials/credentials");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Read back from the file alone.
    storage.resetMemory();
    auto found = HttpRequest::savedCredentialsForHost("example.org", 8443, "https", std::string("realm"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->user, "alice");
    EXPECT_EQ(found->password, "tab\there%");
    EXPECT_FALSE(HttpRequest::savedCredentialsForHost("example.org", 8443, "https", std::string("other")));
    EXPECT_FALSE(HttpRequest::savedCredentialsForHost("example.org", 443, "https", std::string("realm")));

    // A session credential lives in memory only.
    net::UrlCredential session{"bob", "pw", net::CredentialPersistence::ForSession};
    HttpRequest::saveCredentials(session, "proxy.local", 3128, std::nullopt);
    EXPECT_EQ(HttpRequest::savedCredentialsForProxy("proxy.local", 3128, "http", std::nullopt)->user, "bob");
    auto text = foundation::readFile(path);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("bob"), std::string::npos);
    storage.resetMemory();
    EXPECT_FALSE(HttpRequest::savedCredentialsForProxy("proxy.local", 3128, "http", std::nullopt));

    HttpRequest::removeCredentialsForHost("example.org", 8443, "https", std::string("realm"));
    EXPECT_FALSE(HttpRequest::savedCredentialsForHost("example.org", 8443, "https", std::string("realm")));
}

// The program runs with a session bus address that leads nowhere
// (CMakeLists.txt): no Secret Service answers, so the file keeps permanent
// credentials as it always did, and the debug log says so once.
TEST(CredentialStore, WithNoSecretServiceTheFileKeepsThemAndTheLogSaysSoOnce) {
    std::vector<std::string> lines;
    std::mutex linesMutex;
    foundation::setLogSink([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.push_back(line);
    });
    net::CredentialStorage storage;
    net::ProtectionSpace server{"files.example", 443, "https", "r", false, ""};
    net::ProtectionSpace proxy{"gate.example", 8080, "", "", true, "http"};
    ASSERT_EQ(storage.setDefaultCredential({"ann", "ann-pw", net::CredentialPersistence::Permanent}, server), nullptr);
    ASSERT_EQ(storage.setDefaultCredential({"ben", "ben-pw", net::CredentialPersistence::Permanent}, proxy), nullptr);
    auto text = foundation::readFile(net::CredentialStorage::storeFilePath());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("ann-pw"), std::string::npos);
    EXPECT_NE(text->find("ben-pw"), std::string::npos);
    storage.resetMemory();
    EXPECT_EQ(storage.defaultCredentialForProtectionSpace(proxy)->password, "ben-pw");
    EXPECT_EQ(storage.removeCredential({"ann", "", net::CredentialPersistence::Permanent}, server), nullptr);
    EXPECT_EQ(storage.defaultCredentialForProtectionSpace(server), std::nullopt);

    std::lock_guard<std::mutex> lock(linesMutex);
    auto told = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("permanent credentials are kept in " + net::CredentialStorage::storeFilePath()) !=
               std::string::npos;
    });
    EXPECT_EQ(told, 1) << ::testing::PrintToString(lines);
}

namespace {

// "/k" answers "in" to kim's password, else a Basic challenge of realm "k".
void serveKimsRealm(LoopbackHttpServer& server) {
    const std::string expected = "Basic " + foundation::base64Encode("kim:pw");
    server.on("/k", [expected](const testnet::ServerRequest& q) {
        const std::string* a = q.headers.get("Authorization");
        if (a && *a == expected) return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "in"))};
        return std::vector<testnet::Action>{
            testnet::send(testnet::response(401, {{"WWW-Authenticate", "Basic realm=\"k\""}}, ""))};
    });
}

}  // namespace

TEST(CredentialStore, KeychainPersistenceSavesAcceptedCredentialsAndFindsThemLater) {
    LoopbackHttpServer server;
    serveKimsRealm(server);
    auto first = HttpRequest::requestWithURL(server.url("/k"));
    first->setUsername("kim");
    first->setPassword("pw");
    first->setUseKeychainPersistence(true);
    first->startSynchronous();
    EXPECT_EQ(first->responseString(), "in");
    auto saved = HttpRequest::savedCredentialsForHost("127.0.0.1", server.port(), "http", std::string("k"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->user, "kim");

    HttpRequest::clearSession();
    auto later = HttpRequest::requestWithURL(server.url("/k"));
    later->setUseKeychainPersistence(true);
    later->startSynchronous();
    EXPECT_EQ(later->responseString(), "in");

    HttpRequest::clearSession();
    auto without = HttpRequest::requestWithURL(server.url("/k"));
    without->startSynchronous();
    ASSERT_NE(without->error(), nullptr);
    EXPECT_EQ(without->error()->code, kAuthenticationErrorType);
}

// Another process holds the credential folder's lock: a request finds the
// saved credentials in the file as it stands, and saves nothing back (they
// are the store's already), so it waits for that process neither for its
// look-up nor for a save after it.
TEST(CredentialStore, AKeychainRequestWaitsForNoOtherProcessHoldingTheStore) {
    LoopbackHttpServer server;
    serveKimsRealm(server);
    ASSERT_EQ(HttpRequest::saveCredentials(net::UrlCredential{"kim", "pw", net::CredentialPersistence::Permanent},
                                           "127.0.0.1", server.port(), "http", std::string("k")),
              nullptr);
    HttpRequest::clearSession();
    const std::string file = net::CredentialStorage::storeFilePath();
    const int holder = ::open(file.substr(0, file.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    std::mutex linesMutex;
    std::vector<std::string> busy;
    foundation::setLogSink([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(linesMutex);
        if (line.find("busy") != std::string::npos) busy.push_back(line);
    });
    auto request = HttpRequest::requestWithURL(server.url("/k"));
    request->setUseKeychainPersistence(true);
    request->setTimeOutSeconds(3);
    request->startSynchronous();
    foundation::setLogSink(nullptr);
    ::close(holder);
    EXPECT_EQ(request->error(), nullptr);
    EXPECT_EQ(request->responseString(), "in");
    EXPECT_EQ(busy, std::vector<std::string>{}) << "the request waited for the store the other process held";
}

namespace {

using namespace credentialfiles;

// A store over a credential file it cannot read (or, `fileReadable`, cannot
// write), with no Secret Service: two saves are kept in memory for the run
// and say so, are found (the file's own credentials too when it can be
// read), and one warning tells why, `saying` so. Runs in a child: 0 when all
// holds, else which check failed.
int saveBesideAFileNotWrittenOver(bool fileReadable = false, const std::string& saying = "cannot be read") {
    Warnings warnings;
    net::CredentialStorage storage;
    const net::UrlCredential third{"cy", "cy-pw", net::CredentialPersistence::Permanent};
    const net::UrlCredential second{"dee", "dee-pw", net::CredentialPersistence::Permanent};
    for (const auto& [credential, space] : {std::pair{third, kThirdHost}, std::pair{second, kSecondHost}}) {
        auto error = storage.setDefaultCredential(credential, space);
        if (!error || !error->is(net::kCredentialStorageErrorDomain, net::kCredentialNotKeptOnDiskError)) return 10;
    }
    if (storage.defaultCredentialForProtectionSpace(kThirdHost) != third) return 11;
    if (storage.defaultCredentialForProtectionSpace(kSecondHost) != second) return 12;
    auto first = storage.defaultCredentialForProtectionSpace(kFirstHost);
    if (fileReadable != (first && first->password == "ann-pw")) return 13;
    if (warnings.saying(saying) != 1) return 14;
    return 0;
}

}  // namespace

// What is at the credential path but cannot be read (a folder, a pipe that
// no writer will ever open, the user's file with mode 000, root's file with
// mode 0600 in the user's folder, a file past the size the store reads, be
// it sparse or real) is
// never written over nor waited on. As
// root reads any file, the store runs in a child that drops to an
// unprivileged user, who owns the credential folder.
TEST(CredentialStore, AFileThatCannotBeReadIsNeitherWrittenOverNorWaitedOn) {
    const std::string path = net::CredentialStorage::storeFilePath();
    const struct {
        const char* what;
        std::function<bool()> make;
        bool rootOwned;
    } cases[] = {
        {"a folder", [&] { return foundation::createDirectories(path); }, false},
        {"a pipe", [&] { return ::mkfifo(path.c_str(), 0600) == 0; }, false},
        {"the user's file with mode 000",
         [&] { return foundation::writeFileAtomically(path, credentialText(), 0600) && ::chmod(path.c_str(), 0) == 0; },
         false},
        {"root's file with mode 0600", [&] { return foundation::writeFileAtomically(path, credentialText(), 0600); },
         true},
        // Sparse: its size in zeros after the good lines, on no disk.
        {"a file larger than the store reads",
         [&] {
             return foundation::writeFileAtomically(path, credentialText(), 0600) &&
                    ::truncate(path.c_str(), off_t(net::kMaxCredentialFileBytes) + 1) == 0;
         },
         false},
        // Real bytes this time, every one of them a line of its own.
        {"good lines and 16 MiB of newlines",
         [&] { return foundation::writeFileAtomically(path, credentialText() + std::string(16 << 20, '\n'), 0600); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.rootOwned && ::geteuid() != 0) continue;  // only root can make it
        foundation::removeItem(credentialFolder());
        ASSERT_TRUE(foundation::createDirectories(credentialFolder()));
        ASSERT_TRUE(c.make());
        ASSERT_TRUE(testsupport::openFoldersDownTo(credentialFolder()));
        const uid_t user = testsupport::unprivilegedUid();
        const gid_t group = testsupport::unprivilegedGid();
        ASSERT_EQ(::chown(credentialFolder().c_str(), user, group), 0);
        if (!c.rootOwned) ASSERT_EQ(::lchown(path.c_str(), user, group), 0);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        const int status = testsupport::runAsUnprivilegedUser([] {
            if (::access(credentialFolder().c_str(), W_OK) != 0) return 3;
            return saveBesideAFileNotWrittenOver();
        });
        EXPECT_EQ(status, 0) << "-1: the child hung until its alarm, or crashed, 2: no unprivileged user, 3: the "
                                "folder is not writable, 10 and more: the check of saveBesideAFileNotWrittenOver that "
                                "failed";
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "something else is at the path now";
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        if (S_ISREG(before.st_mode)) {
            ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
            auto text = foundation::readFile(path);
            ASSERT_TRUE(text) << "the file is gone";
            EXPECT_EQ(text->size(), size_t(before.st_size));
            EXPECT_EQ(text->substr(0, credentialText().size()), credentialText()) << "the file was written over";
        }
        EXPECT_FALSE(foundation::fileExists(path + ".damaged"));
    }
}

// A file with lines the store cannot read (as it writes none such) is set
// aside whole, with a warning, before anything is written; its good lines go
// on in a clean file and are found with what is saved next.
TEST(CredentialStore, ADamagedFileIsSetAsideWholeAndItsGoodLinesKept) {
    const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"ten fields", "bad.example\t443\thttps\tr\t0\t\tcal\tcal-pw\t1\textra"},
        {"eight fields", "bad.example\t443\thttps\tr\t0\tcal\tcal-pw\t1"},
        {"an escape that is none", "bad.example\t443\thttps\tr\t0\t\tc%ZZl\tcal-pw\t1"},
        {"a port that is no number", "bad.example\t44x\thttps\tr\t0\t\tcal\tcal-pw\t1"},
        {"a flag that is neither 0 nor 1", "bad.example\t443\thttps\tr\t2\t\tcal\tcal-pw\t1"},
        {"a NUL byte escaped", "bad.example\t443\thttps\tr\t0\t\tc%00l\tcal-pw\t1"},
        {"a NUL byte as it is", std::string("bad.example\t443\thttps\tr\t0\t\tc\0l\tcal-pw\t1", 39)},
        {"bytes that are not UTF-8", "bad.example\t443\thttps\tr\t0\t\tc\xff\xfel\tcal-pw\t1"},
        {"an escape cut short at the end", "bad.example\t443\thttps\tr\t0\t\tcal\tcal-pw\t1%3"},
        {"a user longer than is kept",
         "bad.example\t443\thttps\tr\t0\t\t" + std::string(net::kMaxCredentialFieldBytes + 1, 'c') + "\tcal-pw\t1"},
    };
    const std::string path = net::CredentialStorage::storeFilePath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        foundation::removeItem(credentialFolder());
        ASSERT_TRUE(foundation::createDirectories(credentialFolder()));
        const std::string damaged = credentialText(c.line + "\n");
        ASSERT_TRUE(foundation::writeFileAtomically(path, damaged, 0600));
        Warnings warnings;
        net::CredentialStorage storage;
        EXPECT_EQ(storage.setDefaultCredential({"cy", "cy-pw", net::CredentialPersistence::Permanent}, kThirdHost),
                  nullptr);
        EXPECT_EQ(foundation::readFile(path + ".damaged"), damaged);
        EXPECT_EQ(warnings.saying("set aside whole as " + path + ".damaged"), 1)
            << ::testing::PrintToString(warnings.lines);
        storage.resetMemory();
        auto password = [&](const net::ProtectionSpace& space) {
            auto found = storage.defaultCredentialForProtectionSpace(space);
            return found ? found->password : "(none)";
        };
        EXPECT_EQ(password(kFirstHost), "ann-pw");
        EXPECT_EQ(password(kSecondHost), "ben-pw");
        EXPECT_EQ(password(kThirdHost), "cy-pw");
        auto clean = foundation::readFile(path);
        ASSERT_TRUE(clean);
        EXPECT_EQ(clean->find("bad.example"), std::string::npos);
        // A second damaged file does not replace the first one set aside.
        ASSERT_TRUE(foundation::writeFileAtomically(path, damaged, 0600));
        EXPECT_EQ(storage.defaultCredentialForProtectionSpace(kThirdHost), std::nullopt);
        EXPECT_EQ(foundation::readFile(path + ".damaged-2"), damaged);
        EXPECT_EQ(foundation::readFile(path + ".damaged"), damaged);
    }
}

// A line put in the file by hand reads as the store reads its own: escapes
// anywhere (a number or a flag included) and UTF-8 text as it is.
TEST(CredentialStore, ALineWrittenByHandIsReadAsTheStoreReadsItsOwn) {
    foundation::removeItem(credentialFolder());
    ASSERT_TRUE(foundation::createDirectories(credentialFolder()));
    const std::string path = net::CredentialStorage::storeFilePath();
    ASSERT_TRUE(foundation::writeFileAtomically(
        path, credentialText("three.example\t%34%343\thttps\tr\t%30\t\tzo\xc3\xab\tz+p%25w\t%31\n"), 0600));
    net::CredentialStorage storage;
    const auto found = storage.defaultCredentialForProtectionSpace(kThirdHost);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->user, "zo\xc3\xab");
    EXPECT_EQ(found->password, "z+p%w");
    EXPECT_FALSE(foundation::fileExists(path + ".damaged"));
}

// A damaged file in a folder the user cannot write is not set aside: it is
// left as it is, its good lines are still found, what is saved is kept for
// the run, and the warning says so (not that nothing of it is found). Runs
// as an unprivileged user, as root writes in any folder.
TEST(CredentialStore, ADamagedFileThatCannotBeSetAsideIsLeftAndItsGoodLinesFound) {
    const std::string path = net::CredentialStorage::storeFilePath();
    const std::string damaged = credentialText("bad.example\t443\thttps\tr\t0\t\tc%ZZl\tcal-pw\t1\n");
    foundation::removeItem(credentialFolder());
    ASSERT_TRUE(foundation::createDirectories(credentialFolder()));
    ASSERT_TRUE(foundation::writeFileAtomically(path, damaged, 0600));
    ASSERT_EQ(::chmod(credentialFolder().c_str(), 0755), 0);
    ASSERT_TRUE(testsupport::openFoldersDownTo(credentialFolder()));
    ASSERT_EQ(::chown(path.c_str(), testsupport::unprivilegedUid(), testsupport::unprivilegedGid()), 0);
    const int status = testsupport::runAsUnprivilegedUser([] {
        if (::access(credentialFolder().c_str(), W_OK) == 0) return 3;
        Warnings warnings;
        net::CredentialStorage storage;
        const net::UrlCredential third{"cy", "cy-pw", net::CredentialPersistence::Permanent};
        auto error = storage.setDefaultCredential(third, kThirdHost);
        if (!error || !error->is(net::kCredentialStorageErrorDomain, net::kCredentialNotKeptOnDiskError)) return 10;
        auto first = storage.defaultCredentialForProtectionSpace(kFirstHost);
        if (!first || first->password != "ann-pw") return 11;
        if (storage.defaultCredentialForProtectionSpace(kThirdHost) != third) return 12;
        if (warnings.saying("could not be set aside") != 1) return 13;
        if (warnings.saying("its readable credentials are found") != 1) return 14;
        return 0;
    });
    EXPECT_EQ(status, 0) << "-1: the child hung or crashed, 2: no unprivileged user, 3: the folder is writable, 10 "
                            "and more: the check that failed";
    EXPECT_EQ(foundation::readFile(path), damaged);
    EXPECT_FALSE(foundation::fileExists(path + ".damaged"));
}

// A request whose challenge sends it to the credential store, with a pipe at
// the store's path: the look-up and the save do not wait on the pipe, and
// the requests end (well within their time-out). The request without
// credentials ends before the other saves its own: the store keeps what it
// could not write for the run, and would answer the look-up with it.
TEST(CredentialStore, APipeAtTheCredentialPathHoldsNoRequest) {
    LoopbackHttpServer server;
    serveKimsRealm(server);
    const std::string path = net::CredentialStorage::storeFilePath();
    ASSERT_TRUE(foundation::createDirectories(credentialFolder()));
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    Warnings warnings;
    std::vector<HttpRequestRef> requests;
    for (bool withCredentials : {false, true}) {
        SCOPED_TRACE(withCredentials ? "the save" : "the look-up");
        auto r = HttpRequest::requestWithURL(server.url("/k"));
        if (withCredentials) r->setUsername("kim"), r->setPassword("pw");
        r->setUseSessionPersistence(false);  // each finds only what the store gives
        r->setUseKeychainPersistence(true);
        r->setTimeOutSeconds(30);
        r->startAsynchronous();
        requests.push_back(r);
        bool ended = clienttest::runMainUntil([&] { return r->isFinished(); }, testsupport::patience(60));
        // Lets readers that wait on the pipe go, so that a failing case ends.
        for (int i = 0; !ended && i < 20; ++i) {
            int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            clienttest::runMainUntil([&] { return r->isFinished(); }, 1);
        }
        ASSERT_TRUE(ended) << "a request waited on the pipe";
    }
    ASSERT_NE(requests[0]->error(), nullptr);
    EXPECT_EQ(requests[0]->error()->code, kAuthenticationErrorType);
    ASSERT_EQ(requests[1]->error(), nullptr) << requests[1]->error()->message;
    EXPECT_EQ(requests[1]->responseString(), "in");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
}

// A symbolic link at the credential path, leading nowhere, to a readable
// file or to a file that never ends, is never replaced nor written through:
// what is saved is kept for the run and says so, with one warning; the
// credentials of a readable file it leads to are found.
TEST(CredentialStore, ASymbolicLinkAtTheCredentialPathIsNeverReplaced) {
    const std::string path = net::CredentialStorage::storeFilePath();
    const std::string file = testsupport::tempDir("link-target") + "/credentials";
    const struct {
        const char* what;
        std::string target;
        bool readable;
    } cases[] = {
        {"a link to nothing", file, false},
        {"a link to a readable file", file, true},
        {"a link to a file larger than the store reads", "/proc/self/pagemap", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        foundation::removeItem(credentialFolder());
        foundation::removeItem(file);
        ASSERT_TRUE(foundation::createDirectories(credentialFolder()));
        if (c.readable) ASSERT_TRUE(foundation::writeFileAtomically(file, credentialText(), 0600));
        ASSERT_EQ(::symlink(c.target.c_str(), path.c_str()), 0);
        Warnings warnings;
        net::CredentialStorage storage;
        const net::UrlCredential third{"cy", "cy-pw", net::CredentialPersistence::Permanent};
        for (int i = 0; i < 2; ++i) {
            auto error = storage.setDefaultCredential(third, kThirdHost);
            ASSERT_NE(error, nullptr);
            EXPECT_TRUE(error->is(net::kCredentialStorageErrorDomain, net::kCredentialNotKeptOnDiskError))
                << error->message;
        }
        EXPECT_EQ(storage.defaultCredentialForProtectionSpace(kThirdHost), third);
        auto first = storage.defaultCredentialForProtectionSpace(kFirstHost);
        EXPECT_EQ(first ? first->password : "(none)", c.readable ? "ann-pw" : "(none)");
        EXPECT_EQ(warnings.saying("is a symbolic link"), 1) << ::testing::PrintToString(warnings.lines);
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
        if (c.target == file)
            EXPECT_EQ(foundation::readFile(file), c.readable ? std::optional(credentialText()) : std::nullopt)
                << "written through the link";
    }
}

// A readable file in a folder that cannot be written: what is saved while
// no keyring answers is kept for the run and says so (not lost), with one
// warning for all saves; the file stays as it was. Runs as an unprivileged
// user, as root writes in any folder.
TEST(CredentialStore, AFileInAFolderThatCannotBeWrittenKeepsSavesForTheRun) {
    const std::string path = net::CredentialStorage::storeFilePath();
    foundation::removeItem(credentialFolder());
    ASSERT_TRUE(foundation::createDirectories(credentialFolder()));
    ASSERT_TRUE(foundation::writeFileAtomically(path, credentialText(), 0600));
    ASSERT_EQ(::chmod(credentialFolder().c_str(), 0755), 0);
    ASSERT_TRUE(testsupport::openFoldersDownTo(credentialFolder()));
    ASSERT_EQ(::chown(path.c_str(), testsupport::unprivilegedUid(), testsupport::unprivilegedGid()), 0);
    const int status = testsupport::runAsUnprivilegedUser([] {
        if (::access(credentialFolder().c_str(), W_OK) == 0) return 3;
        return saveBesideAFileNotWrittenOver(true, "cannot be written");
    });
    EXPECT_EQ(status, 0) << "-1: the child hung or crashed, 2: no unprivileged user, 3: the folder is writable, 10 "
                            "and more: the check that failed";
    EXPECT_EQ(foundation::readFile(path), credentialText());
}

// A file is read when it changed, not at every look-up: twenty look-ups of
// an unchanged file read it once (inotify counts the reads), and a file
// written anew is read again.
TEST(CredentialStore, AnUnchangedFileIsNotReadAgain) {
    const std::string path = net::CredentialStorage::storeFilePath();
    ASSERT_TRUE(foundation::createDirectories(credentialFolder()));
    ASSERT_TRUE(foundation::writeFileAtomically(path, credentialText(), 0600));
    net::CredentialStorage storage;
    auto readsDuring = [&](const std::function<void()>& body) {
        int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(watcher, 0);
        // Opens are watched too: events that follow each other alike are told as one.
        EXPECT_GE(::inotify_add_watch(watcher, path.c_str(), IN_ACCESS | IN_OPEN), 0);
        body();
        int reads = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(watcher, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;
                 p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                reads += (reinterpret_cast<inotify_event*>(p)->mask & IN_ACCESS) != 0;
        ::close(watcher);
        return reads;
    };
    int reads = readsDuring([&] {
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(storage.defaultCredentialForProtectionSpace(kFirstHost)->password, "ann-pw");
    });
    EXPECT_EQ(reads, 1);
    ASSERT_TRUE(foundation::writeFileAtomically(path, "one.example\t443\thttps\tr\t0\t\tann\tann-new-pw\t1\n", 0600));
    reads = readsDuring([&] {
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(storage.defaultCredentialForProtectionSpace(kFirstHost)->password, "ann-new-pw");
    });
    EXPECT_EQ(reads, 1);
}

// Setting a damaged file aside leaves a file at the path at every moment
// (another thread, looking all the while, never finds none), and sets aside
// only the file that was read: while another writer keeps putting damaged
// and good files in place, no good file is ever set aside.
TEST(CredentialStore, SettingADamagedFileAsideLeavesAFileAtThePathAndTakesOnlyTheOneRead) {
    const std::string path = net::CredentialStorage::storeFilePath();
    const std::string bad = "bad.example\t443\thttps\tr\t0\t\tcal\tcal-pw\t1\textra\n";
    const std::string damaged = credentialText(bad);
    ASSERT_TRUE(foundation::createDirectories(credentialFolder()));
    const net::UrlCredential third{"cy", "cy-pw", net::CredentialPersistence::Permanent};
    auto setAsides = [&] {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(credentialFolder()))
            if (entry.path().filename().string().rfind("credentials.damaged", 0) == 0)
                out.push_back(entry.path().string());
        return out;
    };
    {
        SCOPED_TRACE("a file at the path at every moment");
        ASSERT_TRUE(foundation::writeFileAtomically(path, damaged, 0600));
        std::atomic<bool> stop{false};
        std::atomic<long> looks{0}, missing{0};
        std::thread looker([&] {
            while (!stop) {
                ++looks;
                if (::access(path.c_str(), F_OK) != 0) ++missing;
            }
        });
        Warnings warnings;
        net::CredentialStorage storage;
        for (int i = 0; i < 60; ++i) {
            ASSERT_TRUE(foundation::writeFileAtomically(path, damaged, 0600));
            EXPECT_EQ(storage.setDefaultCredential(third, kThirdHost), nullptr);
        }
        stop = true;
        looker.join();
        EXPECT_GT(looks.load(), 0);
        EXPECT_EQ(missing.load(), 0);
        EXPECT_EQ(setAsides().size(), 60u);
    }
    foundation::removeItem(credentialFolder());
    ASSERT_TRUE(foundation::createDirectories(credentialFolder()));
    {
        SCOPED_TRACE("another writer puts a good file in place while a damaged one is being read");
        // Each round starts with a damaged file; the writer puts its good one
        // in place once, after a spin of random length: before the read, while
        // the store sets the damaged file aside, or after. Every tenth round
        // it waits for the store's read to end, so that however the threads
        // are scheduled some damaged files are set aside.
        std::atomic<int> round{0}, written{0}, read{0};
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            std::minstd_rand spins(::getpid());
            while (!stop) {
                const int r = round.load();
                if (r == written.load()) {
                    std::this_thread::yield();
                    continue;
                }
                if (r % 10 == 0) {
                    while (read.load() != r && !stop) std::this_thread::yield();
                } else {
                    for (volatile unsigned n = spins() % 20000; n > 0; n = n - 1) {}
                }
                foundation::writeFileAtomically(path, credentialText(), 0600, foundation::Durability::Unsynced);
                written = r;
            }
        });
        Warnings warnings;
        net::CredentialStorage storage;
        for (int i = 1; i <= 200; ++i) {
            ASSERT_TRUE(foundation::writeFileAtomically(path, damaged, 0600, foundation::Durability::Unsynced));
            round = i;
            storage.setDefaultCredential(third, kThirdHost);
            read = i;
            while (written.load() != i) std::this_thread::yield();
        }
        stop = true;
        writer.join();
        auto asides = setAsides();
        EXPECT_FALSE(asides.empty());
        for (const auto& aside : asides) EXPECT_EQ(foundation::readFile(aside), damaged) << aside;
    }
}
