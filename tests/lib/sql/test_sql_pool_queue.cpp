// The pool and the queue, from several threads on one file.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lib/sql/SqlDatabasePool.h"
#include "lib/sql/SqlDatabaseQueue.h"
#include "platform/foundation/Assert.h"
#include "tests/lib/sql/SqlTestSupport.h"

namespace {

constexpr int kThreads = 6;
constexpr int kRowsPerThread = 40;

void runThreads(const std::function<void(int)>& body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
    for (auto& th : threads) th.join();
}

}  // namespace

TEST(SqlDatabasePool, HandlesAreReusedAndCounted) {
    SqlDatabasePool pool(dbPath());
    auto a = pool.db();
    auto b = pool.db();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->checkedOut());
    EXPECT_EQ(pool.countOfCheckedOutDatabases(), 2u);
    EXPECT_EQ(pool.countOfCheckedInDatabases(), 0u);
    pool.pushDatabaseBackInPool(a);
    EXPECT_FALSE(a->checkedOut());
    EXPECT_EQ(pool.countOfCheckedInDatabases(), 1u);
    EXPECT_EQ(pool.countOfOpenDatabases(), 2u);
    EXPECT_EQ(pool.db(), a);               // the idle handle comes back out
    pool.pushDatabaseBackInPool(nullptr);  // ignored

    pool.releaseAllDatabases();
    EXPECT_EQ(pool.countOfOpenDatabases(), 0u);
}

// Putting back a handle that is already idle is the caller's programming
// error: an assertion with the pool's message, and the pool is left as it
// was (the handle idle once, the other still out).
TEST(SqlDatabasePool, HandlePutBackTwiceIsAnAssertion) {
    SqlDatabasePool pool(dbPath());
    auto a = pool.db();
    auto b = pool.db();
    ASSERT_TRUE(a && b);
    pool.pushDatabaseBackInPool(a);

    std::vector<std::string> failures;
    auto old =
        foundation::setAssertionHandler([&](const foundation::AssertionFailure& f) { failures.push_back(f.message); });
    pool.pushDatabaseBackInPool(a);
    foundation::setAssertionHandler(old);

    EXPECT_EQ(failures, std::vector<std::string>{"Database already in pool: The SqlDatabase being put back into the "
                                                 "pool is already present in the pool"});
    EXPECT_EQ(pool.countOfCheckedInDatabases(), 1u);
    EXPECT_EQ(pool.countOfCheckedOutDatabases(), 1u);
    EXPECT_FALSE(a->checkedOut());
    EXPECT_TRUE(b->checkedOut());
    EXPECT_EQ(pool.db(), a);
}

TEST(SqlDatabasePool, MaximumNumberOfHandles) {
    SqlDatabasePool pool(dbPath());
    pool.setMaximumNumberOfDatabasesToCreate(2);
    LogCapture log;
    pool.inDatabase([&](SqlDatabase* first) {
        ASSERT_NE(first, nullptr);
        pool.inDatabase([&](SqlDatabase* second) {
            ASSERT_NE(second, nullptr);
            pool.inDatabase([&](SqlDatabase* third) { EXPECT_EQ(third, nullptr); });
        });
    });
    EXPECT_TRUE(log.contains("Maximum number of databases (2) has already been reached!"));
    EXPECT_EQ(pool.countOfCheckedInDatabases(), 2u);
    EXPECT_EQ(pool.countOfCheckedOutDatabases(), 0u);
}

