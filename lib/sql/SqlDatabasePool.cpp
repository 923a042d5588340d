#include "lib/sql/SqlDatabasePool.h"

#include <algorithm>
#include <atomic>

#include "platform/foundation/Assert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RollbackGuard.h"

namespace {
std::atomic<long> poolSavePointCounter{0};
}

SqlDatabasePool::SqlDatabasePool(std::string path) : path_(std::move(path)) {}

std::shared_ptr<SqlDatabasePool> SqlDatabasePool::databasePoolWithPath(std::string path) {
    return std::make_shared<SqlDatabasePool>(std::move(path));
}

SqlDatabasePoolDelegate* SqlDatabasePool::delegate() {
    std::lock_guard<std::mutex> guard(lock_);
    return delegate_.get();
}

void SqlDatabasePool::setDelegate(SqlDatabasePoolDelegate* d) {
    std::lock_guard<std::mutex> guard(lock_);
    delegate_ = d;
}

unsigned long SqlDatabasePool::maximumNumberOfDatabasesToCreate() const { return maximumNumberOfDatabasesToCreate_; }

void SqlDatabasePool::setMaximumNumberOfDatabasesToCreate(unsigned long n) {
    std::lock_guard<std::mutex> guard(lock_);
    maximumNumberOfDatabasesToCreate_ = n;
}

std::shared_ptr<SqlDatabase> SqlDatabasePool::db() {
    // The delegate may drop the last owner of the pool: it lives until the
    // handle is out.
    const auto keepAlive = weak_from_this().lock();
    std::shared_ptr<SqlDatabase> database;
    unsigned long reachedMaximum = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!databaseInPool_.empty()) {
            database = databaseInPool_.back();
            databaseInPool_.pop_back();
        } else {
            unsigned long max = maximumNumberOfDatabasesToCreate_;
            if (max && databaseInPool_.size() + databaseOutPool_.size() >= max)
                reachedMaximum = max;
            else
                database = SqlDatabase::databaseWithPath(path_);
        }
        // Counted as in use from here on, so the maximum holds while the
        // handle is opened outside the lock.
        if (database && std::find(databaseOutPool_.begin(), databaseOutPool_.end(), database) == databaseOutPool_.end())
            databaseOutPool_.push_back(database);
    }
    if (reachedMaximum) {
        foundation::log("Maximum number of databases (", reachedMaximum, ") has already been reached!");
        return nullptr;
    }

    // Opening and asking the delegate happen outside the lock: a delegate
    // may ask the pool for its counts.
    // A delegate that throws leaves the handle out of the pool, as one that
    // refuses it does, and the exception goes on to the caller.
    const foundation::RollbackGuard leave([&] {
        database->close();
        std::lock_guard<std::mutex> guard(lock_);
        databaseOutPool_.erase(std::remove(databaseOutPool_.begin(), databaseOutPool_.end(), database),
                               databaseOutPool_.end());
    });
    bool ok = database->open();
    if (!ok) foundation::log("Could not open up the database at path ", path_);
    SqlDatabasePoolDelegate* const asked = delegate();
    if (ok && asked && !asked->databasePool(*this, *database)) {
        database->close();
        ok = false;
    }
    // A handle that did not open or that the delegate refused leaves the pool,
    // an idle one taken from it included: kept among those in use, it would
    // never be given back and would count against the maximum for ever.
    if (!ok) {
        std::lock_guard<std::mutex> guard(lock_);
        databaseOutPool_.erase(std::remove(databaseOutPool_.begin(), databaseOutPool_.end(), database),
                               databaseOutPool_.end());
        return nullptr;
    }
    database->setCheckedOut(true);
    return database;
}

void SqlDatabasePool::pushDatabaseBackInPool(const std::shared_ptr<SqlDatabase>& database) {
    if (!database) return;
    // A transaction left open would hold the file's lock while the handle
    // is idle and hand its half-done work to whoever takes it next.
    if (sqlite3* handle = database->sqliteHandle(); handle && !sqlite3_get_autocommit(handle)) {
        foundation::log("SqlDatabasePool: a handle came back inside a transaction; it is rolled back");
        database->rollback();
    }
    bool alreadyIdle = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        alreadyIdle = std::find(databaseInPool_.begin(), databaseInPool_.end(), database) != databaseInPool_.end();
        if (!alreadyIdle) {
            databaseInPool_.push_back(database);
            databaseOutPool_.erase(std::remove(databaseOutPool_.begin(), databaseOutPool_.end(), database),
                                   databaseOutPool_.end());
            database->setCheckedOut(false);
        }
    }
    // A handle put back twice was handed to two callers or returned by one
    // that still uses it: the caller's fault, not the file's. Asserted
    // outside the lock, so a handler may look at the pool; a build that goes
    // on keeps the handle idle once.
    QUENTA_ASSERT(!alreadyIdle,
                  "Database already in pool: The SqlDatabase being put back into the pool is already present in "
                  "the pool");
}

