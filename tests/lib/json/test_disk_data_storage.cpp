#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/json/DiskDataStorage.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "tests/support/TestSupport.h"

using foundation::Bytes;

TEST(DiskDataStorage, FileNamesAreTheMd5OfTheKey) {
    EXPECT_EQ(DiskDataStorage::internalKey("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(DiskDataStorage::pathForDataFile("abc"),
              foundation::cachesDir() + "/DataStorage/900150983cd24fb0d6963f7d28e17f72");
    EXPECT_NE(DiskDataStorage::internalKey("Key"), DiskDataStorage::internalKey("key"));
    EXPECT_EQ(DiskDataStorage::internalKey("").size(), 32u);
}

TEST(DiskDataStorage, StoreReadRemove) {
    const Bytes data{0, 1, 2, 0xff, 0, 'x'};
    EXPECT_FALSE(DiskDataStorage::isCached("k"));
    DiskDataStorage::storeData(data, "k");
    EXPECT_TRUE(DiskDataStorage::isCached("k"));
    EXPECT_EQ(foundation::readFile(DiskDataStorage::pathForDataFile("k")), std::string("\0\1\2\xff\0x", 6));
    EXPECT_EQ(DiskDataStorage::dataForKey("k"), data);

    // Keys that differ in case are two files.
    DiskDataStorage::storeData(Bytes{'K'}, "K");
    EXPECT_EQ(DiskDataStorage::dataForKey("K"), Bytes{'K'});
    EXPECT_EQ(DiskDataStorage::dataForKey("k"), data);

    DiskDataStorage::storeData(Bytes{}, "k");  // an empty blob is still cached
    EXPECT_EQ(DiskDataStorage::dataForKey("k"), Bytes{});

    DiskDataStorage::removeCacheForKey("k");
    EXPECT_FALSE(DiskDataStorage::isCached("k"));
    EXPECT_EQ(DiskDataStorage::dataForKey("k"), std::nullopt);
    EXPECT_TRUE(DiskDataStorage::isCached("K"));
}

// Something other than a file at a key's path (a pipe, a device, a folder)
// is no cached data: the read answers nil instead of waiting for a writer
// that never comes, or reading for ever, the key is not said to be cached,
// and the queue goes on.
TEST(DiskDataStorage, OnlyAFileIsRead) {
    ASSERT_TRUE(foundation::createDirectories(DiskDataStorage::directory()));
    const std::string pipe = DiskDataStorage::pathForDataFile("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string device = DiskDataStorage::pathForDataFile("device");
    ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
    ASSERT_EQ(::mkdir(DiskDataStorage::pathForDataFile("folder").c_str(), 0700), 0);
    for (const char* key : {"pipe", "device", "folder"}) {
        EXPECT_FALSE(DiskDataStorage::isCached(key)) << key;
        struct Read {
            std::atomic<bool> done{false};
            std::optional<Bytes> data;
        };
        auto read = std::make_shared<Read>();
        DiskDataStorage::dataForKey(key, [read](std::optional<Bytes> data) {
            read->data = std::move(data);
            read->done = true;
        });
        EXPECT_TRUE(testsupport::waitFor([&] { return read->done.load(); })) << key << ": the read still waits";
        if (!read->done) {
            // Let the waiting read end, so that the queue is free again.
            int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            continue;
        }
        EXPECT_EQ(read->data, std::nullopt) << key;
    }
    DiskDataStorage::storeData(Bytes{'a'}, "after");
    EXPECT_EQ(DiskDataStorage::dataForKey("after"), Bytes{'a'});
}

TEST(DiskDataStorage, UnknownKeysAnswerAtOnceOnTheCallersThread) {
    bool called = false;
    DiskDataStorage::dataForKey("never", [&](std::optional<Bytes> data) {
        called = true;
        EXPECT_FALSE(data.has_value());
    });
    EXPECT_TRUE(called);
    called = false;
    DiskDataStorage::removeCacheForKey("never", [&] { called = true; });
    EXPECT_TRUE(called);
    DiskDataStorage::dataForKey("never", nullptr);  // no completion: nothing to do
}

TEST(DiskDataStorage, CompletionsRunOnTheQueue) {
    foundation::Semaphore done(0);
    std::thread::id storeThread, readThread;
    std::optional<Bytes> read;
    DiskDataStorage::storeData(Bytes{'a'}, "q", [&] {
        storeThread = std::this_thread::get_id();
        done.signal();
    });
    done.wait();
    DiskDataStorage::dataForKey("q", [&](std::optional<Bytes> data) {
        readThread = std::this_thread::get_id();
        read = std::move(data);
        done.signal();
    });
    done.wait();
    EXPECT_NE(storeThread, std::this_thread::get_id());
    EXPECT_EQ(readThread, storeThread);
    EXPECT_EQ(read, Bytes{'a'});
}

TEST(DiskDataStorage, FolderRemovedBetweenStoresComesBack) {
    DiskDataStorage::storeData(Bytes{'1'}, "a");
    ASSERT_TRUE(foundation::removeItem(DiskDataStorage::directory()));
    DiskDataStorage::storeData(Bytes{'2'}, "b");
    EXPECT_EQ(DiskDataStorage::dataForKey("b"), Bytes{'2'});
}

TEST(DiskDataStorage, SynchronousCallFromACompletionDoesNotHang) {
    foundation::Semaphore done(0);
    std::optional<Bytes> inner;
    DiskDataStorage::storeData(Bytes{'x'}, "outer", [&] {
        DiskDataStorage::storeData(Bytes{'y'}, "inner");
        inner = DiskDataStorage::dataForKey("inner");
        DiskDataStorage::removeCacheForKey("outer");
        done.signal();
    });
    done.wait();
    EXPECT_EQ(inner, Bytes{'y'});
    EXPECT_FALSE(DiskDataStorage::isCached("outer"));
}

// In a completion, a store or a remove is queued and a synchronous call
// follows at once (it runs there and then, ahead of what was queued): it
// answers, and leaves, what it would had the queued call run before it.
TEST(DiskDataStorage, ASynchronousCallInACompletionComesAfterAStoreOrRemoveQueuedThere) {
    const struct {
        const char* what;
        std::function<void(const std::string& key)> queue;
        std::optional<Bytes> left;  // what it leaves
    } queued[] = {
        {"a store queued", [](const std::string& key) { DiskDataStorage::storeData(Bytes{'q'}, key, nullptr); },
         Bytes{'q'}},
        {"a remove queued", [](const std::string& key) { DiskDataStorage::removeCacheForKey(key, nullptr); },
         std::nullopt},
    };
    const struct {
        const char* what;
        std::function<std::optional<Bytes>(const std::string& key)> call;  // what it answers in the completion
        std::optional<Bytes> after;  // what it leaves; nullopt for a read: what the queued call left
        bool read;
    } calls[] = {
        {"a read", [](const std::string& key) { return DiskDataStorage::dataForKey(key); }, std::nullopt, true},
        {"a remove",
         [](const std::string& key) {
             DiskDataStorage::removeCacheForKey(key);
             return DiskDataStorage::dataForKey(key);
         },
         std::nullopt, false},
        {"a store",
         [](const std::string& key) {
             DiskDataStorage::storeData(Bytes{'s'}, key);
             return DiskDataStorage::dataForKey(key);
         },
         Bytes{'s'}, false},
    };
    for (const auto& q : queued) {
        for (const auto& c : calls) {
            SCOPED_TRACE(std::string(q.what) + ", then " + c.what);
            const std::string key = std::string("in-completion-") + q.what + "-" + c.what;
            const std::optional<Bytes> expected = c.read ? q.left : c.after;
            // What an earlier run left.
            DiskDataStorage::storeData(Bytes{'p'}, key);
            foundation::Semaphore done(0);
            std::optional<Bytes> answer;
            DiskDataStorage::storeData(Bytes{'o'}, "outer", [&] {
                q.queue(key);
                answer = c.call(key);
                done.signal();
            });
            done.wait();
            EXPECT_EQ(answer, expected);
            EXPECT_EQ(DiskDataStorage::dataForKey(key), expected);  // queued behind what was queued there
            EXPECT_EQ(DiskDataStorage::isCached(key), expected.has_value());
        }
    }
}

TEST(DiskDataStorage, ReadAndRemoveWaitForAQueuedStore) {
    // Hold the queue in a completion so the next store stays queued.
    foundation::Semaphore started(0), release(0), removed(0);
    DiskDataStorage::storeData(Bytes{'h'}, "hold", [&] {
        started.signal();
        release.wait();
    });
    started.wait();
    DiskDataStorage::storeData(Bytes{'p'}, "pending", nullptr);
    EXPECT_FALSE(DiskDataStorage::isCached("pending"));
    std::optional<Bytes> read;
    std::atomic<bool> readDone{false};
    DiskDataStorage::dataForKey("pending", [&](std::optional<Bytes> data) {
        read = std::move(data);
        readDone = true;
    });
    DiskDataStorage::removeCacheForKey("pending", [&] { removed.signal(); });
    EXPECT_FALSE(readDone);  // it waits behind the store instead of answering nothing
    release.signal();
    removed.wait();
    EXPECT_TRUE(readDone);
    EXPECT_EQ(read, Bytes{'p'});
    EXPECT_FALSE(DiskDataStorage::isCached("pending"));
}

// A store is followed at once by a read or a remove of the same key, from
// several threads together, while the queue writes the files as fast as it
// can. The store may land between the call's look at the disk and its look
// at the queued stores: neither may then answer as if the key were unknown.
TEST(DiskDataStorage, ReadOrRemoveRightAfterAStoreNeverSkipsIt) {
    constexpr int kThreads = 6, kRounds = 250;
    std::atomic<int> missed{0}, kept{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Fresh keys: no file is there before the store.
                const std::string name = std::to_string(t) + "-" + std::to_string(round);
                const Bytes data{uint8_t(t), uint8_t(round), 'd'};
                DiskDataStorage::storeData(data, "race-read-" + name, nullptr);
                if (DiskDataStorage::dataForKey("race-read-" + name) != data) ++missed;
                DiskDataStorage::removeCacheForKey("race-read-" + name, nullptr);
                DiskDataStorage::storeData(data, "race-remove-" + name, nullptr);
                DiskDataStorage::removeCacheForKey("race-remove-" + name);
                if (DiskDataStorage::isCached("race-remove-" + name)) ++kept;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(missed.load(), 0) << "stored data read back as missing";
    EXPECT_EQ(kept.load(), 0) << "removed data came back";
}

// Run alone in a process of its own by the case below (a forked copy of this
// process would hold the queue without the thread that runs it): threads
// store and read while the process exits. Prints where the last store goes.
TEST(DiskDataStorageExit, DISABLED_ExitWhileThreadsStore) {
    alarm(60);  // a process that hangs in its exit ends all the same, and fails
    static std::atomic<int> rounds[2];
    for (int t = 0; t < 2; ++t) {
        std::thread([t] {
            const std::string key = "busy-" + std::to_string(t);
            for (int i = 0;; ++i) {
                DiskDataStorage::storeData(Bytes(100, uint8_t(i)), key, nullptr);
                (void)DiskDataStorage::dataForKey(key);
                ++rounds[t];
            }
        }).detach();
    }
    while (rounds[0] < 3 || rounds[1] < 3) std::this_thread::yield();
    std::printf("home=%s\nlast=%s\n", testsupport::home().c_str(), DiskDataStorage::pathForDataFile("last").c_str());
    std::fflush(stdout);
    DiskDataStorage::storeData(Bytes{'e', 'n', 'd'}, "last", nullptr);
    std::exit(0);
}

// The process may exit while other threads store and read: the exit waits
// for what was queued before it and pulls nothing from under the others.
TEST(DiskDataStorage, AnExitWhileThreadsStoreWritesWhatWasQueuedAndCrashesNothing) {
    for (int round = 0; round < 6; ++round) {
        const testsupport::ChildRun child =
            testsupport::runDisabledCasesInAChild("DiskDataStorageExit.DISABLED_ExitWhileThreadsStore");
        ASSERT_NE(child.status, -1);
        const std::string& output = child.output;
        EXPECT_TRUE(child.exitedCleanly()) << "round " << round << ":\n" << output;
        auto line = [&](const std::string& name) {
            const size_t at = output.find(name + "=");
            if (at == std::string::npos) return std::string();
            const size_t from = at + name.size() + 1;
            return output.substr(from, output.find('\n', from) - from);
        };
        const std::string childHome = line("home");
        ASSERT_FALSE(childHome.empty()) << output;
        EXPECT_EQ(foundation::readFile(line("last")), std::string("end")) << "round " << round;
        foundation::removeItem(childHome);
    }
}
