#pragma once
// A value, or the error that kept it from being made: what every call that
// makes a value or fails returns.
//
//   foundation::Result<std::string> r = readName(path);
//   if (!r) return log(r.error()->description());
//   use(*r);
//
// A call that only succeeds or fails keeps a yes/no answer and writes its
// error to an optional out-parameter instead:
//
//   bool save(const Record& record, foundation::ErrorRef* error = nullptr);
//
// Inside a function that returns a Result itself, QUENTA_TRY hands a failure
// on unchanged and otherwise gives the value:
//
//   foundation::Result<Card> readCard(const std::string& path) {
//       foundation::Bytes bytes = QUENTA_TRY(readFile(path));
//       return Card{bytes};
//   }

#include <optional>
#include <utility>

#include "platform/foundation/Error.h"

namespace foundation {

template <class T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    // A failure; the error is never null.
    Result(ErrorRef error) : error_(std::move(error)) {}

    explicit operator bool() const { return value_.has_value(); }
    bool hasValue() const { return value_.has_value(); }
    const T& operator*() const& { return *value_; }
    T& operator*() & { return *value_; }
    T&& operator*() && { return std::move(*value_); }
    const T* operator->() const { return &*value_; }
    T* operator->() { return &*value_; }
    // The value as an optional (nullopt after a failure).
    const std::optional<T>& value() const& { return value_; }
    std::optional<T>&& value() && { return std::move(value_); }
    // The value, or `fallback` after a failure (whose error is dropped).
    T valueOr(T fallback) const& { return value_ ? *value_ : std::move(fallback); }
    T valueOr(T fallback) && { return value_ ? std::move(*value_) : std::move(fallback); }
    // Null when there is a value.
    const ErrorRef& error() const { return error_; }

    // Writes the error to *error (when given) and answers whether there is a
    // value: the bridge from a Result to the yes/no form.
    bool reportTo(ErrorRef* error) const {
        if (!value_ && error) *error = error_;
        return value_.has_value();
    }

private:
    std::optional<T> value_;
    ErrorRef error_;
};

}  // namespace foundation

// Evaluates a Result-valued expression: on a failure, returns its error from
// the enclosing function (which returns a Result of any type); else the
// expression's value. A statement expression, which both compilers take.
#define QUENTA_TRY(expression)                                  \
    ({                                                          \
        auto quentaTryResult_ = (expression);                   \
        if (!quentaTryResult_) return quentaTryResult_.error(); \
        std::move(*quentaTryResult_);                           \
    })
