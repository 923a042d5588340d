// Permanent credentials against a real Secret Service (a keyring daemon on a
// private session bus, tests/support/keyring/with-keyring.sh): saved, found
// and removed there for servers and proxies, an NTLM proxy answered from it,
// the credential file moved into it, and a locked or hanging keyring. What
// is in the keyring is read with libsecret directly, not through the store;
// no password may be in any file of the data folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "lib/http/HttpRequest.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Paths.h"
#include "tests/support/TestSupport.h"
#include "tests/support/http/ClientTestSupport.h"
#include "tests/support/net/LoopbackHttpServer.h"
#include "tests/support/net/NtlmServer.h"

using http::HttpRequest;
using net::CredentialPersistence;
using net::UrlCredential;

namespace {

// Written out again on purpose rather than taken from the store: items saved
// under one schema are not found under another, so this pins what users'
// keyrings already hold.
const SecretSchema& keyringSchema() {
    static const SecretSchema schema = {"org.quenta.Credential",
                                        SECRET_SCHEMA_NONE,
                                        {{"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
                                         {"protocol", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"realm", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"proxy", SECRET_SCHEMA_ATTRIBUTE_BOOLEAN},
                                         {"proxy-type", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"default", SECRET_SCHEMA_ATTRIBUTE_BOOLEAN},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return schema;
}

struct Stored {
    std::string user, password, realm, protocol, proxyType;
    bool isDefault = false;
    bool operator==(const Stored&) const = default;
};

// The items of the host and port in the keyring, as libsecret reads them.
std::vector<Stored> keyringItems(const std::string& host, int port) {
    GHashTable* attrs = secret_attributes_build(&keyringSchema(), "host", host.c_str(), "port", port, nullptr);
    GError* error = nullptr;
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS);
    GList* items = secret_service_search_sync(nullptr, &keyringSchema(), attrs, flags, nullptr, &error);
    g_hash_table_unref(attrs);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    if (error) g_error_free(error);
    std::vector<Stored> out;
    for (GList* at = items; at; at = at->next) {
        auto* item = SECRET_ITEM(at->data);
        GHashTable* a = secret_item_get_attributes(item);
        auto get = [&](const char* name) {
            auto* v = static_cast<const char*>(g_hash_table_lookup(a, name));
            return std::string(v ? v : "");
        };
        Stored s{get("user"), "", get("realm"), get("protocol"), get("proxy-type"), get("default") == "true"};
        if (SecretValue* value = secret_item_get_secret(item)) {
            s.password = secret_value_get_text(value);
            secret_value_unref(value);
        }
        g_hash_table_unref(a);
        out.push_back(s);
    }
    g_list_free_full(items, g_object_unref);
    std::sort(out.begin(), out.end(), [](const Stored& a, const Stored& b) { return a.user < b.user; });
    return out;
}

// The files under the data folder that hold the text.
std::vector<std::string> dataFilesHolding(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(foundation::homeDir())) {
        if (!entry.is_regular_file()) continue;
        auto contents = foundation::readFile(entry.path().string());
        if (contents && contents->find(text) != std::string::npos) out.push_back(entry.path().string());
    }
    return out;
}

// A credential file as the store writes it when no Secret Service answers:
// host, port, protocol, realm, proxy, proxy type, user, password, default.
void writeCredentialFile(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    const std::string path = net::CredentialStorage::storeFilePath();
    ASSERT_TRUE(foundation::createDirectories(std::filesystem::path(path).parent_path().string()));
    ASSERT_TRUE(foundation::writeFileAtomically(path, text, 0600));
}

void lockKeyring() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr) << error->message;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr);
    GList* objects = g_list_append(nullptr, collection);
    GList* locked = nullptr;
    secret_service_lock_sync(service, objects, nullptr, &locked, &error);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(g_list_length(locked), 1u);
    g_list_free_full(locked, g_object_unref);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
}

