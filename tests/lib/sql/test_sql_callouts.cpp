// The caller's code the SQL layer runs inside its own calls (the blocks of
// the database, the queue and the pool, SQL functions): a block that throws,
// lets go of what called it or calls back in leaves every handle whole.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/sql/SqlDatabase.h"
#include "lib/sql/SqlDatabasePool.h"
#include "lib/sql/SqlDatabaseQueue.h"
#include "tests/lib/sql/SqlTestSupport.h"

namespace {

struct BlockFailed : std::runtime_error {
    BlockFailed() : std::runtime_error("the block failed") {}
};

// The rows of t, read through a connection of its own.
int rowsOnFile() {
    SqlDatabase reader(dbPath());
    EXPECT_TRUE(reader.open());
    return reader.intForQuery("select count(*) from t");
}

// Another connection may take the file's write lock at once: nothing was
// left holding it.
bool fileIsFree() {
    SqlDatabase other(dbPath());
    if (!other.open()) return false;
    other.setBusyRetryTimeout(1);
    other.setMaxBusyRetryTimeInterval(0.2);
    return other.beginTransaction() && other.rollback();
}

}  // namespace

// Every block form, its block writing a row and then throwing: the exception
// reaches the caller, the write is undone, the file's lock is free, the
// handle is back where it belongs and the same form runs again.
TEST(SqlCallouts, ABlockThatThrowsLeavesNoTransactionOpen) {
    {
        SqlDatabase setup(dbPath());
        ASSERT_TRUE(setup.open());
        ASSERT_TRUE(setup.executeUpdate("create table t(a)"));
    }
    auto database = SqlDatabase::databaseWithPath(dbPath());
    ASSERT_TRUE(database->open());
    auto queue = SqlDatabaseQueue::databaseQueueWithPath(dbPath());
    ASSERT_TRUE(queue);
    auto pool = SqlDatabasePool::databasePoolWithPath(dbPath());

    // Each form runs `write` in its block, then calls `then`.
    using Form = std::function<bool(const std::function<void(SqlDatabase&)>& write)>;
    struct Case {
        const char* name;
        Form form;
    };
    const std::vector<Case> cases = {
        {"database inSavePoint", [&](auto& write) { return database->inSavePoint([&](bool&) { write(*database); }); }},
        {"queue inTransaction",
         [&](auto& write) { return queue->inTransaction([&](SqlDatabase& db, bool&) { write(db); }); }},
        {"queue inDeferredTransaction",
         [&](auto& write) { return queue->inDeferredTransaction([&](SqlDatabase& db, bool&) { write(db); }); }},
        {"queue inSavePoint",
         [&](auto& write) { return queue->inSavePoint([&](SqlDatabase& db, bool&) { write(db); }); }},
        {"pool inTransaction",
         [&](auto& write) { return pool->inTransaction([&](SqlDatabase* db, bool&) { write(*db); }); }},
        {"pool inDeferredTransaction",
         [&](auto& write) { return pool->inDeferredTransaction([&](SqlDatabase* db, bool&) { write(*db); }); }},
        {"pool inSavePoint",
         [&](auto& write) { return pool->inSavePoint([&](SqlDatabase* db, bool&) { write(*db); }); }},
        // The plain block holds no transaction of its own: one it began is
        // rolled back as the handle comes back.
        {"pool inDatabase",
         [&](auto& write) {
             pool->inDatabase([&](SqlDatabase* db) {
                 ASSERT_TRUE(db->beginTransaction());
                 write(*db);
                 EXPECT_TRUE(db->commit());
             });
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = rowsOnFile();
        EXPECT_THROW(c.form([](SqlDatabase& db) {
            ASSERT_TRUE(db.executeUpdate("insert into t values (1)"));
            throw BlockFailed();
        }),
                     BlockFailed);
        EXPECT_EQ(rowsOnFile(), before);
        EXPECT_TRUE(fileIsFree());
        EXPECT_EQ(pool->countOfCheckedOutDatabases(), 0u);
        EXPECT_TRUE(sqlite3_get_autocommit(database->sqliteHandle()));
        EXPECT_FALSE(database->inTransaction());
        // The form works as before: this write is kept.
        EXPECT_TRUE(c.form([](SqlDatabase& db) { EXPECT_TRUE(db.executeUpdate("insert into t values (2)")); }));
        EXPECT_EQ(rowsOnFile(), before + 1);
    }
}

// A block that lets go of the last owner of the queue or the pool and then
// throws: the handle is still rolled back and handed back.
TEST(SqlCallouts, ABlockThatDropsItsQueueOrPoolAndThrows) {
    {
        SqlDatabase setup(dbPath());
        ASSERT_TRUE(setup.open());
        ASSERT_TRUE(setup.executeUpdate("create table t(a)"));
    }
    auto queue = SqlDatabaseQueue::databaseQueueWithPath(dbPath());
    ASSERT_TRUE(queue);
    EXPECT_THROW(queue->inTransaction([&](SqlDatabase& db, bool&) {
        ASSERT_TRUE(db.executeUpdate("insert into t values (1)"));
        queue.reset();
        throw BlockFailed();
    }),
                 BlockFailed);
    EXPECT_EQ(queue, nullptr);
    EXPECT_EQ(rowsOnFile(), 0);
    EXPECT_TRUE(fileIsFree());

    auto pool = SqlDatabasePool::databasePoolWithPath(dbPath());
    std::weak_ptr<SqlDatabasePool> watch = pool;
    std::shared_ptr<SqlDatabasePool> held;
    EXPECT_THROW(pool->inSavePoint([&](SqlDatabase* db, bool&) {
        ASSERT_TRUE(db->executeUpdate("insert into t values (1)"));
        held = watch.lock();
        pool.reset();
        throw BlockFailed();
    }),
                 BlockFailed);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->countOfCheckedOutDatabases(), 0u);
    EXPECT_EQ(held->countOfCheckedInDatabases(), 1u);
    EXPECT_EQ(rowsOnFile(), 0);
    EXPECT_TRUE(fileIsFree());
}

// An SQL function that lets go of the last reference to its own database
// while an update runs: the update ends on what is left of the statement and
// touches nothing of the handle that went, whether statements are cached or
// not. The update itself is done.
TEST(SqlCallouts, ADatabaseEndedFromInsideItsOwnUpdate) {
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "statements cached" : "statements not cached");
        const std::string name = cached ? "cached.db" : "plain.db";
        auto db = SqlDatabase::databaseWithPath(dbPath(name));
        ASSERT_TRUE(db->open());
        db->setShouldCacheStatements(cached);
        ASSERT_TRUE(db->executeUpdate("create table t(a)"));
        ASSERT_TRUE(db->executeUpdate("insert into t values (1), (2)"));
        std::shared_ptr<SqlDatabase>* holder = &db;
        db->makeFunctionNamed("ender", 1, [holder](sqlite3_context* ctx, int, sqlite3_value** argv) {
            sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]));
            auto* last = holder;  // the block goes with the database
            last->reset();
        });
        LogCapture log;
        EXPECT_TRUE(db->executeUpdate("update t set a = ender(a) + 10"));
        EXPECT_EQ(db, nullptr);
        EXPECT_TRUE(log.contains("is currently in use: not closed."));
        SqlDatabase again(dbPath(name));
        ASSERT_TRUE(again.open());
        EXPECT_EQ(again.intForQuery("select sum(a) from t"), 23);
    }
}

