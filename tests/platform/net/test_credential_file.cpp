// The credential file that keeps permanent credentials while no keyring
// answers (the program runs with a session bus address that leads nowhere,
// CMakeLists.txt): saves of two processes at once, changes that cannot be
// written and what they say, a file as large as the store reads, a damaged
// file set aside on a disk's file system, and a line still being appended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/net/CredentialStorage.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/CredentialFiles.h"

using net::CredentialPersistence;

// Its own namespace: the cases of the program are compiled together.
namespace credentialfile {
namespace {

using namespace credentialfiles;

void writeCredentialFile(const std::string& text) {
    ASSERT_TRUE(foundation::createDirectories(credentialFolder()));
    ASSERT_TRUE(foundation::writeFileAtomically(net::CredentialStorage::storeFilePath(), text, 0600));
}

std::optional<std::string> passwordOf(const net::CredentialStorage& storage, const net::ProtectionSpace& space) {
    auto found = storage.defaultCredentialForProtectionSpace(space);
    return found ? std::optional(found->password) : std::nullopt;
}

// The copies of damaged files set aside in the credential folder.
std::vector<std::string> setAsides() {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(credentialFolder()))
        if (entry.path().filename().string().rfind("credentials.damaged", 0) == 0) out.push_back(entry.path().string());
    return out;
}

// Reads of the file at the path while `body` runs, as inotify counts them.
int readsDuring(const std::function<void()>& body) {
    int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watcher, 0);
    EXPECT_GE(::inotify_add_watch(watcher, net::CredentialStorage::storeFilePath().c_str(), IN_ACCESS | IN_OPEN), 0);
    body();
    int reads = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watcher, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
            reads += (reinterpret_cast<inotify_event*>(p)->mask & IN_ACCESS) != 0;
    ::close(watcher);
    return reads;
}

}  // namespace

// Two processes save at once, each its own users in one space: every save
// answers success, and every one of them is in the file, found by a third
// store, the last one saved its space's default.
TEST(CredentialFile, EverySaveOfTwoProcessesAtOnceIsKept) {
    const int kSaves = 60;
    ASSERT_TRUE(foundation::createDirectories(credentialFolder()));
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
        net::CredentialStorage storage;
        int failed = 0;
        for (int i = 0; i < kSaves; ++i) {
            const std::string user = "p" + std::to_string(process) + "-" + std::to_string(i);
            failed += storage.setDefaultCredential({user, user + "-pw", CredentialPersistence::Permanent},
                                                   kFirstHost) != nullptr;
        }
        ::_exit(failed);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "a child crashed or hung";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "saves that answered with an error";
    }
    std::set<std::string> expected, found;
    for (int process = 0; process < 2; ++process)
        for (int i = 0; i < kSaves; ++i)
            expected.insert("p" + std::to_string(process) + "-" + std::to_string(i) + ":p" + std::to_string(process) +
                            "-" + std::to_string(i) + "-pw");
    net::CredentialStorage storage;
    for (const auto& c : storage.credentialsForProtectionSpace(kFirstHost)) found.insert(c.user + ":" + c.password);
    EXPECT_EQ(found, expected);
    auto text = foundation::readFile(net::CredentialStorage::storeFilePath());
    ASSERT_TRUE(text);
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 2 * kSaves);
    auto last = storage.defaultCredentialForProtectionSpace(kFirstHost);
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->user == "p0-59" || last->user == "p1-59") << last->user;
}

// A remove that cannot be written in the file (its folder cannot be written)
// says so, and the credential is still found; removing a user the file does
// not hold is no failure. Runs as an unprivileged user, as root writes in
// any folder.
TEST(CredentialFile, ARemoveThatCannotBeWrittenSaysSoAndTheCredentialStays) {
    const std::string path = net::CredentialStorage::storeFilePath();
    ASSERT_NO_FATAL_FAILURE(writeCredentialFile(credentialText()));
    ASSERT_EQ(::chmod(credentialFolder().c_str(), 0755), 0);
    ASSERT_TRUE(testsupport::openFoldersDownTo(credentialFolder()));
    ASSERT_EQ(::chown(path.c_str(), testsupport::unprivilegedUid(), testsupport::unprivilegedGid()), 0);
    const int status = testsupport::runAsUnprivilegedUser([] {
        if (::access(credentialFolder().c_str(), W_OK) == 0) return 3;
        net::CredentialStorage storage;
        auto error = storage.removeCredential({"ann", "", CredentialPersistence::Permanent}, kFirstHost);
        if (!error || !error->is(net::kCredentialStorageErrorDomain, net::kCredentialNotRemovedError)) return 10;
        if (error->message.find("cannot be written (Permission denied)") == std::string::npos) return 11;
        if (passwordOf(storage, kFirstHost) != "ann-pw") return 12;
        if (storage.removeCredential({"zed", "", CredentialPersistence::Permanent}, kFirstHost) != nullptr) return 13;
        return 0;
    });
    EXPECT_EQ(status, 0) << "-1: the child hung or crashed, 2: no unprivileged user, 3: the folder is writable, 10 "
                            "and more: the check that failed";
    EXPECT_EQ(foundation::readFile(path), credentialText());
}