// Unlocks the login keyring again with the wrapper's password, through the
// keyring daemon's own interface for that (the Secret Service's Unlock would
// prompt): a plain session of this connection carries the password.
void unlockKeyring() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr) << error->message;
    GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
    GVariant* opened = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                   "org.freedesktop.Secret.Service", "OpenSession",
                                                   g_variant_new("(sv)", "plain", g_variant_new_string("")),
                                                   G_VARIANT_TYPE("(vo)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    ASSERT_NE(opened, nullptr) << error->message;
    GVariant* output = nullptr;
    const char* session = nullptr;
    g_variant_get(opened, "(v&o)", &output, &session);
    const std::string password = std::getenv("QUENTA_TEST_KEYRING_PASSWORD");
    GVariant* secret = g_variant_new(
        "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
    GVariant* done = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
        g_variant_new("(o@(oayays))", "/org/freedesktop/secrets/collection/login", secret), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    EXPECT_NE(done, nullptr) << error->message;
    if (done) g_variant_unref(done);
    g_variant_unref(output);
    g_variant_unref(opened);
    g_object_unref(service);
}

// The keyring daemon stopped for the scope: it neither answers nor fails.
class KeyringDaemonStopped {
public:
    KeyringDaemonStopped() : pid_(std::atoi(std::getenv("QUENTA_TEST_KEYRING_PID"))) {
        EXPECT_GT(pid_, 0);
        EXPECT_EQ(::kill(pid_, SIGSTOP), 0);
    }
    ~KeyringDaemonStopped() { ::kill(pid_, SIGCONT); }

private:
    pid_t pid_;
};

// A folder with the immutable flag for the scope (on a disk's file system):
// nothing in it can be made, renamed or removed, by root neither.
class ImmutableFolder {
public:
    explicit ImmutableFolder(const std::string& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        set_ = flip(true);
    }
    ~ImmutableFolder() {
        if (set_) flip(false);
        if (fd_ >= 0) ::close(fd_);
    }
    bool set() const { return set_; }

private:
    bool flip(bool on) {
        int flags = 0;
        if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return false;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        return ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    }
    int fd_;
    bool set_ = false;
};

const UrlCredential kAlice{"alice", "alice-pw-31", CredentialPersistence::Permanent};
const UrlCredential kBob{"bob", "bob-pw-47", CredentialPersistence::Permanent};

}  // namespace

TEST(Keyring, ServerAndProxyCredentialsAreSavedFoundAndRemovedInTheKeyring) {
    struct Row {
        const char* name;
        std::string host;
        int port;
        std::function<foundation::ErrorRef(const UrlCredential&)> save;
        std::function<std::optional<UrlCredential>()> find;
        std::function<foundation::ErrorRef()> remove;
        Stored shape;  // realm, protocol and proxy type as kept
    };
    const Row rows[] = {
        {"server",
         "site.example",
         8443,
         [](const UrlCredential& c) { return HttpRequest::saveCredentials(c, "site.example", 8443, "https", "vault"); },
         [] { return HttpRequest::savedCredentialsForHost("site.example", 8443, "https", std::string("vault")); },
         [] { return HttpRequest::removeCredentialsForHost("site.example", 8443, "https", std::string("vault")); },
         {"", "", "vault", "https", "", false}},
        {"proxy",
         "proxy.example",
         3128,
         [](const UrlCredential& c) { return HttpRequest::saveCredentials(c, "proxy.example", 3128, std::nullopt); },
         [] { return HttpRequest::savedCredentialsForProxy("proxy.example", 3128, "http", std::nullopt); },
         [] { return HttpRequest::removeCredentialsForProxy("proxy.example", 3128, std::nullopt); },
         {"", "", "", "", "http", false}},
    };
    auto& storage = net::CredentialStorage::shared();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto expect = [&](const UrlCredential& c, bool isDefault) {
            Stored s = row.shape;
            s.user = c.user;
            s.password = c.password;
            s.isDefault = isDefault;
            return s;
        };
        ASSERT_EQ(row.save(kAlice), nullptr);
        EXPECT_EQ(keyringItems(row.host, row.port), (std::vector<Stored>{expect(kAlice, true)}));
        storage.resetMemory();
        EXPECT_EQ(row.find(), kAlice);

        // A second user becomes the default; the first stays, no longer the default.
        ASSERT_EQ(row.save(kBob), nullptr);
        EXPECT_EQ(keyringItems(row.host, row.port), (std::vector<Stored>{expect(kAlice, false), expect(kBob, true)}));
        storage.resetMemory();
        EXPECT_EQ(row.find(), kBob);
        net::ProtectionSpace space{
            row.host, row.port, row.shape.protocol, row.shape.realm, !row.shape.proxyType.empty(), row.shape.proxyType};
        auto listed = storage.credentialsForProtectionSpace(space);
        EXPECT_EQ(listed.size(), 2u);

        // A new password for a user replaces the old one.
        UrlCredential newAlice{"alice", "alice-new-59", CredentialPersistence::Permanent};
        ASSERT_EQ(row.save(newAlice), nullptr);
        EXPECT_EQ(keyringItems(row.host, row.port), (std::vector<Stored>{expect(newAlice, true), expect(kBob, false)}));

        // Removing takes the default away; the other user stays.
        ASSERT_EQ(row.remove(), nullptr);
        EXPECT_EQ(keyringItems(row.host, row.port), (std::vector<Stored>{expect(kBob, false)}));
        EXPECT_EQ(row.find(), std::nullopt);
        EXPECT_EQ(storage.credentialsForProtectionSpace(space), (std::vector<UrlCredential>{kBob}));
    }
    EXPECT_FALSE(foundation::fileExists(net::CredentialStorage::storeFilePath()));
    for (const char* password : {"alice-pw-31", "bob-pw-47", "alice-new-59"})
        EXPECT_EQ(dataFilesHolding(password), std::vector<std::string>{}) << password;
}

