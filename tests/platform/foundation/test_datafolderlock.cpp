// One program per data folder, between real processes; a folder removed or
// replaced under its holder is left to the next one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <string>

#include "platform/foundation/DataFolderLock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"

namespace {

using foundation::DataFolderLock;

// A child process that takes the folder's lock, says so on a pipe and holds
// it until it is killed.
pid_t holdInChild(const std::string& folder) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        auto lock = DataFolderLock::acquire(folder);
        const char c = lock ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(3);
        for (;;) pause();
    }
    close(ready[1]);
    char c = 0;
    const bool held = read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
    if (!held && child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

TEST(DataFolderLock, ASecondProcessIsRefusedUntilTheFirstHasEndedHoweverItEnded) {
    const std::string folder = foundation::joinPath(testsupport::tempDir("lock"), "data");
    const pid_t first = holdInChild(folder);
    ASSERT_GT(first, 0);

    auto refused = DataFolderLock::acquire(folder);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error()->is(foundation::kFoundationErrorDomain, DataFolderLock::kInUseError));
    std::string why = refused.error()->message;
    EXPECT_NE(why.find("禾盾已在运行"), std::string::npos) << why;
    EXPECT_NE(why.find(folder), std::string::npos) << why;
    EXPECT_NE(why.find("进程 " + std::to_string(first)), std::string::npos) << why;

    // Ended without a word, as a killed program ends: the lock goes with it.
    kill(first, SIGKILL);
    ASSERT_EQ(waitpid(first, nullptr, 0), first);
    auto acquired = DataFolderLock::acquire(folder);
    ASSERT_TRUE(acquired) << acquired.error()->message;
    std::unique_ptr<DataFolderLock> lock = *std::move(acquired);
    // Held here now: another process is refused in turn.
    const pid_t second = holdInChild(folder);
    EXPECT_EQ(second, -1);
    lock.reset();
    const pid_t third = holdInChild(folder);
    EXPECT_GT(third, 0);
    if (third > 0) {
        kill(third, SIGKILL);
        waitpid(third, nullptr, 0);
    }
}

TEST(DataFolderLock, DeletingOrReplacingTheLockFileDoesNotFreeTheFolder) {
    const std::string folder = foundation::joinPath(testsupport::tempDir("lock"), "data");
    const pid_t first = holdInChild(folder);
    ASSERT_GT(first, 0);
    const std::string file = foundation::joinPath(folder, DataFolderLock::kFileName);
    ASSERT_EQ(unlink(file.c_str()), 0);
    auto refused = DataFolderLock::acquire(folder);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error()->is(foundation::kFoundationErrorDomain, DataFolderLock::kInUseError));
    EXPECT_NE(refused.error()->message.find("禾盾已在运行"), std::string::npos) << refused.error()->message;
    // A file put in its place, and the refused start, leave it so.
    ASSERT_TRUE(foundation::writeFileAtomically(file, "1\n"));
    EXPECT_FALSE(DataFolderLock::acquire(folder));
    EXPECT_EQ(holdInChild(folder), -1);
    kill(first, SIGKILL);
    ASSERT_EQ(waitpid(first, nullptr, 0), first);
    auto acquired = DataFolderLock::acquire(folder);
    EXPECT_TRUE(acquired) << acquired.error()->message;
}

TEST(DataFolderLock, AFolderThatCannotBeMadeSaysWhy) {
    const std::string file = foundation::joinPath(testsupport::tempDir("lock"), "file");
    ASSERT_TRUE(foundation::writeFileAtomically(file, "x"));
    auto refused = DataFolderLock::acquire(foundation::joinPath(file, "data"));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error()->is(foundation::kFoundationErrorDomain, DataFolderLock::kUnavailableError));
    EXPECT_NE(refused.error()->message.find(file), std::string::npos) << refused.error()->message;
}

}  // namespace

// The folder removed, or renamed and replaced, while its holder runs: the
// holder notices (watching, and checking before a write), makes and writes
// nothing at the path any more, and another process locks the folder made
// there again for itself.
TEST(DataFolderLock, AFolderRemovedOrReplacedWhileHeldIsLeftToTheNextHolder) {
    const std::string root = testsupport::tempDir("lost");
    const std::string savedHome = testsupport::home();
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "renamed and replaced" : "removed");
        const std::string folder = foundation::joinPath(root, replaced ? "replaced" : "removed");
        setenv("QUENTA_HOME", folder.c_str(), 1);
        auto lock = DataFolderLock::acquire(folder);
        ASSERT_TRUE(lock);
        int lost = 0;
        bool changed = false;
        foundation::guardDataFolder([&] { return (*lock)->isStillAtItsPath(); }, [&] { ++lost; });
        ASSERT_TRUE((*lock)->watchForLoss([&] { changed = true; }));
        ASSERT_TRUE(foundation::createDirectories(foundation::joinPath(folder, "Library")));
        ASSERT_TRUE(foundation::writeFileAtomically(foundation::joinPath(folder, "Library/kept"), "before"));

        std::error_code ec;
        if (replaced) {
            std::filesystem::rename(folder, folder + ".old", ec);
            std::filesystem::create_directories(folder, ec);
        } else {
            std::filesystem::remove_all(folder, ec);
        }
        ASSERT_FALSE(ec) << ec.message();
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return changed; }, testsupport::patience(10)));
        EXPECT_FALSE((*lock)->isStillAtItsPath());

        // Nothing is made, written or removed at the path any more.
        EXPECT_FALSE(foundation::writeFileAtomically(foundation::joinPath(folder, "Library/after"), "after"));
        EXPECT_EQ(foundation::homeDir(), folder);
        EXPECT_EQ(std::filesystem::exists(folder), replaced) << "the folder was made again";
        EXPECT_EQ(lost, 1);
        std::filesystem::create_directories(folder, ec);  // as a new start makes it
        EXPECT_FALSE(foundation::writeFileAtomically(foundation::joinPath(folder, "theirs"), "theirs"));
        ASSERT_EQ(::close(::open(foundation::joinPath(folder, "theirs").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
        EXPECT_FALSE(foundation::removeItem(foundation::joinPath(folder, "theirs")));
        EXPECT_FALSE(foundation::createDirectories(foundation::joinPath(folder, "Documents")));
        EXPECT_EQ(lost, 1) << "said once";
        EXPECT_TRUE(foundation::mayWriteAt(foundation::joinPath(root, "elsewhere")));
        // The renamed folder is still the holder's, at its new path, untouched.
        if (replaced) {
            EXPECT_EQ(foundation::readFile(folder + ".old/Library/kept").value_or(""), "before");
        }

        // Another process (without the guard, as a new start) locks the new
        // folder while the first still holds the old one.
        foundation::unguardDataFolder();
        const pid_t next = holdInChild(folder);
        EXPECT_GT(next, 0) << "the folder made again was not free";
        if (next > 0) {
            kill(next, SIGKILL);
            waitpid(next, nullptr, 0);
        }
    }
    setenv("QUENTA_HOME", savedHome.c_str(), 1);
}