// What keeps the file from being changed is what the warning or the error
// says: a save past the size the store reads (kept for the run), a remove
// of a credential behind a symbolic link (the file it leads to is read).
TEST(CredentialFile, AChangeThatIsNotMadeSaysWhy) {
    const std::string path = net::CredentialStorage::storeFilePath();
    {
        SCOPED_TRACE("a save past the size the store reads");
        std::string text = credentialText();
        for (int i = 0; text.size() < net::kMaxCredentialFileBytes - (100 << 10); ++i)
            text += "fill" + std::to_string(i) + ".example\t443\thttps\tr\t0\t\tu\tfill-pw\t1\n";
        ASSERT_NO_FATAL_FAILURE(writeCredentialFile(text));
        credentialfiles::Warnings warnings;
        net::CredentialStorage storage;
        // Each % is written as three bytes.
        const net::UrlCredential large{"cy", std::string(net::kMaxCredentialFieldBytes, '%'),
                                       CredentialPersistence::Permanent};
        auto error = storage.setDefaultCredential(large, kThirdHost);
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->is(net::kCredentialStorageErrorDomain, net::kCredentialNotKeptOnDiskError))
            << error->message;
        EXPECT_EQ(warnings.saying("cannot be written (it would be larger than 4 MiB"), 1)
            << ::testing::PrintToString(warnings.lines);
        EXPECT_EQ(storage.defaultCredentialForProtectionSpace(kThirdHost), large);
        // The file stays as it was read: the look-ups that follow do not read it again.
        EXPECT_EQ(readsDuring([&] { EXPECT_EQ(passwordOf(storage, kFirstHost), "ann-pw"); }), 0);
        EXPECT_EQ(foundation::readFile(path), text);
    }
    foundation::removeItem(credentialFolder());
    {
        SCOPED_TRACE("a remove behind a symbolic link");
        const std::string target = testsupport::tempDir("link-target") + "/credentials";
        ASSERT_TRUE(foundation::writeFileAtomically(target, credentialText(), 0600));
        ASSERT_TRUE(foundation::createDirectories(credentialFolder()));
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
        net::CredentialStorage storage;
        auto error = storage.removeCredential({"ann", "", CredentialPersistence::Permanent}, kFirstHost);
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->is(net::kCredentialStorageErrorDomain, net::kCredentialNotRemovedError));
        EXPECT_NE(error->message.find("is a symbolic link"), std::string::npos) << error->message;
        EXPECT_EQ(error->message.find("cannot be read"), std::string::npos) << error->message;
        EXPECT_EQ(passwordOf(storage, kFirstHost), "ann-pw");
        EXPECT_EQ(storage.removeCredential({"zed", "", CredentialPersistence::Permanent}, kFirstHost), nullptr);
        EXPECT_EQ(foundation::readFile(target), credentialText());
    }
    foundation::removeItem(credentialFolder());
    {
        SCOPED_TRACE("a remove while another process holds the store");
        ASSERT_NO_FATAL_FAILURE(writeCredentialFile(credentialText()));
        // Another open of the folder locks against this one as another process would.
        const int holder = ::open(credentialFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        net::CredentialStorage storage;
        credentialfiles::Warnings said;
        auto error = storage.removeCredential({"ann", "", CredentialPersistence::Permanent}, kFirstHost,
                                              std::chrono::milliseconds(100));
        ::close(holder);
        // Past its wait, the call reached no keyring, nor speaks of one.
        EXPECT_EQ(said.saying("Secret Service") + said.saying("session bus"), 0)
            << ::testing::PrintToString(said.lines);
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->is(net::kCredentialStorageErrorDomain, net::kCredentialNotRemovedError));
        EXPECT_EQ(error->message, "Credential not removed: the credential store stayed busy");
        EXPECT_EQ(passwordOf(storage, kFirstHost), "ann-pw");
    }
}