TEST(Keyring, AnNtlmProxyChallengeIsAnsweredFromTheKeyring) {
    testnet::LoopbackHttpServer server;
    testnet::NtlmGate gate(server, "/via", testnet::NtlmAccount{"alice", "CORP", "ntlm-pw-83"}, true, "through");
    UrlCredential saved{"CORP\\alice", "ntlm-pw-83", CredentialPersistence::Permanent};
    ASSERT_EQ(HttpRequest::saveCredentials(saved, "127.0.0.1", server.port(), std::nullopt), nullptr);
    net::CredentialStorage::shared().resetMemory();

    // The request has no credentials of its own and no keychain persistence:
    // a proxy's are looked up in the keyring all the same.
    auto r = HttpRequest::requestWithURL(server.url("/via"));
    r->setProxyHost("127.0.0.1");
    r->setProxyPort(server.port());
    r->startSynchronous();
    ASSERT_EQ(r->error(), nullptr) << r->error()->message;
    EXPECT_EQ(r->responseString(), "through");
    EXPECT_EQ(r->proxyAuthenticationScheme(), "NTLM");
    ASSERT_EQ(gate.seen().size(), 3u);
    EXPECT_EQ(gate.seen()[2].user, "alice");
    EXPECT_EQ(gate.seen()[2].domain, "CORP");
    EXPECT_TRUE(gate.seen()[2].accepted);
    EXPECT_EQ(dataFilesHolding("ntlm-pw-83"), std::vector<std::string>{});
}

TEST(Keyring, KeychainPersistenceKeepsAcceptedCredentialsInTheKeyring) {
    testnet::LoopbackHttpServer server;
    const std::string expected = "Basic " + foundation::base64Encode("kim:kim-pw-67");
    server.on("/k", [&](const testnet::ServerRequest& q) {
        const std::string* a = q.headers.get("Authorization");
        if (a && *a == expected) return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "in"))};
        return std::vector<testnet::Action>{
            testnet::send(testnet::response(401, {{"WWW-Authenticate", "Basic realm=\"k\""}}, ""))};
    });
    auto first = HttpRequest::requestWithURL(server.url("/k"));
    first->setUsername("kim");
    first->setPassword("kim-pw-67");
    first->setUseKeychainPersistence(true);
    first->startSynchronous();
    EXPECT_EQ(first->responseString(), "in");
    EXPECT_EQ(keyringItems("127.0.0.1", server.port()),
              (std::vector<Stored>{{"kim", "kim-pw-67", "k", "http", "", true}}));

    HttpRequest::clearSession();
    net::CredentialStorage::shared().resetMemory();
    auto later = HttpRequest::requestWithURL(server.url("/k"));
    later->setUseKeychainPersistence(true);
    later->startSynchronous();
    EXPECT_EQ(later->responseString(), "in");
    EXPECT_EQ(dataFilesHolding("kim-pw-67"), std::vector<std::string>{});
}

TEST(Keyring, CredentialsOfTheFileMoveIntoTheKeyringAndLeaveIt) {
    writeCredentialFile({"old.example\t443\thttps\tr\t0\t\tcarol\tcarol-pw-11\t1",
                         "old.example\t443\thttps\tr\t0\t\tdave\tdave-pw-13\t0",
                         "gate.example\t8080\t\t\t1\thttp\terin\terin-pw-17\t1"});
    // The first look-up finds the file's default, now from the keyring.
    auto found = HttpRequest::savedCredentialsForHost("old.example", 443, "https", std::string("r"));
    EXPECT_EQ(found, (UrlCredential{"carol", "carol-pw-11", CredentialPersistence::Permanent}));
    EXPECT_FALSE(foundation::fileExists(net::CredentialStorage::storeFilePath()));
    EXPECT_EQ(keyringItems("old.example", 443), (std::vector<Stored>{{"carol", "carol-pw-11", "r", "https", "", true},
                                                                     {"dave", "dave-pw-13", "r", "https", "", false}}));
    EXPECT_EQ(keyringItems("gate.example", 8080), (std::vector<Stored>{{"erin", "erin-pw-17", "", "", "http", true}}));
    EXPECT_EQ(HttpRequest::savedCredentialsForProxy("gate.example", 8080, "http", std::nullopt)->password,
              "erin-pw-17");
    for (const char* password : {"carol-pw-11", "dave-pw-13", "erin-pw-17"})
        EXPECT_EQ(dataFilesHolding(password), std::vector<std::string>{}) << password;
}