// The pool's delegate is asked while a handle is on its way out: one that
// throws leaves no handle counted out (it would count against the maximum
// for ever), and the pool goes on once it stops throwing.
TEST(SqlCallouts, APoolDelegateThatThrowsLeavesNoHandleOut) {
    struct Thrower : SqlDatabasePoolDelegate {
        bool raise = true;
        bool databasePool(SqlDatabasePool&, SqlDatabase&) override {
            if (raise) throw BlockFailed();
            return true;
        }
    } delegate;
    auto pool = SqlDatabasePool::databasePoolWithPath(dbPath());
    pool->setMaximumNumberOfDatabasesToCreate(1);
    pool->setDelegate(&delegate);
    EXPECT_THROW(pool->db(), BlockFailed);
    EXPECT_THROW(pool->inDatabase([](SqlDatabase*) { ADD_FAILURE() << "the block ran"; }), BlockFailed);
    EXPECT_EQ(pool->countOfOpenDatabases(), 0u);
    delegate.raise = false;
    bool ran = false;
    pool->inDatabase([&](SqlDatabase* db) { ran = db != nullptr; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(pool->countOfCheckedOutDatabases(), 0u);
}

// An SQL function made with an empty block is refused with a message, not
// left to throw out of SQLite's call of it.
TEST(SqlCallouts, AnSqlFunctionWithoutABlockIsRefused) {
    SqlDatabase db(dbPath());
    ASSERT_TRUE(db.open());
    LogCapture log;
    db.makeFunctionNamed("nothing", 0, nullptr);
    EXPECT_TRUE(log.contains("has no block: not made"));
    EXPECT_FALSE(db.executeQuery("select nothing()"));
    EXPECT_TRUE(db.executeUpdate("create table t(a)"));
}

// Every block form given no block refuses with a message, takes no handle
// and leaves no transaction, rather than throwing out of the empty call.
TEST(SqlCallouts, BlockFormsWithoutABlockAreRefused) {
    auto database = SqlDatabase::databaseWithPath(dbPath());
    ASSERT_TRUE(database->open());
    auto queue = SqlDatabaseQueue::databaseQueueWithPath(dbPath());
    ASSERT_TRUE(queue);
    auto pool = SqlDatabasePool::databasePoolWithPath(dbPath());
    LogCapture log;
    foundation::ErrorRef error;
    EXPECT_FALSE(database->inSavePoint(nullptr, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, SQLITE_MISUSE);
    EXPECT_FALSE(queue->inDatabase(nullptr));
    EXPECT_FALSE(queue->inTransaction(nullptr));
    EXPECT_FALSE(queue->inDeferredTransaction(nullptr));
    error.reset();
    EXPECT_FALSE(queue->inSavePoint(nullptr, &error));
    EXPECT_TRUE(error);
    pool->inDatabase(nullptr);
    EXPECT_FALSE(pool->inTransaction(nullptr));
    EXPECT_FALSE(pool->inDeferredTransaction(nullptr));
    error.reset();
    EXPECT_FALSE(pool->inSavePoint(nullptr, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(pool->countOfOpenDatabases(), 0u);
    EXPECT_TRUE(log.contains("refused"));
    EXPECT_TRUE(fileIsFree());
}

// A save point's block that lets go of the last owner of its database: the
// handle lives until the save point has ended, and ends then.
TEST(SqlCallouts, ADatabaseLetGoInsideItsOwnSavePoint) {
    {
        SqlDatabase setup(dbPath());
        ASSERT_TRUE(setup.open());
        ASSERT_TRUE(setup.executeUpdate("create table t(a)"));
    }
    auto db = SqlDatabase::databaseWithPath(dbPath());
    ASSERT_TRUE(db->open());
    std::weak_ptr<SqlDatabase> watch = db;
    EXPECT_TRUE(db->inSavePoint([&](bool&) {
        SqlDatabase* handle = db.get();
        db.reset();
        EXPECT_TRUE(handle->executeUpdate("insert into t values (1)"));
    }));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(rowsOnFile(), 1);
    EXPECT_TRUE(fileIsFree());
}
