#include "lib/sql/SqlDatabase.h"

#include "platform/foundation/FileRead.h"
#include "platform/foundation/Paths.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <span>

#include "platform/foundation/Assert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RollbackGuard.h"
#include "platform/foundation/Text.h"

using foundation::Value;

namespace {

std::atomic<long> savePointCounter{0};

double realSeconds() {
    // Busy waits are real waits on another connection's lock, so they are
    // bounded by real time, not by the app's (possibly manual) clock.
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool isBusy(int rc) { return rc == SQLITE_BUSY || rc == SQLITE_LOCKED; }

foundation::ErrorRef sqlError(int code, std::string message) {
    return foundation::Error::make(kSqlErrorDomain, code, std::move(message));
}

}  // namespace

struct SqlDatabase::Binding {
    std::span<const Value> positional;
    const foundation::Dictionary* named = nullptr;
};

// ---------------------------------------------------------------------------
// Busy waits

SqlBusyWait::SqlBusyWait(const SqlDatabase& db) : db_(db) {}

bool SqlBusyWait::retry(const char* function, int line) {
    // The clock is read only once something is busy: the common path of a
    // statement that never waits costs nothing here.
    double now = realSeconds();
    if (start_ < 0) start_ = now;
    int limit = db_.busyRetryTimeout();
    double timeLimit = db_.maxBusyRetryTimeInterval();
    bool overCount = limit > 0 && retries_++ > limit;
    bool overTime = timeLimit > 0 && now - start_ > timeLimit;
    if (overCount || overTime) {
        foundation::log(function, ":", line, " Database busy (", db_.databasePath().value_or(":memory:"), ")");
        foundation::log("Database busy");
        return false;
    }
    usleep(20);
    return true;
}

// ---------------------------------------------------------------------------
// Life cycle

SqlDatabase::SqlDatabase(std::optional<std::string> path) : databasePath_(std::move(path)) {
    QUENTA_ASSERT(sqlite3_threadsafe(), "sqlite3_threadsafe()");
}

namespace {

// SQLite opens the database and its journals itself, blocking: a pipe at
// one of those paths would hold the opening thread for ever, and a link to
// /dev/zero would be taken for an empty database. Nothing but a regular
// file (or nothing) at each is opened.
bool onlyFilesAt(const std::string& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::string why;
        if (foundation::holdsOtherThanAFile(path + suffix, &why)) {
            foundation::log("not opening ", path, ": at ", path + suffix, " ", why);
            return false;
        }
    }
    return true;
}

}  // namespace

std::shared_ptr<SqlDatabase> SqlDatabase::databaseWithPath(std::optional<std::string> path) {
    return std::make_shared<SqlDatabase>(std::move(path));
}