// A file longer than a look-up can move into the keyring in its wait: the
// look-up moves what fits, keeps its wait, and answers from what it moved
// and what is still in the file; the next look-up moves on.
TEST(Keyring, AFileTooLongToMoveAtOnceMovesOnOverLookUpsThatKeepTheirWait) {
    // The keyring reached and written once, so the moves below are what takes the time.
    ASSERT_EQ(HttpRequest::saveCredentials(kAlice, "warm.example", 443, "https", std::nullopt), nullptr);
    std::vector<std::string> lines;
    lines.push_back("first.example\t443\thttps\tr\t0\t\tfay\tfay-pw-41\t1");
    for (int i = 0; i < 20000; ++i)
        lines.push_back("fill" + std::to_string(i) + ".example\t443\thttps\tr\t0\t\tu\tfill-pw\t1");
    lines.push_back("last.example\t443\thttps\tr\t0\t\tgus\tgus-pw-43\t1");
    writeCredentialFile(lines);
    auto linesInFile = [] {
        auto text = foundation::readFile(net::CredentialStorage::storeFilePath());
        return text ? std::count(text->begin(), text->end(), '\n') : 0;
    };
    // Long enough for a few moves on a busy machine, far too short for all.
    const auto wait = std::chrono::milliseconds(long(testsupport::patience(4) * 1000));
    const auto started = std::chrono::steady_clock::now();
    auto first = HttpRequest::savedCredentialsForHost("first.example", 443, "https", std::string("r"), wait);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(first, (UrlCredential{"fay", "fay-pw-41", CredentialPersistence::Permanent}));
    EXPECT_EQ(keyringItems("first.example", 443), (std::vector<Stored>{{"fay", "fay-pw-41", "r", "https", "", true}}));
    // Far less than the many seconds that moving every line would take.
    EXPECT_LT(took, wait + std::chrono::duration<double>(testsupport::patience(5)));
    const long afterFirst = linesInFile();
    EXPECT_LT(afterFirst, long(lines.size()));
    EXPECT_GT(afterFirst, 0);

    auto last = HttpRequest::savedCredentialsForHost("last.example", 443, "https", std::string("r"), wait);
    EXPECT_EQ(last, (UrlCredential{"gus", "gus-pw-43", CredentialPersistence::Permanent}));
    EXPECT_LT(linesInFile(), afterFirst);
}

// A symbolic link at the file's path leads to credentials that are found,
// but that do not move into the keyring: moving would write over the link.
TEST(Keyring, CredentialsBehindASymbolicLinkAreFoundButNotMoved) {
    const std::string target = testsupport::tempDir("linked") + "/credentials";
    const std::string text = "linked.example\t443\thttps\tr\t0\t\tivy\tivy-pw-53\t1\n";
    ASSERT_TRUE(foundation::writeFileAtomically(target, text, 0600));
    const std::string path = net::CredentialStorage::storeFilePath();
    ASSERT_TRUE(foundation::createDirectories(std::filesystem::path(path).parent_path().string()));
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    auto found = HttpRequest::savedCredentialsForHost("linked.example", 443, "https", std::string("r"));
    EXPECT_EQ(found, (UrlCredential{"ivy", "ivy-pw-53", CredentialPersistence::Permanent}));
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(foundation::readFile(target), text);
    EXPECT_EQ(keyringItems("linked.example", 443), std::vector<Stored>{});
}

// A damaged file is set aside whole before its good credentials move into
// the keyring: the line that cannot be read is kept in the copy, not lost
// with the file.
TEST(Keyring, ADamagedFileIsSetAsideBeforeItsCredentialsMove) {
    const std::string bad = "bad.example\t443\thttps\tr\t0\t\tgil\tgil-pw-23\t1\textra";
    writeCredentialFile({"moved.example\t443\thttps\tr\t0\t\thal\thal-pw-29\t1", bad});
    const std::string path = net::CredentialStorage::storeFilePath();
    const auto original = foundation::readFile(path);
    auto found = HttpRequest::savedCredentialsForHost("moved.example", 443, "https", std::string("r"));
    EXPECT_EQ(found, (UrlCredential{"hal", "hal-pw-29", CredentialPersistence::Permanent}));
    EXPECT_EQ(keyringItems("moved.example", 443), (std::vector<Stored>{{"hal", "hal-pw-29", "r", "https", "", true}}));
    EXPECT_EQ(keyringItems("bad.example", 443), std::vector<Stored>{});
    EXPECT_FALSE(foundation::fileExists(path));
    EXPECT_EQ(foundation::readFile(path + ".damaged"), original);
    EXPECT_EQ(dataFilesHolding("gil-pw-23"), std::vector<std::string>{path + ".damaged"});
}

