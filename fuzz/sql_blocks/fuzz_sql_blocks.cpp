// The SQL layer's block forms driven by a sequence of calls read from the
// input: a database handle's save points, a queue's and a pool's blocks and
// transactions, and SQL functions, whose code (the blocks and the functions)
// writes, throws, lets go of the handle, queue or pool that called it, closes
// the handle, calls back into the same queue or pool, asks for a rollback,
// or tidies the handle up, at any step; forms given no block, and functions
// made without one.
//
// Checked after every call: an exception that leaves a call is only the one
// a block threw; the pool has no handle out; no handle the input holds is
// inside a transaction; another connection can take the file's write lock
// at once (nothing was left holding it); and the rows on the file are those
// of the writes the forms reported kept.
//
// Encoding: the input is read byte by byte; each call is one byte (the call
// is that byte modulo the number of calls) followed by the bytes it takes as
// arguments (0 where the input has ended). At most kMaxCalls calls run.
#include <sqlite3.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/support/ByteReader.h"
#include "fuzz/support/TempFolder.h"
#include "lib/sql/SqlDatabase.h"
#include "lib/sql/SqlDatabasePool.h"
#include "lib/sql/SqlDatabaseQueue.h"
#include "platform/foundation/Log.h"

namespace {

constexpr int kMaxCalls = 48;
constexpr int kMaxDepth = 2;

using fuzzsupport::ByteReader;

// What a block throws; any other exception out of a call is a finding.
struct BlockThrew {};

const std::string& path() {
    static const fuzzsupport::TempFolder dir("quenta-fuzz-sql");
    static const std::string file = dir.path() + "/blocks.db";
    return file;
}

// A busy file is given up at once: a handle waiting for another the input
// holds would only slow the run down.
void quick(SqlDatabase& db) {
    db.setBusyRetryTimeout(2);
    db.setMaxBusyRetryTimeInterval(0.05);
}

struct QuickPool : SqlDatabasePoolDelegate {
    bool databasePool(SqlDatabasePool&, SqlDatabase& db) override {
        quick(db);
        return true;
    }
};

struct World {
    std::shared_ptr<SqlDatabase> db;
    std::shared_ptr<SqlDatabaseQueue> queue;
    std::shared_ptr<SqlDatabasePool> pool;
    QuickPool poolDelegate;
    int64_t rows = 0;  // the rows the forms reported kept
    int depth = 0;
    ByteReader* in = nullptr;