TEST(SqlDatabasePool, DelegateAndOpenFailures) {
    struct Refuse : SqlDatabasePoolDelegate {
        int asked = 0;
        unsigned long outWhileAsked = 0;
        bool databasePool(SqlDatabasePool& pool, SqlDatabase& db) override {
            ++asked;
            EXPECT_NE(db.sqliteHandle(), nullptr);
            outWhileAsked = pool.countOfCheckedOutDatabases();  // the pool is not locked here
            return false;
        }
    } refuse;
    SqlDatabasePool pool(dbPath());
    pool.setDelegate(&refuse);
    EXPECT_EQ(pool.db(), nullptr);
    EXPECT_EQ(refuse.asked, 1);
    EXPECT_EQ(refuse.outWhileAsked, 1u);
    EXPECT_EQ(pool.countOfOpenDatabases(), 0u);

    // An idle handle the delegate refuses leaves the pool too, instead of
    // staying counted as in use with nobody to give it back.
    pool.setDelegate(nullptr);
    pool.setMaximumNumberOfDatabasesToCreate(1);
    pool.pushDatabaseBackInPool(pool.db());
    ASSERT_EQ(pool.countOfCheckedInDatabases(), 1u);
    pool.setDelegate(&refuse);
    EXPECT_EQ(pool.db(), nullptr);
    EXPECT_EQ(pool.countOfOpenDatabases(), 0u);
    pool.setDelegate(nullptr);
    EXPECT_NE(pool.db(), nullptr) << "the refused handle still counts against the maximum";

    LogCapture log;
    SqlDatabasePool broken(testsupport::home() + "/missing/dir/x.db");
    EXPECT_EQ(broken.db(), nullptr);
    EXPECT_TRUE(log.contains("Could not open up the database at path"));
    bool ran = false;
    EXPECT_FALSE(broken.inTransaction([&](SqlDatabase* db, bool&) { ran = db != nullptr; }));
    EXPECT_FALSE(ran);
    foundation::ErrorRef error;
    EXPECT_FALSE(broken.inSavePoint([](SqlDatabase*, bool&) {}, &error));
    EXPECT_TRUE(error);
}

// A delegate destroyed while its pool lives is not asked again: the pool
// hands out handles as it does without one.
TEST(SqlDatabasePool, ADelegateThatWentIsNotAsked) {
    struct Refuse : SqlDatabasePoolDelegate {
        bool databasePool(SqlDatabasePool&, SqlDatabase&) override { return false; }
    };
    SqlDatabasePool pool(dbPath());
    auto refuse = std::make_unique<Refuse>();
    pool.setDelegate(refuse.get());
    EXPECT_EQ(pool.db(), nullptr);
    refuse.reset();
    EXPECT_EQ(pool.delegate(), nullptr);
    EXPECT_NE(pool.db(), nullptr);
}

TEST(SqlDatabasePool, ConcurrentTransactionsLoseNothing) {
    SqlDatabasePool pool(dbPath());
    pool.inDatabase([](SqlDatabase* db) { ASSERT_TRUE(db->executeUpdate("create table t(thread, n)")); });
    std::atomic<int> failures{0};
    runThreads([&](int t) {
        for (int n = 0; n < kRowsPerThread; ++n) {
            bool ok = pool.inTransaction([&](SqlDatabase* db, bool& rollback) {
                if (!db || !db->executeUpdate("insert into t values (?, ?)", {t, n})) ++failures;
                // Every fifth transaction is rolled back.
                rollback = n % 5 == 4;
            });
            if (!ok) ++failures;
        }
    });
    EXPECT_EQ(failures, 0);
    int expected = kThreads * (kRowsPerThread - kRowsPerThread / 5);
    pool.inDatabase([&](SqlDatabase* db) {
        EXPECT_EQ(db->intForQuery("select count(*) from t"), expected);
        EXPECT_EQ(db->intForQuery("select count(*) from t where n % 5 = 4"), 0);
    });
    EXPECT_LE(pool.countOfOpenDatabases(), unsigned(kThreads));
    EXPECT_EQ(pool.countOfCheckedOutDatabases(), 0u);
}

TEST(SqlDatabasePool, SavePointRollbackAndDeferredTransaction) {
    SqlDatabasePool pool(dbPath());
    pool.inDatabase([](SqlDatabase* db) { ASSERT_TRUE(db->executeUpdate("create table t(a)")); });
    foundation::ErrorRef error;
    EXPECT_TRUE(pool.inSavePoint(
        [](SqlDatabase* db, bool& rollback) {
            EXPECT_TRUE(db->executeUpdate("insert into t values (1)"));
            rollback = true;
        },
        &error));
    EXPECT_EQ(error, nullptr);
    EXPECT_TRUE(pool.inDeferredTransaction(
        [](SqlDatabase* db, bool&) { EXPECT_TRUE(db->executeUpdate("insert into t values (2)")); }));
    pool.inDatabase([](SqlDatabase* db) { EXPECT_EQ(db->intForQuery("select sum(a) from t"), 2); });
}