// A file in a folder that cannot be written: its credentials cannot leave
// it, so no look-up moves them into the keyring (again and again), a remove
// says that the file still holds the credential, and the keyring does not
// get it back at the look-ups that follow.
TEST(Keyring, CredentialsThatCannotLeaveTheFileAreNotMovedNorBroughtBackAfterARemove) {
    testsupport::HomeOnDisk home;
    writeCredentialFile({"stuck.example\t443\thttps\tr\t0\t\tkay\tkay-pw-59\t1"});
    const std::string path = net::CredentialStorage::storeFilePath();
    const auto original = foundation::readFile(path);
    ImmutableFolder immutable(std::filesystem::path(path).parent_path().string());
    ASSERT_TRUE(immutable.set()) << "the folder cannot be made immutable: " << std::strerror(errno);
    auto password = [] {
        auto found = HttpRequest::savedCredentialsForHost("stuck.example", 443, "https", std::string("r"));
        return found ? found->password : "(none)";
    };
    EXPECT_EQ(password(), "kay-pw-59");
    const net::ProtectionSpace space{"stuck.example", 443, "https", "r", false, ""};
    auto error =
        net::CredentialStorage::shared().removeCredential({"kay", "", CredentialPersistence::Permanent}, space);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->is(net::kCredentialStorageErrorDomain, net::kCredentialNotRemovedError)) << error->message;
    EXPECT_NE(error->message.find("cannot be written (Operation not permitted)"), std::string::npos) << error->message;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(password(), "kay-pw-59");
    EXPECT_EQ(keyringItems("stuck.example", 443), std::vector<Stored>{});
    EXPECT_EQ(foundation::readFile(path), original);
}

// The file keeps an older password of the user, and cannot lose it (it is a
// symbolic link, or its folder cannot be written): a save that the keyring
// takes is what the look-ups find (not the file's password), and saving
// again what was found, as a request does, leaves the new one in the keyring.
TEST(Keyring, ASaveIsWhatLookUpsFindThoughTheFileKeepsAnOlderPassword) {
    testsupport::HomeOnDisk home;
    const std::string path = net::CredentialStorage::storeFilePath();
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const auto line = [](const std::string& host) { return host + "\t443\thttps\tr\t0\t\tdan\tdan-old-61\t1"; };
    std::optional<ImmutableFolder> immutable;
    const struct {
        const char* what;
        std::string host;
        std::function<void(const std::string& host)> plant;
    } cases[] = {
        {"behind a symbolic link", "linked.example",
         [&](const std::string& host) {
             const std::string target = testsupport::tempDir("older") + "/credentials";
             ASSERT_TRUE(foundation::writeFileAtomically(target, line(host) + "\n", 0600));
             ASSERT_TRUE(foundation::createDirectories(folder));
             ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
         }},
        {"in a folder that cannot be written", "stuck.example",
         [&](const std::string& host) {
             ASSERT_NO_FATAL_FAILURE(writeCredentialFile({line(host)}));
             immutable.emplace(folder);
             ASSERT_TRUE(immutable->set()) << "the folder cannot be made immutable: " << std::strerror(errno);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(c.plant(c.host));
        const std::string before = foundation::readFile(path).value_or("");
        const net::ProtectionSpace space{c.host, 443, "https", "r", false, ""};
        net::CredentialStorage storage;
        const UrlCredential saved{"dan", "dan-new-67", CredentialPersistence::Permanent};
        auto error = storage.setDefaultCredential(saved, space);
        EXPECT_TRUE(!error || error->is(net::kCredentialStorageErrorDomain, net::kCredentialNotKeptOnDiskError))
            << error->message;
        auto found = storage.defaultCredentialForProtectionSpace(space);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->password, "dan-new-67");
        storage.setDefaultCredential(*found, space);
        EXPECT_EQ(storage.defaultCredentialForProtectionSpace(space), found);
        EXPECT_EQ(keyringItems(c.host, 443), (std::vector<Stored>{{"dan", "dan-new-67", "r", "https", "", true}}));
        EXPECT_EQ(foundation::readFile(path), before);
        immutable.reset();
        foundation::removeItem(folder);
    }
}

TEST(Keyring, ALockedKeyringSavesNothingAndTheFileStaysFound) {
    writeCredentialFile({"kept.example\t443\thttps\t\t0\t\tfay\tfay-pw-19\t1"});
    ASSERT_NO_FATAL_FAILURE(lockKeyring());

    auto error = HttpRequest::saveCredentials(kAlice, "locked.example", 443, "https", std::nullopt);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->is(net::kCredentialStorageErrorDomain, net::kCredentialNotSavedError)) << error->message;
    EXPECT_NE(error->message.find("locked"), std::string::npos) << error->message;
    EXPECT_EQ(dataFilesHolding(kAlice.password), std::vector<std::string>{});
    EXPECT_EQ(HttpRequest::savedCredentialsForHost("locked.example", 443, "https", std::nullopt), std::nullopt);

    // The file's credential is still found, and stays in the file.
    auto found = HttpRequest::savedCredentialsForHost("kept.example", 443, "https", std::nullopt);
    EXPECT_EQ(found, (UrlCredential{"fay", "fay-pw-19", CredentialPersistence::Permanent}));
    EXPECT_TRUE(foundation::fileExists(net::CredentialStorage::storeFilePath()));

    // Unlocked, the keyring takes the file's credential in and saves again.
    ASSERT_NO_FATAL_FAILURE(unlockKeyring());
    EXPECT_EQ(HttpRequest::saveCredentials(kAlice, "locked.example", 443, "https", std::nullopt), nullptr);
    EXPECT_FALSE(foundation::fileExists(net::CredentialStorage::storeFilePath()));
    EXPECT_EQ(keyringItems("kept.example", 443), (std::vector<Stored>{{"fay", "fay-pw-19", "", "https", "", true}}));
    EXPECT_EQ(dataFilesHolding("fay-pw-19"), std::vector<std::string>{});
}