SqlDatabase::~SqlDatabase() {
    // An update running on the handle (this end came from an SQL function
    // it called) touches nothing of it from here on.
    if (endedDuringUpdate_) *endedDuringUpdate_ = true;
    if (close()) return;
    // Refused: let go from inside one of its own SQL functions, with a
    // statement of the handle still running. No result set keeps pointing
    // here: each leaves and closes, the stepping one once its step ends. The
    // handle itself ends when its last statement is finalised.
    auto sets = openResultSets_;
    for (SqlResultSet* set : sets) set->leaveDatabase();
    openResultSets_.clear();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

std::string SqlDatabase::sqliteLibVersion() { return sqlite3_libversion(); }

bool SqlDatabase::isSQLiteThreadSafe() { return sqlite3_threadsafe() != 0; }

std::string SqlDatabase::description() const {
    return foundation::format("<SqlDatabase: %p>", static_cast<const void*>(this));
}

bool SqlDatabase::open() {
    if (db_) return true;
    if (databasePath_ && !foundation::mayWriteAt(*databasePath_)) {
        foundation::log("not opening ", *databasePath_, ": its data folder is gone");
        return false;
    }
    if (databasePath_ && !onlyFilesAt(*databasePath_)) return false;
    int rc = sqlite3_open(databasePath_ ? databasePath_->c_str() : ":memory:", &db_);
    if (rc != SQLITE_OK) {
        foundation::log("error opening!: ", rc);
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    registerFunctions();
    return true;
}

bool SqlDatabase::openWithFlags(int flags) {
    if (db_) return true;
    if (databasePath_ && !foundation::mayWriteAt(*databasePath_)) {
        foundation::log("not opening ", *databasePath_, ": its data folder is gone");
        return false;
    }
    if (databasePath_ && !onlyFilesAt(*databasePath_)) return false;
    int rc = sqlite3_open_v2(databasePath_ ? databasePath_->c_str() : ":memory:", &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        foundation::log("error opening!: ", rc);
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    registerFunctions();
    return true;
}

bool SqlDatabase::close() {
    if (isExecutingStatement_ || steppingResultSets_ > 0) {
        foundation::log("The SqlDatabase ", description(), " is currently in use: not closed.");
        return false;
    }
    // The result sets first: a statement they step is no longer in use, so
    // clearing the cache finalises it even when a caller holds it too.
    closeOpenResultSets();
    clearCachedStatements();
    for (auto& retired : retiredStatements_)
        if (auto statement = retired.lock()) statement->close();
    retiredStatements_.clear();
    if (!db_) return true;

    SqlBusyWait wait(*this);
    bool triedFinalizingOpenStatements = false;
    for (;;) {
        int rc = sqlite3_close(db_);
        if (!isBusy(rc)) {
            if (rc != SQLITE_OK) foundation::log("error closing!: ", rc);
            break;
        }
        if (!triedFinalizingOpenStatements) {
            triedFinalizingOpenStatements = true;
            while (sqlite3_stmt* leaked = sqlite3_next_stmt(db_, nullptr)) {
                foundation::log("Closing leaked statement");
                sqlite3_finalize(leaked);
            }
            continue;
        }
        if (!wait.retry(__func__, __LINE__)) {
            foundation::log("Database busy, unable to close");
            return false;
        }
    }
    db_ = nullptr;
    inTransaction_ = false;
    return true;
}

// ---------------------------------------------------------------------------
// Executing statements

void SqlDatabase::warnInUse() const { foundation::log("The SqlDatabase ", description(), " is currently in use."); }

bool SqlDatabase::beginExecuting() {
    if (!db_) return false;
    if (isExecutingStatement_) {
        warnInUse();
        return false;
    }
    isExecutingStatement_ = true;
    return true;
}

bool SqlDatabase::bindObject(const Value& value, int index, sqlite3_stmt* statement) {
    int rc = SQLITE_OK;
    switch (value.type()) {
        case Value::Type::Null:
            rc = sqlite3_bind_null(statement, index);
            break;
        case Value::Type::Bytes: {
            const auto& bytes = *value.asBytes();
            // A zero-length blob is still a blob, not NULL.
            static const uint8_t empty = 0;
            rc = sqlite3_bind_blob(statement, index, bytes.empty() ? &empty : bytes.data(), int(bytes.size()),
                                   SQLITE_TRANSIENT);
            break;
        }
        case Value::Type::Date:
            rc = sqlite3_bind_double(statement, index, value.asDate()->seconds);
            break;
        case Value::Type::Bool:
            rc = sqlite3_bind_int64(statement, index, value.boolValue() ? 1 : 0);
            break;
        case Value::Type::Int:
            rc = sqlite3_bind_int64(statement, index, value.longLongValue());
            break;
        case Value::Type::UInt:
            rc = sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(value.unsignedLongLongValue()));
            break;
        case Value::Type::Double:
        case Value::Type::Decimal:
            rc = sqlite3_bind_double(statement, index, value.doubleValue());
            break;
        case Value::Type::String: {
            const auto& s = *value.asString();
            rc = sqlite3_bind_text(statement, index, s.data(), int(s.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            std::string s = value.description();
            rc = sqlite3_bind_text(statement, index, s.data(), int(s.size()), SQLITE_TRANSIENT);
            break;
        }
    }
    return rc == SQLITE_OK;
}

void SqlDatabase::traceStatement(const std::string& sql, Kind kind, const Binding& binding) const {
    foundation::log(description(), kind == Kind::Update ? " executeUpdate: " : " executeQuery: ", sql);
    for (const auto& v : binding.positional) foundation::log("obj: ", v.description());
    if (binding.named)
        for (const auto& [k, v] : *binding.named) foundation::log("obj: ", v.description());
}

foundation::Result<std::shared_ptr<SqlStatement>> SqlDatabase::readyStatement(const std::string& sql) {
    if (cachedStatements_) {
        auto it = cachedStatements_->find(sql);
        // A cached statement that an open result set still steps through is
        // left alone; this query gets a fresh statement of its own.
        if (it != cachedStatements_->end() && !it->second->inUse()) {
            it->second->reset();
            return it->second;
        }
    }

    sqlite3_stmt* raw = nullptr;
    SqlBusyWait wait(*this);
    for (;;) {
        int rc = sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &raw, nullptr);
        if (rc == SQLITE_OK) break;
        sqlite3_finalize(raw);
        raw = nullptr;
        if (isBusy(rc)) {
            if (!wait.retry(__func__, __LINE__)) return sqlError(rc, "Database busy");
            continue;
        }
        std::string message = sqlite3_errmsg(db_);
        if (logsErrors_) {
            foundation::log("DB Error: ", lastErrorCode(), " \"", message, "\"");
            foundation::log("DB Query: ", sql);
            foundation::log("DB Path: ", databasePath_.value_or(":memory:"));
        }
        // The domain is the SQL layer's fixed one and SQLite's message the
        // error's message: a domain made of the message would change with
        // every text SQLite writes, and no caller could test for it.
        return sqlError(rc, message);
    }
    if (!raw) {
        // Only white space or a comment: nothing to run.
        foundation::log("DB Query holds no statement: ", sql);
        return sqlError(SQLITE_MISUSE, "the SQL holds no statement");
    }
    return std::make_shared<SqlStatement>(raw, sql);
}

foundation::ErrorRef SqlDatabase::bindArguments(SqlStatement& statement, Kind kind, const Binding& binding) {
    sqlite3_stmt* stmt = statement.statement();
    int queryCount = sqlite3_bind_parameter_count(stmt);

    auto bindCountError = [&](size_t given) {
        if (kind == Kind::Update)
            foundation::log("Error: the bind count is not correct for the # of variables (", statement.query(),
                            ") (executeUpdate)");
        else
            foundation::log("Error: the bind count is not correct for the # of variables (executeQuery)");
        return sqlError(
            SQLITE_RANGE,
            foundation::format("the bind count (%zu) is not correct for the # of variables (%d)", given, queryCount));
    };

    if (binding.named) {
        if (int(binding.named->size()) != queryCount) return bindCountError(binding.named->size());
        for (const auto& [key, value] : *binding.named) {
            int idx = sqlite3_bind_parameter_index(stmt, (":" + key).c_str());
            if (idx <= 0) {
                // Some parameter would stay unbound and silently read NULL.
                foundation::log("Could not find index for ", key);
                return sqlError(SQLITE_RANGE, "Could not find index for " + key);
            }
            if (!bindObject(value, idx, stmt)) return sqlError(lastErrorCode(), lastErrorMessage());
        }
    } else {
        if (int(binding.positional.size()) != queryCount) return bindCountError(binding.positional.size());
        int idx = 0;
        for (const auto& value : binding.positional) {
            if (!bindObject(value, ++idx, stmt)) return sqlError(lastErrorCode(), lastErrorMessage());
        }
    }
    return nullptr;
}

foundation::Result<std::shared_ptr<SqlStatement>> SqlDatabase::prepareAndBind(const std::string& sql, Kind kind,
                                                                              const Binding& binding) {
    if (traceExecution_) traceStatement(sql, kind, binding);
    std::shared_ptr<SqlStatement> statement = QUENTA_TRY(readyStatement(sql));
    if (foundation::ErrorRef error = bindArguments(*statement, kind, binding)) return error;
    return statement;
}

foundation::ErrorRef SqlDatabase::notExecutingError() const {
    return sqlError(SQLITE_MISUSE, db_ ? "the database is in use" : "the database is not open");
}

bool SqlDatabase::runUpdate(const std::string& sql, const Binding& binding, foundation::ErrorRef* error) {
    if (!beginExecuting()) {
        if (error) *error = notExecutingError();
        return false;
    }
    // An SQL function the statement calls may let go of the last reference
    // to this handle: the destructor sets `ended`, and from then on the
    // update ends on its own statement and touches nothing of the handle.
    bool ended = false;
    endedDuringUpdate_ = &ended;
    struct Done {
        SqlDatabase& db;
        const bool& ended;
        ~Done() {
            if (ended) return;
            db.isExecutingStatement_ = false;
            db.endedDuringUpdate_ = nullptr;
        }
    } done{*this, ended};

    auto prepared = prepareAndBind(sql, Kind::Update, binding);
    if (!prepared.reportTo(error)) return false;
    std::shared_ptr<SqlStatement> statement = *std::move(prepared);
    sqlite3_stmt* stmt = statement->statement();

    // In use while it runs: an SQL function it calls may empty the cache,
    // which must not finalise it under SQLite.
    statement->setInUse(true);
    int rc;
    SqlBusyWait wait(*this);
    for (;;) {
        rc = sqlite3_step(stmt);
        if (ended || !isBusy(rc)) break;
        if (rc == SQLITE_LOCKED) {
            int resetRc = sqlite3_reset(stmt);
            if (resetRc != SQLITE_LOCKED) foundation::log("Unexpected result from sqlite3_reset (", resetRc, ") eu");
        }
        if (!wait.retry(__func__, __LINE__)) break;
    }

    statement->setInUse(false);
    if (ended) {
        // The handle is gone: its connection ends with this, its last
        // statement.
        statement->close();
        return rc == SQLITE_DONE;
    }

    if (rc != SQLITE_DONE) {
        const char* msg = sqlite3_errmsg(db_);
        if (rc == SQLITE_ERROR)
            foundation::log(foundation::format("Error calling sqlite3_step (%d: %s) SQLITE_ERROR", rc, msg));
        else if (rc == SQLITE_MISUSE)
            foundation::log(foundation::format("Error calling sqlite3_step (%d: %s) SQLITE_MISUSE", rc, msg));
        else
            foundation::log(foundation::format("Unknown error calling sqlite3_step (%d: %s) eu", rc, msg));
        foundation::log("DB Query: ", sql);
        if (error) *error = sqlError(rc, rc == SQLITE_ROW ? "the update returned rows" : msg);
    }

    int closeRc;
    std::shared_ptr<SqlStatement> cached = cachedStatementForQuery(sql);
    if (cachedStatements_ && (!cached || cached == statement)) {
        if (!cached) cachedStatements_->emplace(sql, statement);
        statement->setUseCount(statement->useCount() + 1);
        closeRc = sqlite3_reset(stmt);
    } else {
        closeRc = statement->close();
    }
    if (closeRc != SQLITE_OK && rc == SQLITE_DONE)
        foundation::log(foundation::format("Unknown error finalizing or resetting statement (%d: %s)", closeRc,
                                           sqlite3_errmsg(db_)));
    return rc == SQLITE_DONE || rc == SQLITE_OK;
}

SqlQueryResult SqlDatabase::runQuery(const std::string& sql, const Binding& binding) {
    if (!beginExecuting()) return notExecutingError();
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{isExecutingStatement_};

    std::shared_ptr<SqlStatement> statement = QUENTA_TRY(prepareAndBind(sql, Kind::Query, binding));
    if (cachedStatements_ && !cachedStatements_->count(sql)) cachedStatements_->emplace(sql, statement);
    statement->setInUse(true);
    statement->setUseCount(statement->useCount() + 1);
    auto set = std::make_unique<SqlResultSet>(statement, this, sql);
    openResultSets_.insert(set.get());
    return SqlQueryResult(std::move(set));
}

void SqlDatabase::resultSetDidClose(SqlResultSet* set) { openResultSets_.erase(set); }

bool SqlDatabase::executeUpdate(const std::string& sql, Args args) {
    return runUpdate(sql, Binding{std::span<const Value>(args.begin(), args.size())}, nullptr);
}

bool SqlDatabase::executeUpdateWithArgumentsInArray(const std::string& sql, const foundation::Array& args) {
    return runUpdate(sql, Binding{std::span<const Value>(args)}, nullptr);
}

bool SqlDatabase::executeUpdateWithParameterDictionary(const std::string& sql, const foundation::Dictionary& args) {
    return runUpdate(sql, Binding{{}, &args}, nullptr);
}

bool SqlDatabase::update(const std::string& sql, foundation::ErrorRef* error, Args args) {
    return runUpdate(sql, Binding{std::span<const Value>(args.begin(), args.size())}, error);
}

SqlQueryResult SqlDatabase::executeQuery(const std::string& sql, Args args) {
    return runQuery(sql, Binding{std::span<const Value>(args.begin(), args.size())});
}

SqlQueryResult SqlDatabase::executeQueryWithArgumentsInArray(const std::string& sql, const foundation::Array& args) {
    return runQuery(sql, Binding{std::span<const Value>(args)});
}

SqlQueryResult SqlDatabase::executeQueryWithParameterDictionary(const std::string& sql,
                                                                const foundation::Dictionary& args) {
    return runQuery(sql, Binding{{}, &args});
}

// ---------------------------------------------------------------------------
// printf-style SQL

namespace {

enum class Conv { None, Object, Char, CString, Signed, Unsigned, Floating };

// The conversion the "%" at format[i] starts, with how many characters it
// takes ("%d" 2, "%ld" 3, "%lld" 4); Conv::None for anything else.
struct Conversion {
    Conv conv = Conv::None;
    size_t length = 2;
};

Conversion conversionAt(const std::string& format, size_t i) {
    auto at = [&](size_t k) { return i + k < format.size() ? format[i + k] : '\0'; };
    switch (at(1)) {
        case '@':
            return {Conv::Object, 2};
        case 'c':
            return {Conv::Char, 2};
        case 's':
            return {Conv::CString, 2};
        case 'd':
        case 'D':
        case 'i':
            return {Conv::Signed, 2};
        case 'u':
        case 'U':
            return {Conv::Unsigned, 2};
        case 'f':
        case 'g':
            return {Conv::Floating, 2};
        case 'h':
        case 'q':
            if (at(2) == 'i') return {Conv::Signed, 3};
            if (at(2) == 'u') return {Conv::Unsigned, 3};
            return {};
        case 'l':
            if (at(2) == 'd') return {Conv::Signed, 3};
            if (at(2) == 'u') return {Conv::Unsigned, 3};
            if (at(2) == 'l' && at(3) == 'd') return {Conv::Signed, 4};
            if (at(2) == 'l' && at(3) == 'u') return {Conv::Unsigned, 4};
            return {};
        default:
            return {};
    }
}

// The argument as the conversion reads it (null stays null).
Value converted(const Value& v, Conv conv) {
    if (v.isNull() || conv == Conv::Object) return v;
    switch (conv) {
        case Conv::Char:
            return Value(std::string(1, char(v.intValue())));
        case Conv::CString:
            return v.isString() ? v : Value(v.description());
        case Conv::Signed:
            return Value(v.longLongValue());
        case Conv::Unsigned:
            return Value(v.unsignedLongLongValue());
        default:
            return Value(v.doubleValue());
    }
}

// Rewrites the conversions of `format` into "?" and converts the arguments.
// False when the number of conversions differs from the number of arguments.
bool rewriteFormat(const std::string& format, std::span<const Value> args, std::string& sql,
                   foundation::Array& values) {
    size_t next = 0;
    bool ok = true;
    const size_t n = format.size();
    for (size_t i = 0; i < n; ++i) {
        char c = format[i];
        if (c != '%') {
            sql += c;
            continue;
        }
        if (i + 1 >= n) break;  // a trailing "%" is dropped
        if (format[i + 1] == '%') {
            sql += '%';
            ++i;
            continue;
        }
        const Conversion conversion = conversionAt(format, i);
        if (conversion.conv == Conv::None) continue;  // the "%" is dropped, the next character copied
        if (next < args.size()) {
            values.push_back(converted(args[next++], conversion.conv));
            sql += '?';
        } else {
            ok = false;
        }
        i += conversion.length - 1;
    }
    if (next != args.size()) ok = false;
    return ok;
}

}  // namespace

bool SqlDatabase::executeUpdateWithFormat(const std::string& format, Args args) {
    std::string sql;
    foundation::Array values;
    if (!rewriteFormat(format, std::span<const Value>(args.begin(), args.size()), sql, values)) {
        foundation::log("Error: the number of arguments does not match the conversions of (", format,
                        ") (executeUpdate)");
        return false;
    }
    return executeUpdateWithArgumentsInArray(sql, values);
}

SqlQueryResult SqlDatabase::executeQueryWithFormat(const std::string& format, Args args) {
    std::string sql;
    foundation::Array values;
    if (!rewriteFormat(format, std::span<const Value>(args.begin(), args.size()), sql, values)) {
        foundation::log("Error: the number of arguments does not match the conversions of (", format,
                        ") (executeQuery)");
        return sqlError(SQLITE_RANGE, "the number of arguments does not match the conversions");
    }
    return executeQueryWithArgumentsInArray(sql, values);
}

// ---------------------------------------------------------------------------
// Transactions and save points

bool SqlDatabase::transactionStep(const char* sql, bool inTransactionAfter) {
    const bool ok = executeUpdate(sql);
    if (ok) inTransaction_ = inTransactionAfter;
    // A commit or rollback refused because SQLite already ended the
    // transaction leaves none behind.
    if (!ok && db_ && sqlite3_get_autocommit(db_)) inTransaction_ = false;
    return ok;
}

bool SqlDatabase::beginTransaction() { return transactionStep("begin exclusive transaction", true); }
bool SqlDatabase::beginDeferredTransaction() { return transactionStep("begin deferred transaction", true); }
bool SqlDatabase::commit() { return transactionStep("commit transaction", false); }
bool SqlDatabase::rollback() { return transactionStep("rollback transaction", false); }

std::string SqlDatabase::quoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

bool SqlDatabase::startSavePointWithName(const std::string& name, foundation::ErrorRef* error) {
    return update("savepoint " + quoteIdentifier(name) + ";", error);
}

bool SqlDatabase::releaseSavePointWithName(const std::string& name, foundation::ErrorRef* error) {
    return update("release savepoint " + quoteIdentifier(name) + ";", error);
}

bool SqlDatabase::rollbackToSavePointWithName(const std::string& name, foundation::ErrorRef* error) {
    return update("rollback transaction to savepoint " + quoteIdentifier(name) + ";", error);
}

bool SqlDatabase::inSavePoint(const std::function<void(bool& rollback)>& block, foundation::ErrorRef* error) {
    if (!block) {
        foundation::log("inSavePoint: no block: refused");
        if (error) *error = sqlError(SQLITE_MISUSE, "no block to run in the save point");
        return false;
    }
    // The block may drop the last owner of the handle: it lives until the
    // save point has ended (a handle no shared pointer owns is the caller's
    // to keep).
    const auto keepAlive = weak_from_this().lock();
    std::string name = "dbSavePoint" + std::to_string(++savePointCounter);
    if (!startSavePointWithName(name, error)) return false;
    bool shouldRollback = false;
    {
        // A block that throws leaves nothing of the save point behind.
        const foundation::RollbackGuard undo([&] {
            rollbackToSavePointWithName(name);
            releaseSavePointWithName(name);
        });
        block(shouldRollback);
    }
    // Rolling back to a save point keeps it open; release it as well so
    // nothing of it stays behind.
    if (shouldRollback && !rollbackToSavePointWithName(name, error)) return false;
    return releaseSavePointWithName(name, error);
}

// ---------------------------------------------------------------------------
// Error state and housekeeping

std::string SqlDatabase::lastErrorMessage() const { return db_ ? sqlite3_errmsg(db_) : "not an error"; }

int SqlDatabase::lastErrorCode() const { return db_ ? sqlite3_errcode(db_) : SQLITE_OK; }

bool SqlDatabase::hadError() const {
    int code = lastErrorCode();
    return code > SQLITE_OK && code < SQLITE_ROW;
}

SqlError SqlDatabase::lastError() const { return SqlError{kSqlErrorDomain, lastErrorCode(), lastErrorMessage()}; }

int64_t SqlDatabase::lastInsertRowId() const {
    if (isExecutingStatement_) {
        warnInUse();
        return 0;
    }
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

int SqlDatabase::changes() const {
    if (isExecutingStatement_) {
        warnInUse();
        return 0;
    }
    return db_ ? sqlite3_changes(db_) : 0;
}

bool SqlDatabase::goodConnection() {
    if (!db_) return false;
    auto rs = executeQuery("select name from sqlite_master where type='table'");
    if (!rs) return false;
    (*rs)->close();
    return true;
}

bool SqlDatabase::databaseExists() const {
    if (!db_) {
        foundation::log("The SqlDatabase ", databasePath_.value_or(":memory:"), " is not open.");
        return false;
    }
    return true;
}

void SqlDatabase::closeOpenResultSets() {
    // Each set leaves the list as it closes; one stepping right now (this
    // call came from an SQL function of its statement) closes once its step
    // ends.
    auto sets = openResultSets_;
    for (SqlResultSet* set : sets) set->close();
}

void SqlDatabase::clearCachedStatements() {
    if (!cachedStatements_) return;
    for (auto& [sql, statement] : *cachedStatements_) {
        // A statement still stepped by an open result set is closed with it,
        // or with the database.
        if (!statement->inUse())
            statement->close();
        else
            retiredStatements_.push_back(statement);
    }
    std::erase_if(retiredStatements_, [](const std::weak_ptr<SqlStatement>& s) { return s.expired(); });
    cachedStatements_->clear();
}

void SqlDatabase::setShouldCacheStatements(bool value) {
    shouldCacheStatements_ = value;
    if (value && !cachedStatements_) {
        cachedStatements_ = std::make_unique<std::unordered_map<std::string, std::shared_ptr<SqlStatement>>>();
    }
    if (!value) {
        clearCachedStatements();
        cachedStatements_.reset();
    }
}

std::shared_ptr<SqlStatement> SqlDatabase::cachedStatementForQuery(const std::string& sql) const {
    if (!cachedStatements_) return nullptr;
    auto it = cachedStatements_->find(sql);
    return it == cachedStatements_->end() ? nullptr : it->second;
}

namespace {

// The connection owns a hold on each function's block (let go by SQLite
// when the function is replaced or the connection ends), and each call holds
// it too: a block that lets go of its own database, or replaces itself,
// runs to its end, and later rows of the statement still find it.
using FunctionHold = std::shared_ptr<SqlDatabase::SqlFunction>;

void callSqlFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    const FunctionHold block = *static_cast<FunctionHold*>(sqlite3_user_data(context));
    (*block)(context, argc, argv);
}

void releaseFunctionHold(void* hold) { delete static_cast<FunctionHold*>(hold); }

}  // namespace

void SqlDatabase::registerFunction(const NamedFunction& function) {
    if (!db_) return;
    auto* hold = new FunctionHold(function.block);
    // SQLite lets go of the hold itself, on failure too.
    sqlite3_create_function_v2(db_, function.name.c_str(), function.maximumArguments, SQLITE_UTF8, hold,
                               callSqlFunction, nullptr, nullptr, releaseFunctionHold);
}

void SqlDatabase::registerFunctions() {
    // Functions made earlier, before an open or on a connection since
    // closed, belong to the handle.
    for (const auto& function : openFunctions_) registerFunction(function);
}

void SqlDatabase::makeFunctionNamed(const std::string& name, int maximumArguments, SqlFunction block) {
    if (!block) {
        foundation::log("makeFunctionNamed: the function ", name, " has no block: not made");
        return;
    }
    openFunctions_.push_back({name, maximumArguments, std::make_shared<SqlFunction>(std::move(block))});
    registerFunction(openFunctions_.back());
}

bool SqlDatabase::setKey(const std::string&) { return false; }
bool SqlDatabase::rekey(const std::string&) { return false; }