TEST(SqlDatabaseQueue, ConcurrentBlocksRunOneAtATime) {
    auto queue = SqlDatabaseQueue::databaseQueueWithPath(dbPath());
    ASSERT_TRUE(queue);
    ASSERT_TRUE(queue->inDatabase([](SqlDatabase& db) { ASSERT_TRUE(db.executeUpdate("create table t(n)")); }));
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> failures{0};
    runThreads([&](int t) {
        for (int n = 0; n < kRowsPerThread; ++n) {
            bool ok = queue->inTransaction([&](SqlDatabase& db, bool&) {
                if (++inside != 1) ++overlaps;
                if (!db.executeUpdate("insert into t values (?)", {t * 1000 + n})) ++failures;
                --inside;
            });
            if (!ok) ++failures;
        }
    });
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(failures, 0);
    queue->inDatabase([](SqlDatabase& db) {
        EXPECT_EQ(db.intForQuery("select count(distinct n) from t"), kThreads * kRowsPerThread);
    });
}

// A block that calls its own queue is refused instead of waiting for ever.
TEST(SqlDatabaseQueue, CallFromInsideItsOwnBlockIsRefused) {
    auto queue = SqlDatabaseQueue::databaseQueueWithPath(dbPath());
    ASSERT_TRUE(queue);
    LogCapture log;
    bool innerRan = false;
    bool innerResult = true;
    foundation::ErrorRef savePointError;
    bool savePointResult = true;
    EXPECT_TRUE(queue->inDatabase([&](SqlDatabase& db) {
        EXPECT_TRUE(db.executeUpdate("create table t(a)"));
        innerResult = queue->inDatabase([&](SqlDatabase&) { innerRan = true; });
        savePointResult = queue->inSavePoint([&](SqlDatabase&, bool&) { innerRan = true; }, &savePointError);
        queue->close();  // refused as well: the handle stays open
        EXPECT_TRUE(db.executeUpdate("insert into t values (1)"));
    }));
    EXPECT_FALSE(innerRan);
    EXPECT_FALSE(innerResult);
    EXPECT_FALSE(savePointResult);
    EXPECT_TRUE(savePointError);
    EXPECT_TRUE(log.contains("called from inside one of its own blocks"));
    // The queue still works afterwards, from this thread and from another.
    int sum = -1;
    std::thread([&] {
        queue->inDatabase([&](SqlDatabase& db) { sum = db.intForQuery("select sum(a) from t"); });
    }).join();
    EXPECT_EQ(sum, 1);
}

TEST(SqlDatabaseQueue, RollbackSavePointCloseAndReopen) {
    auto queue = SqlDatabaseQueue::databaseQueueWithPath(dbPath());
    ASSERT_TRUE(queue);
    queue->inDatabase([](SqlDatabase& db) { ASSERT_TRUE(db.executeUpdate("create table t(a)")); });
    EXPECT_TRUE(queue->inTransaction([](SqlDatabase& db, bool& rollback) {
        EXPECT_TRUE(db.executeUpdate("insert into t values (1)"));
        rollback = true;
    }));
    foundation::ErrorRef savePointError;
    EXPECT_TRUE(queue->inSavePoint(
        [](SqlDatabase& db, bool& rollback) {
            EXPECT_TRUE(db.executeUpdate("insert into t values (2)"));
            rollback = true;
        },
        &savePointError));
    EXPECT_EQ(savePointError, nullptr);
    EXPECT_TRUE(queue->inDeferredTransaction(
        [](SqlDatabase& db, bool&) { EXPECT_TRUE(db.executeUpdate("insert into t values (4)")); }));

    queue->close();
    LogCapture log;
    std::unique_ptr<SqlResultSet> kept;
    EXPECT_TRUE(queue->inDatabase([&](SqlDatabase& db) { kept = rowsOf(db.executeQuery("select sum(a) from t")); }));
    ASSERT_TRUE(kept && kept->next());
    EXPECT_EQ(kept->intForColumnIndex(0), 4);
    kept.reset();
    EXPECT_TRUE(log.contains("Warning: there is at least one open result set around after performing"));

    EXPECT_EQ(SqlDatabaseQueue::databaseQueueWithPath(testsupport::home() + "/missing/dir/x.db"), nullptr);
    EXPECT_TRUE(log.contains("Could not create database queue for path"));
}