TEST(Keyring, AHangingServiceCostsACallItsWaitAndSavesNothing) {
    // Reached once, so what hangs below is the service, not the way to it.
    EXPECT_EQ(HttpRequest::savedCredentialsForHost("slow.example", 443, "https", std::nullopt), std::nullopt);
    {
        KeyringDaemonStopped stopped;
        auto error = HttpRequest::saveCredentials(kAlice, "slow.example", 443, "https", std::nullopt,
                                                  std::chrono::milliseconds(300));
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->is(net::kCredentialStorageErrorDomain, net::kCredentialNotSavedError)) << error->message;
        EXPECT_NE(error->message.find("did not answer in time"), std::string::npos) << error->message;
        EXPECT_EQ(HttpRequest::savedCredentialsForHost("slow.example", 443, "https", std::nullopt,
                                                       std::chrono::milliseconds(300)),
                  std::nullopt);
        EXPECT_FALSE(foundation::fileExists(net::CredentialStorage::storeFilePath()));
    }
    // Answering again, the service takes a save.
    ASSERT_EQ(HttpRequest::saveCredentials(kBob, "slow.example", 443, "https", std::nullopt), nullptr);
    EXPECT_EQ(HttpRequest::savedCredentialsForHost("slow.example", 443, "https", std::nullopt), kBob);
    EXPECT_EQ(dataFilesHolding(kAlice.password), std::vector<std::string>{});
}