// A file nearly as large as the store reads, of real lines or of the
// shortest lines it writes: the credential of its last line is found, and
// found again after a save with no new reading of the file (the save's
// own writing answers the look-ups that follow it).
TEST(CredentialFile, ALargeFileIsReadOnceAndNotAgainAfterASave) {
    const struct {
        const char* what;
        std::function<std::string(size_t)> line;
    } cases[] = {
        {"real lines",
         [](size_t i) {
             return "accounts-" + std::to_string(i) + ".example.com\t443\thttps\tMember%20sign-in\t0\t\tmember" +
                    std::to_string(i) + "@example.com\tpassword-" + std::to_string(i * 7919) + "-Kq8z\t1\n";
         }},
        {"the shortest lines", [](size_t i) { return std::to_string(i) + "\t1\t\t\t0\t\tu\t\t1\n"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        for (size_t i = 0; text.size() < net::kMaxCredentialFileBytes - (64 << 10); ++i) text += c.line(i);
        text += "last.example\t443\thttps\tr\t0\t\tlu\tlu-pw\t1\n";
        ASSERT_NO_FATAL_FAILURE(writeCredentialFile(text));
        const net::ProtectionSpace last{"last.example", 443, "https", "r", false, ""};
        net::CredentialStorage storage;
        EXPECT_EQ(passwordOf(storage, last), "lu-pw");
        const net::UrlCredential saved{"sy", "sy-pw", CredentialPersistence::Permanent};
        ASSERT_EQ(storage.setDefaultCredential(saved, kSecondHost), nullptr);
        const int reads = readsDuring([&] {
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(passwordOf(storage, last), "lu-pw");
                EXPECT_EQ(passwordOf(storage, kSecondHost), "sy-pw");
            }
        });
        EXPECT_EQ(reads, 0);
        // What another store reads of it is the same.
        net::CredentialStorage other;
        EXPECT_EQ(passwordOf(other, last), "lu-pw");
        EXPECT_EQ(passwordOf(other, kSecondHost), "sy-pw");
        foundation::removeItem(credentialFolder());
    }
}

// On a disk's file system, which gives a new file the inode number of one
// just removed, only the damaged file that was read is set aside: while
// another writer keeps putting good files in place, one after the other
// (the second of them may take the number of the damaged one read), no
// good file is ever set aside.
TEST(CredentialFile, OnADiskOnlyTheDamagedFileReadIsSetAside) {
    testsupport::HomeOnDisk home;
    const std::string path = net::CredentialStorage::storeFilePath();
    const std::string damaged = credentialText("bad.example\t443\thttps\tr\t0\t\tcal\tcal-pw\t1\textra\n");
    ASSERT_TRUE(foundation::createDirectories(credentialFolder()));
    const net::UrlCredential third{"cy", "cy-pw", CredentialPersistence::Permanent};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::minstd_rand spins(::getpid());
        while (!stop) {
            for (volatile unsigned n = spins() % 2000; n > 0; n = n - 1) {}
            foundation::writeFileAtomically(path, credentialText(), 0600, foundation::Durability::Unsynced);
        }
    });
    credentialfiles::Warnings warnings;
    net::CredentialStorage storage;
    for (int i = 1; i <= 250; ++i) {
        ASSERT_TRUE(foundation::writeFileAtomically(path, damaged, 0600, foundation::Durability::Unsynced));
        storage.setDefaultCredential(third, kThirdHost);
    }
    stop = true;
    writer.join();
    auto asides = setAsides();
    EXPECT_FALSE(asides.empty());
    for (const auto& aside : asides) EXPECT_EQ(foundation::readFile(aside), damaged) << aside;
}

// A file another program is appending to in place, whose last line has no
// newline yet, is not damaged: nothing is set aside, its lines are found,
// a save keeps the unfinished line last, and once it is finished it is
// found too.
TEST(CredentialFile, ALineStillBeingAppendedIsNotDamage) {
    const std::string path = net::CredentialStorage::storeFilePath();
    ASSERT_NO_FATAL_FAILURE(writeCredentialFile(credentialText()));
    auto append = [&](const std::string& text) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
        ::close(fd);
    };
    const std::string begun = "three.example\t443\thttps\tr\t0\t\tcy\tcy";
    ASSERT_NO_FATAL_FAILURE(append(begun));
    credentialfiles::Warnings warnings;
    net::CredentialStorage storage;
    EXPECT_EQ(passwordOf(storage, kFirstHost), "ann-pw");
    EXPECT_EQ(passwordOf(storage, kThirdHost), std::nullopt);
    const net::UrlCredential saved{"dee", "dee-pw", CredentialPersistence::Permanent};
    ASSERT_EQ(storage.setDefaultCredential(saved, kSecondHost), nullptr);
    auto text = foundation::readFile(path);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->ends_with("\n" + begun)) << *text;
    ASSERT_NO_FATAL_FAILURE(append("-pw\t1\n"));
    EXPECT_EQ(passwordOf(storage, kThirdHost), "cy-pw");
    EXPECT_EQ(passwordOf(storage, kSecondHost), "dee-pw");
    EXPECT_EQ(passwordOf(storage, kFirstHost), "ann-pw");
    EXPECT_EQ(setAsides(), std::vector<std::string>{});
    EXPECT_EQ(warnings.saying("set aside"), 0) << ::testing::PrintToString(warnings.lines);
}

}  // namespace credentialfile