// The last owner of a queue or a pool may let it go from inside one of its
// own blocks: the call that runs the block keeps it alive until it returns.
TEST(SqlDatabaseQueue, QueueReleasedInsideItsOwnBlockLivesUntilTheCallEnds) {
    auto queue = SqlDatabaseQueue::databaseQueueWithPath(dbPath());
    ASSERT_TRUE(queue);
    bool ran = false;
    EXPECT_TRUE(queue->inDatabase([&](SqlDatabase& db) {
        queue.reset();
        ran = db.executeUpdate("create table t(a)");
    }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(queue, nullptr);
}

TEST(SqlDatabasePool, PoolReleasedInsideItsOwnBlockLivesUntilTheCallEnds) {
    auto pool = SqlDatabasePool::databasePoolWithPath(dbPath());
    bool ran = false;
    pool->inDatabase([&](SqlDatabase* db) {
        pool.reset();
        ran = db && db->executeUpdate("create table t(a)");
    });
    EXPECT_TRUE(ran);
    pool = SqlDatabasePool::databasePoolWithPath(dbPath());
    EXPECT_TRUE(pool->inTransaction([&](SqlDatabase* db, bool&) {
        pool.reset();
        ASSERT_TRUE(db);
        EXPECT_TRUE(db->executeUpdate("insert into t values (1)"));
    }));
}

// A block that leaves a transaction open hands back a handle that would
// hold the file's lock while idle, and give its half-done work to the next
// caller: the pool rolls it back as the handle comes back.
TEST(SqlDatabasePool, HandleBackWithAnOpenTransactionIsRolledBack) {
    auto pool = SqlDatabasePool::databasePoolWithPath(dbPath());
    pool->inDatabase([](SqlDatabase* db) { ASSERT_TRUE(db && db->executeUpdate("create table t(a)")); });
    LogCapture log;
    pool->inDatabase([](SqlDatabase* db) {
        ASSERT_TRUE(db->beginTransaction());
        ASSERT_TRUE(db->executeUpdate("insert into t values (1)"));
    });
    ASSERT_EQ(pool->countOfCheckedInDatabases(), 1u);
    SqlDatabase other(dbPath());
    ASSERT_TRUE(other.open());
    other.setBusyRetryTimeout(1);
    other.setMaxBusyRetryTimeInterval(0.2);
    EXPECT_TRUE(other.executeUpdate("insert into t values (2)"));
    pool->inDatabase([](SqlDatabase* db) {
        EXPECT_FALSE(db->inTransaction());
        EXPECT_EQ(db->intForQuery("select sum(a) from t"), 2);
    });
    EXPECT_TRUE(log.contains("rolled back"));
}

// A handle a block closed is opened again for the next block, as one the
// queue closed is.
TEST(SqlDatabaseQueue, HandleClosedByABlockIsReopenedForTheNext) {
    auto queue = SqlDatabaseQueue::databaseQueueWithPath(dbPath());
    ASSERT_TRUE(queue);
    EXPECT_TRUE(queue->inDatabase([](SqlDatabase& db) {
        EXPECT_TRUE(db.executeUpdate("create table t(a)"));
        EXPECT_TRUE(db.close());
    }));
    bool wrote = false;
    EXPECT_TRUE(queue->inDatabase([&](SqlDatabase& db) { wrote = db.executeUpdate("insert into t values (1)"); }));
    EXPECT_TRUE(wrote);
    // Closed inside a transaction: it could not end, and nothing of it stays.
    EXPECT_FALSE(queue->inTransaction([](SqlDatabase& db, bool&) {
        EXPECT_TRUE(db.executeUpdate("insert into t values (2)"));
        db.close();
    }));
    EXPECT_TRUE(queue->inDatabase([](SqlDatabase& db) { EXPECT_EQ(db.intForQuery("select count(*) from t"), 1); }));
}
