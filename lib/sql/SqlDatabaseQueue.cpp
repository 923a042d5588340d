#include "lib/sql/SqlDatabaseQueue.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RollbackGuard.h"

namespace {
std::atomic<long> queueSavePointCounter{0};
}

SqlDatabaseQueue::SqlDatabaseQueue(std::string path) : path_(std::move(path)) {
    auto database = SqlDatabase::databaseWithPath(path_);
    if (database->open()) {
        db_ = std::move(database);
    } else {
        foundation::log("Could not create database queue for path ", path_);
    }
}

std::shared_ptr<SqlDatabaseQueue> SqlDatabaseQueue::databaseQueueWithPath(std::string path) {
    auto queue = std::make_shared<SqlDatabaseQueue>(std::move(path));
    if (!queue->valid()) return nullptr;
    return queue;
}

bool SqlDatabaseQueue::valid() const {
    // Inside one of our own blocks the lock is already held by this thread.
    if (owner_.load() == std::this_thread::get_id()) return db_ != nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    return db_ != nullptr;
}

bool SqlDatabaseQueue::run(const char* what, const std::function<void(SqlDatabase& db)>& fn) {
    if (!fn) {
        foundation::log("SqlDatabaseQueue ", what, " without a block: refused");
        return false;
    }
    if (owner_.load() == std::this_thread::get_id()) {
        foundation::log("SqlDatabaseQueue ", what, " called from inside one of its own blocks: refused");
        return false;
    }
    // The block may drop the last owner of the queue: it lives until the
    // call returns (declared first, so it goes last).
    const auto keepAlive = weak_from_this().lock();
    std::lock_guard<std::mutex> guard(lock_);
    owner_.store(std::this_thread::get_id());
    struct Release {
        std::atomic<std::thread::id>& owner;
        ~Release() { owner.store(std::thread::id()); }
    } release{owner_};

    // Closed by the queue (no handle) or by a block (a closed one): opened
    // again, with the settings a block gave it.
    if (!db_ || !db_->sqliteHandle()) {
        auto database = db_ ? db_ : SqlDatabase::databaseWithPath(path_);
        if (!database->open()) {
            foundation::log("SqlDatabaseQueue could not reopen database for path ", path_);
            return false;
        }
        db_ = std::move(database);
    }
    // The handle lives for the block's whole length, whatever the block does.
    const std::shared_ptr<SqlDatabase> db = db_;
    fn(*db);
    return true;
}

bool SqlDatabaseQueue::inDatabase(const std::function<void(SqlDatabase& db)>& block) {
    if (!block) return run("inDatabase", nullptr);
    return run("inDatabase", [&](SqlDatabase& db) {
        block(db);
        if (db.hasOpenResultSets()) {
            foundation::log(
                "Warning: there is at least one open result set around after performing "
                "[SqlDatabaseQueue inDatabase:]");
        }
    });
}

bool SqlDatabaseQueue::transaction(bool deferred, const std::function<void(SqlDatabase&, bool&)>& block) {
    if (!block) return run(deferred ? "inDeferredTransaction" : "inTransaction", nullptr);
    bool ok = false;
    bool ran = run(deferred ? "inDeferredTransaction" : "inTransaction", [&](SqlDatabase& db) {
        if (!(deferred ? db.beginDeferredTransaction() : db.beginTransaction())) {
            foundation::log("SqlDatabaseQueue could not begin a transaction: ", db.lastErrorMessage());
            return;
        }
        bool shouldRollback = false;
        {
            // A block that throws leaves no transaction open: later writes
            // would join it and be lost when the handle closes.
            const foundation::RollbackGuard undo([&] {
                if (db.inTransaction()) db.rollback();
            });
            block(db, shouldRollback);
        }
        ok = shouldRollback ? db.rollback() : db.commit();
        if (!ok && db.inTransaction()) db.rollback();
    });
    return ran && ok;
}

bool SqlDatabaseQueue::inTransaction(const std::function<void(SqlDatabase& db, bool& rollback)>& block) {
    return transaction(false, block);
}

bool SqlDatabaseQueue::inDeferredTransaction(const std::function<void(SqlDatabase& db, bool& rollback)>& block) {
    return transaction(true, block);
}

bool SqlDatabaseQueue::inSavePoint(const std::function<void(SqlDatabase& db, bool& rollback)>& block,
                                   foundation::ErrorRef* error) {
    if (!block) {
        if (error)
            *error = foundation::Error::make(kSqlErrorDomain, SQLITE_MISUSE, "no block to run in the save point");
        return run("inSavePoint", nullptr);
    }
    std::string name = "savePoint" + std::to_string(++queueSavePointCounter);
    bool ok = false;
    bool ran = run("inSavePoint", [&](SqlDatabase& db) {
        ok = db.startSavePointWithName(name, error);
        if (!ok) return;
        bool shouldRollback = false;
        {
            // A block that throws leaves nothing of the save point behind.
            const foundation::RollbackGuard undo([&] {
                db.rollbackToSavePointWithName(name);
                db.releaseSavePointWithName(name);
            });
            block(db, shouldRollback);
        }
        if (shouldRollback) ok = db.rollbackToSavePointWithName(name, error);
        // Rolling back to a save point keeps it open, and with it the
        // transaction it began: it is released as well, so the handle is
        // left outside any transaction. The first error is the one kept.
        foundation::ErrorRef releaseError;
        if (!db.releaseSavePointWithName(name, &releaseError)) {
            if (ok && error) *error = releaseError;
            ok = false;
        }
    });
    if (!ran && error)
        *error =
            foundation::Error::make(kSqlErrorDomain, SQLITE_MISUSE, "the queue refused the call or could not open");
    return ran && ok;
}

void SqlDatabaseQueue::close() {
    if (owner_.load() == std::this_thread::get_id()) {
        foundation::log("SqlDatabaseQueue close called from inside one of its own blocks: refused");
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (db_) db_->close();
    db_.reset();
}
