#pragma once
// A rollback guard: undoes half-done work when a caller's code run inside it
// (a block in a transaction, a delegate asked while a handle is out) leaves
// the scope by an exception, and does nothing when the scope ends normally,
// where the code that follows ends the work its own way (a commit, a
// release, a handle put back). The exception goes on to the caller once the
// work is undone.
//
//     db.beginTransaction();
//     foundation::RollbackGuard undo([&] { db.rollback(); });
//     block(db, rollback);          // may throw
//     rollback ? db.rollback() : db.commit();
//
// The undo runs while an exception is on its way out: it must not throw (the
// program ends there, as for any destructor).

#include <exception>
#include <utility>

namespace foundation {

template <class Fn>
class RollbackGuard {
public:
    explicit RollbackGuard(Fn undo) : undo_(std::move(undo)), unwinding_(std::uncaught_exceptions()) {}
    ~RollbackGuard() {
        if (std::uncaught_exceptions() > unwinding_) undo_();
    }
    RollbackGuard(const RollbackGuard&) = delete;
    RollbackGuard& operator=(const RollbackGuard&) = delete;

private:
    Fn undo_;
    int unwinding_;
};

}  // namespace foundation