unsigned long SqlDatabasePool::countOfCheckedInDatabases() {
    std::lock_guard<std::mutex> guard(lock_);
    return databaseInPool_.size();
}

unsigned long SqlDatabasePool::countOfCheckedOutDatabases() {
    std::lock_guard<std::mutex> guard(lock_);
    return databaseOutPool_.size();
}

unsigned long SqlDatabasePool::countOfOpenDatabases() {
    std::lock_guard<std::mutex> guard(lock_);
    return databaseInPool_.size() + databaseOutPool_.size();
}

void SqlDatabasePool::releaseAllDatabases() {
    std::lock_guard<std::mutex> guard(lock_);
    databaseInPool_.clear();
    databaseOutPool_.clear();
}

void SqlDatabasePool::inDatabase(const std::function<void(SqlDatabase* db)>& block) {
    if (!block) {
        foundation::log("SqlDatabasePool inDatabase without a block: refused");
        return;
    }
    // The block may drop the last owner of the pool: it lives until the
    // handle is back.
    const auto keepAlive = weak_from_this().lock();
    auto database = db();
    {
        // A block that throws still hands the handle back (rolled back).
        const foundation::RollbackGuard back([&] { pushDatabaseBackInPool(database); });
        block(database.get());
    }
    pushDatabaseBackInPool(database);
}

bool SqlDatabasePool::beginTransaction(bool deferred, const std::function<void(SqlDatabase*, bool&)>& block) {
    if (!block) {
        foundation::log("SqlDatabasePool transaction without a block: refused");
        return false;
    }
    // The block may drop the last owner of the pool: it lives until the
    // handle is back.
    const auto keepAlive = weak_from_this().lock();
    auto database = db();
    bool shouldRollback = false;
    bool ok = false;
    if (!database) {
        block(nullptr, shouldRollback);
        return false;
    }
    if (deferred ? database->beginDeferredTransaction() : database->beginTransaction()) {
        {
            // A block that throws leaves no transaction open and no handle
            // out: rolled back and handed back.
            const foundation::RollbackGuard back([&] {
                if (database->inTransaction()) database->rollback();
                pushDatabaseBackInPool(database);
            });
            block(database.get(), shouldRollback);
        }
        ok = shouldRollback ? database->rollback() : database->commit();
        if (!ok && database->inTransaction()) database->rollback();
    } else {
        // The block never runs outside the transaction it asked for.
        foundation::log("SqlDatabasePool could not begin a transaction: ", database->lastErrorMessage());
    }
    pushDatabaseBackInPool(database);
    return ok;
}

bool SqlDatabasePool::inTransaction(const std::function<void(SqlDatabase* db, bool& rollback)>& block) {
    return beginTransaction(false, block);
}

bool SqlDatabasePool::inDeferredTransaction(const std::function<void(SqlDatabase* db, bool& rollback)>& block) {
    return beginTransaction(true, block);
}

bool SqlDatabasePool::inSavePoint(const std::function<void(SqlDatabase* db, bool& rollback)>& block,
                                  foundation::ErrorRef* error) {
    if (!block) {
        foundation::log("SqlDatabasePool inSavePoint without a block: refused");
        if (error)
            *error = foundation::Error::make(kSqlErrorDomain, SQLITE_MISUSE, "no block to run in the save point");
        return false;
    }
    // The block may drop the last owner of the pool: it lives until the
    // handle is back.
    const auto keepAlive = weak_from_this().lock();
    std::string name = "savePoint" + std::to_string(++poolSavePointCounter);
    auto database = db();
    if (!database) {
        if (error)
            *error =
                foundation::Error::make(kSqlErrorDomain, SQLITE_CANTOPEN, "no database could be taken from the pool");
        return false;
    }
    bool ok = database->startSavePointWithName(name, error);
    if (ok) {
        bool shouldRollback = false;
        {
            // A block that throws leaves nothing of the save point behind,
            // and the handle is handed back.
            const foundation::RollbackGuard back([&] {
                database->rollbackToSavePointWithName(name);
                database->releaseSavePointWithName(name);
                pushDatabaseBackInPool(database);
            });
            block(database.get(), shouldRollback);
        }
        if (shouldRollback) ok = database->rollbackToSavePointWithName(name, error);
        // Rolling back to a save point keeps it open, and with it the
        // transaction it began: it is released as well, so the handle is
        // left outside any transaction. The first error is the one kept.
        foundation::ErrorRef releaseError;
        if (!database->releaseSavePointWithName(name, &releaseError)) {
            if (ok && error) *error = releaseError;
            ok = false;
        }
    }
    pushDatabaseBackInPool(database);
    return ok;
}