// A challenge whose credentials are looked for in a keyring that hangs: the
// look-up runs off the request thread, so other requests go on, and a cancel
// on the main thread returns and ends the request at once, while the look-up
// still waits for the keyring (up to the request's time-out, far beyond what
// the test waits).
TEST(Keyring, ACancelEndsARequestAtOnceWhileItsCredentialLookUpHangs) {
    testnet::LoopbackHttpServer server;
    server.on("/proxied", [](const testnet::ServerRequest&) {
        return std::vector<testnet::Action>{
            testnet::send(testnet::response(407, {{"Proxy-Authenticate", "Basic realm=\"gate\""}}, ""))};
    });
    server.on("/guarded", [](const testnet::ServerRequest&) {
        return std::vector<testnet::Action>{
            testnet::send(testnet::response(401, {{"WWW-Authenticate", "Basic realm=\"site\""}}, ""))};
    });
    server.on("/plain", [](const testnet::ServerRequest&) {
        return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "plain"))};
    });
    // Reached once, so what hangs below is the service, not the way to it.
    EXPECT_EQ(HttpRequest::savedCredentialsForHost("127.0.0.1", server.port(), "http", std::nullopt), std::nullopt);
    const struct {
        const char* what;
        const char* path;
        int needed;
    } cases[] = {{"a proxy's credentials", "/proxied", 2}, {"a server's, with keychain persistence", "/guarded", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = server.requestCount();
        KeyringDaemonStopped stopped;
        auto r = HttpRequest::requestWithURL(server.url(c.path));
        if (c.needed == 2) {
            r->setProxyHost("127.0.0.1");
            r->setProxyPort(server.port());
        } else {
            r->setUseKeychainPersistence(true);
        }
        r->setTimeOutSeconds(testsupport::patience(30));
        r->startAsynchronous();
        // The challenge came, and the request waits for the credential store.
        ASSERT_TRUE(clienttest::runMainUntil([&] { return r->authenticationNeeded() == c.needed && r->complete(); },
                                             testsupport::patience(10)));
        ASSERT_EQ(r->error(), nullptr) << r->error()->message;

        // The request thread is free meanwhile.
        auto plain = HttpRequest::requestWithURL(server.url("/plain"));
        plain->startAsynchronous();
        ASSERT_TRUE(clienttest::runMainUntil([&] { return plain->isFinished(); }, testsupport::patience(10)));
        EXPECT_EQ(plain->responseString(), "plain");

        r->cancel();
        ASSERT_TRUE(clienttest::runMainUntil([&] { return r->isFinished(); }, testsupport::patience(10)));
        // Cancelled, not failed for want of credentials: the look-up had not answered.
        EXPECT_TRUE(r->isCancelled());
        ASSERT_NE(r->error(), nullptr);
        EXPECT_TRUE(r->error()->is(http::kHttpRequestErrorDomain, http::kRequestCancelledErrorType))
            << r->error()->message;
        EXPECT_EQ(server.requestCount(), before + 2) << "the challenged request made one pass, the plain one one";
    }
}

TEST(Keyring, BadInputIsRefusedWithAClearErrorAndReachesNothing) {
    struct Row {
        const char* name;
        UrlCredential credential;
        std::string realm;
        const char* problem;
    };
    const Row rows[] = {
        {"NUL in the user", {std::string("al\0ice", 6), "pw-bad-1", CredentialPersistence::Permanent}, "", "NUL"},
        {"NUL in the password", {"alice", std::string("pw-bad-2\0x", 10), CredentialPersistence::Permanent}, "", "NUL"},
        {"NUL in the realm", {"alice", "pw-bad-3", CredentialPersistence::Permanent}, std::string("r\0r", 3), "NUL"},
        {"megabytes of password",
         {"alice", "pw-bad-4" + std::string(2 << 20, 'x'), CredentialPersistence::Permanent},
         "",
         "longer than"},
        {"a user that is not UTF-8", {"al\xff\xfeice", "pw-bad-5", CredentialPersistence::Permanent}, "", "UTF-8"},
        {"NUL in a session credential",
         {std::string("b\0b", 3), "pw-bad-6", CredentialPersistence::ForSession},
         "",
         "NUL"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto error = HttpRequest::saveCredentials(row.credential, "bad.example", 443, "https", row.realm);
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->is(net::kCredentialStorageErrorDomain, net::kCredentialInvalidError));
        EXPECT_NE(error->message.find(row.problem), std::string::npos) << error->message;
        EXPECT_EQ(HttpRequest::savedCredentialsForHost("bad.example", 443, "https", row.realm), std::nullopt);
    }
    EXPECT_EQ(keyringItems("bad.example", 443), std::vector<Stored>{});
    EXPECT_FALSE(foundation::fileExists(net::CredentialStorage::storeFilePath()));
}