    void makeDb() {
        db = SqlDatabase::databaseWithPath(path());
        if (!db->open()) abort();
        quick(*db);
    }
    void makeQueue() { queue = SqlDatabaseQueue::databaseQueueWithPath(path()); }
    void makePool() {
        pool = SqlDatabasePool::databasePoolWithPath(path());
        pool->setDelegate(&poolDelegate);
    }
};

// A block's or a function's steps, read from the input: up to three acts
// on the handle it was given. Writes that went in are counted in `written`.
// `owner` is what called it (0 the database, 1 the queue, 2 the pool).
void act(World& w, SqlDatabase* db, int owner, bool& rollback, int& written, bool inFunction) {
    ByteReader& in = *w.in;
    for (int n = in.byte() % 4; n > 0; --n) {
        // The database's own blocks and functions find it where the input
        // keeps it: gone once an act let it go.
        if (owner == 0) db = w.db.get();
        switch (in.byte() % 10) {
            case 0:
            case 1:
                // A write (refused from inside a function called by an update).
                if (db && db->executeUpdate("insert into t values (?)", {int64_t(in.byte())})) ++written;
                break;
            case 2:
                throw BlockThrew();
            case 3:
                rollback = true;
                break;
            case 4:
                // Lets go of what called it.
                if (owner == 0) w.db.reset();
                if (owner == 1) w.queue.reset();
                if (owner == 2) w.pool.reset();
                break;
            case 5:
                if (db) db->close();
                break;
            case 6:
                if (db) {
                    db->closeOpenResultSets();
                    db->clearCachedStatements();
                }
                break;
            case 7:
                // Calls back into the same queue (refused) or pool (another handle).
                if (inFunction || w.depth >= kMaxDepth) break;
                if (owner == 1 && w.queue) w.queue->inDatabase([](SqlDatabase&) {});
                if (owner == 2 && w.pool) {
                    ++w.depth;
                    w.pool->inDatabase([&](SqlDatabase* inner) {
                        if (inner && inner->executeUpdate("insert into t values (7)")) ++w.rows;
                    });
                    --w.depth;
                }
                break;
            case 8:
                if (db) db->setShouldCacheStatements(in.byte() & 1);
                break;
            default:
                if (db) (void)db->intForQuery("select count(*) from t");
                break;
        }
    }
}

// A write through the SQL function "f", whose block acts as read from the
// input; rows it wrote as an update count once the update reports done.
void functionCall(World& w) {
    if (!w.db) return;
    ByteReader& in = *w.in;
    const uint8_t how = in.byte();
    if (how % 5 == 0) {
        w.db->makeFunctionNamed("f", 1, nullptr);  // refused
        return;
    }
    // The block reads its acts when it runs, from the input as it is then.
    w.db->makeFunctionNamed("f", 1, [&w](sqlite3_context* context, int, sqlite3_value** argv) {
        bool rollback = false;
        int written = 0;
        // Writes of its own go in only while a query steps (an update
        // refuses them), each on its own.
        try {
            act(w, w.db.get(), 0, rollback, written, true);
        } catch (const BlockThrew&) {
            w.rows += written;
            sqlite3_result_error(context, "the block threw", -1);
            return;
        }
        w.rows += written;
        sqlite3_result_int64(context, sqlite3_value_int64(argv[0]));
    });
    // Not held here: the function may let go of the last reference to it.
    SqlDatabase* db = w.db.get();
    if (how & 1) {
        if (db->executeUpdate("insert into t values (f(?))", {int64_t(how)})) ++w.rows;
    } else {
        auto rows = db->executeQuery("select f(a) from t limit 3");
        if (rows)
            while ((*rows)->next()) {}
    }
}

// A form of the database, the queue or the pool, its block acting as read.
void blockForm(World& w) {
    ByteReader& in = *w.in;
    const uint8_t which = in.byte();
    const bool none = in.byte() % 8 == 0;
    bool rollback = false;
    int written = 0;
    bool kept = false;
    bool keepsWhatever = false;  // the plain blocks keep each write at once
    try {
        switch (which % 8) {
            case 0:
                if (!w.db) return;
                kept = none ? w.db->inSavePoint(nullptr) : w.db->inSavePoint([&, db = w.db.get()](bool& r) {
                    act(w, db, 0, rollback, written, false);
                    r = rollback;
                });
                break;
            case 1:
            case 2:
                if (!w.queue) return;
                if (none) {
                    kept = which % 8 == 1 ? w.queue->inTransaction(nullptr) : w.queue->inSavePoint(nullptr);
                    break;
                }
                {
                    auto block = [&](SqlDatabase& db, bool& r) {
                        quick(db);
                        act(w, &db, 1, rollback, written, false);
                        r = rollback;
                    };
                    kept = which % 8 == 1 ? w.queue->inTransaction(block) : w.queue->inSavePoint(block);
                }
                break;
            case 3:
                if (!w.queue) return;
                keepsWhatever = true;
                w.queue->inDatabase(none ? nullptr : std::function<void(SqlDatabase&)>([&](SqlDatabase& db) {
                    quick(db);
                    act(w, &db, 1, rollback, written, false);
                }));
                break;
            case 4:
            case 5:
            case 6: {
                if (!w.pool) return;
                std::function<void(SqlDatabase*, bool&)> block;
                if (!none)
                    block = [&](SqlDatabase* db, bool& r) {
                        act(w, db, 2, rollback, written, false);
                        r = rollback;
                    };
                if (which % 8 == 4) kept = w.pool->inTransaction(block);
                if (which % 8 == 5) kept = w.pool->inDeferredTransaction(block);
                if (which % 8 == 6) kept = w.pool->inSavePoint(block);
                break;
            }
            default:
                if (!w.pool) return;
                keepsWhatever = true;
                w.pool->inDatabase(none ? nullptr : std::function<void(SqlDatabase*)>([&](SqlDatabase* db) {
                    act(w, db, 2, rollback, written, false);
                }));
                break;
        }
    } catch (const BlockThrew&) {
        if (keepsWhatever) w.rows += written;
        return;
    }
    if (keepsWhatever || (kept && !rollback)) w.rows += written;
}

// Nothing is left half-way: see the top of the file.
void check(World& w) {
    if (w.pool && w.pool->countOfCheckedOutDatabases() != 0) abort();
    if (w.db && w.db->sqliteHandle() && !sqlite3_get_autocommit(w.db->sqliteHandle())) abort();
    SqlDatabase other(path());
    if (!other.open()) abort();
    quick(other);
    if (!other.beginTransaction() || !other.rollback()) abort();
    if (other.intForQuery("select count(*) from t") != w.rows) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The layer logs every refusal; the run needs none of it.
    foundation::setLogSink([](const std::string&) {});
    (void)path();
    return 0;
}

// Calls: 0-3 a block form, 4-5 a write or a query through the function, 6 make
// the database, queue or pool again (letting go of the old one), 7 let one go.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    World w;
    w.in = &in;
    {
        SqlDatabase setup(path());
        if (!setup.open() || !setup.executeUpdate("drop table if exists t") ||
            !setup.executeUpdate("create table t(a)"))
            abort();
    }
    w.makeDb();
    w.makeQueue();
    w.makePool();
    for (int calls = 0; calls < kMaxCalls && in.more(); ++calls) {
        const uint8_t call = in.byte() % 8;
        if (call < 4) {
            blockForm(w);
        } else if (call < 6) {
            try {
                functionCall(w);
            } catch (const BlockThrew&) {
                abort();  // a function's throw never leaves SQLite's call of it
            }
        } else {
            const uint8_t which = in.byte() % 3;
            const bool again = call == 6;
            if (which == 0) again ? w.makeDb() : w.db.reset();
            if (which == 1) again ? w.makeQueue() : w.queue.reset();
            if (which == 2) again ? w.makePool() : w.pool.reset();
        }
        check(w);
    }
    return 0;
}
