#pragma once
// The states of a request's transfer and the table of the moves between
// them. HttpRequest changes its state only through one function, which
// refuses a move this table does not allow; docs/internals/http.md draws it.

#include <cstdint>

namespace http {

enum class TransferState : uint8_t {
    Idle,                 // set up, not started
    Preparing,            // the message is built, the cache asked, the proxy found
    Transferring,         // a pass: the stream sends the request and reads the reply
    Redirecting,          // the pass ended with a redirect, to be followed
    AwaitingRedirect,     // ... that the delegate was asked to confirm
    Authenticating,       // the pass ended with a challenge, to be answered
    AwaitingCredentials,  // ... with credentials the delegate or the login sheet was asked for
    Finished,             // ended with a reply, from the network or the cache
    Failed,               // ended with error()
    Cancelled,            // ended by cancel()
};

// The last pass is over: the request ended, or waits for what comes after
// its reply (a redirect, credentials).
constexpr bool passIsOver(TransferState s) { return s >= TransferState::Redirecting; }
// The request ended: nothing but the cache's answer to a failure moves it on.
constexpr bool hasEnded(TransferState s) { return s >= TransferState::Finished; }
// Between two passes, possibly waiting for the delegate.
constexpr bool waitsForDelegate(TransferState s) {
    return s >= TransferState::Redirecting && s <= TransferState::AwaitingCredentials;
}

// Whether the transfer may move from one state to the other.
constexpr bool transferTransitionAllowed(TransferState from, TransferState to) {
    using S = TransferState;
    // A request that has not ended may always fail or be cancelled.
    if (!hasEnded(from) && (to == S::Failed || to == S::Cancelled)) return true;
    switch (from) {
        case S::Idle:
            return to == S::Preparing;
        case S::Preparing:  // the pass starts, or the cache answers at once (perhaps with a redirect)
            return to == S::Transferring || to == S::Finished || to == S::Redirecting;
        case S::Transferring:  // a retried pass starts again
            return to == S::Transferring || to == S::Redirecting || to == S::Authenticating || to == S::Finished;
        case S::Redirecting:
            return to == S::Preparing || to == S::AwaitingRedirect;
        case S::AwaitingRedirect:
            return to == S::Redirecting;
        case S::Authenticating:
            return to == S::Transferring || to == S::AwaitingCredentials;
        case S::AwaitingCredentials:  // the request starts over when its URL was changed meanwhile
            return to == S::Authenticating || to == S::Preparing;
        case S::Failed:  // the download cache answers a failure (its fallback policy)
            return to == S::Finished;
        case S::Finished:
        case S::Cancelled:
            return false;
    }
    return false;
}

constexpr const char* transferStateName(TransferState s) {
    switch (s) {
        case TransferState::Idle:
            return "Idle";
        case TransferState::Preparing:
            return "Preparing";
        case TransferState::Transferring:
            return "Transferring";
        case TransferState::Redirecting:
            return "Redirecting";
        case TransferState::AwaitingRedirect:
            return "AwaitingRedirect";
        case TransferState::Authenticating:
            return "Authenticating";
        case TransferState::AwaitingCredentials:
            return "AwaitingCredentials";
        case TransferState::Finished:
            return "Finished";
        case TransferState::Failed:
            return "Failed";
        case TransferState::Cancelled:
            return "Cancelled";
    }
    return "?";
}

}  // namespace http