// The file keeps an older password of the user that it cannot lose (a
// symbolic link, a folder that cannot be written), and the keyring takes a
// new one. In the next run (nothing in memory) the new one is what a request
// answers its challenge with, a list names the user once, and the request's
// save of what it applied leaves the new one in the keyring. A file written
// after the keyring's save still comes first: its line is the newer there.
// Once the file can lose its older line, the line goes and the keyring keeps
// the newer password.
TEST(Keyring, APasswordSavedOverAFileThatCannotLoseTheOldOneIsFoundInTheNextRun) {
    testsupport::HomeOnDisk home;
    testnet::LoopbackHttpServer server;
    std::vector<std::string> heard;
    std::mutex heardMutex;
    server.on("/k", [&](const testnet::ServerRequest& q) {
        const std::string* a = q.headers.get("Authorization");
        for (const char* password : {"dan-old-61", "dan-new-67", "dan-newest-71"})
            if (a && *a == "Basic " + foundation::base64Encode(std::string("dan:") + password)) {
                std::lock_guard<std::mutex> lock(heardMutex);
                heard.push_back(password);
                return std::vector<testnet::Action>{testnet::send(testnet::response(200, {}, "in"))};
            }
        return std::vector<testnet::Action>{
            testnet::send(testnet::response(401, {{"WWW-Authenticate", "Basic realm=\"k\""}}, ""))};
    });
    const std::string path = net::CredentialStorage::storeFilePath();
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const net::ProtectionSpace space{"127.0.0.1", server.port(), "http", "k", false, ""};
    const auto line = [&](const std::string& password) {
        return "127.0.0.1\t" + std::to_string(server.port()) + "\thttp\tk\t0\t\tdan\t" + password + "\t1\n";
    };
    std::optional<ImmutableFolder> immutable;
    // Where the file's text is: the file itself, or what the link leads to.
    std::string written;
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"behind a symbolic link",
         [&] {
             written = testsupport::tempDir("older") + "/credentials";
             ASSERT_TRUE(foundation::writeFileAtomically(written, line("dan-old-61"), 0600));
             ASSERT_TRUE(foundation::createDirectories(folder));
             ASSERT_EQ(::symlink(written.c_str(), path.c_str()), 0);
         }},
        {"in a folder that cannot be written",
         [&] {
             written = path;
             ASSERT_TRUE(foundation::createDirectories(folder));
             ASSERT_TRUE(foundation::writeFileAtomically(path, line("dan-old-61"), 0600));
             immutable.emplace(folder);
             ASSERT_TRUE(immutable->set()) << "the folder cannot be made immutable: " << std::strerror(errno);
         }},
    };
    auto nextRunRequest = [&] {
        HttpRequest::clearSession();
        net::CredentialStorage::shared().resetMemory();
        {
            std::lock_guard<std::mutex> lock(heardMutex);
            heard.clear();
        }
        auto r = HttpRequest::requestWithURL(server.url("/k"));
        r->setUseKeychainPersistence(true);
        r->startSynchronous();
        EXPECT_EQ(r->responseString(), "in");
        std::lock_guard<std::mutex> lock(heardMutex);
        return heard;
    };
    auto& storage = net::CredentialStorage::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(c.plant());
        const std::string before = foundation::readFile(path).value_or("");
        ASSERT_EQ(before, line("dan-old-61"));
        const UrlCredential saved{"dan", "dan-new-67", CredentialPersistence::Permanent};
        auto error = HttpRequest::saveCredentials(saved, "127.0.0.1", server.port(), "http", "k");
        EXPECT_EQ(error, nullptr) << error->message;
        // The same run lists the user once.
        EXPECT_EQ(storage.credentialsForProtectionSpace(space), std::vector<UrlCredential>{saved});

        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            EXPECT_EQ(nextRunRequest(), std::vector<std::string>{"dan-new-67"});
            EXPECT_EQ(storage.credentialsForProtectionSpace(space), std::vector<UrlCredential>{saved});
            EXPECT_EQ(keyringItems("127.0.0.1", server.port()),
                      (std::vector<Stored>{{"dan", "dan-new-67", "k", "http", "", true}}));
            EXPECT_EQ(foundation::readFile(path), before);
        }

        if (immutable) {
            // The folder can be written again: the file's older line goes,
            // and is not moved into the keyring over the newer password.
            immutable.reset();
            EXPECT_EQ(nextRunRequest(), std::vector<std::string>{"dan-new-67"});
            EXPECT_FALSE(foundation::fileExists(path));
            EXPECT_EQ(keyringItems("127.0.0.1", server.port()),
                      (std::vector<Stored>{{"dan", "dan-new-67", "k", "http", "", true}}));
        }

        // Another program writes the file anew (no keyring where it runs),
        // its time a second past the keyring's save: its line is the newer.
        const std::string newer = line("dan-newest-71");
        int fd = ::open(written.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        EXPECT_EQ(::write(fd, newer.data(), newer.size()), ssize_t(newer.size()));
        struct timespec times[2];
        ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &times[0]), 0);
        times[0].tv_sec += 1;
        times[1] = times[0];
        EXPECT_EQ(::futimens(fd, times), 0);
        ::close(fd);
        EXPECT_EQ(nextRunRequest(), std::vector<std::string>{"dan-newest-71"});
        EXPECT_EQ(storage.credentialsForProtectionSpace(space),
                  (std::vector<UrlCredential>{{"dan", "dan-newest-71", CredentialPersistence::Permanent}}));

        immutable.reset();
        foundation::removeItem(folder);
        ASSERT_EQ(HttpRequest::removeCredentialsForHost("127.0.0.1", server.port(), "http", std::string("k")), nullptr);
    }
}
