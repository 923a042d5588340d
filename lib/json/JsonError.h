#pragma once
// An error of the JSON reader or writer: the foundation's error in the
// library's one domain, with the reader's or writer's code and the message.

#include <string>

#include "platform/foundation/Error.h"

using JsonError = foundation::Error;

inline const std::string kJsonErrorDomain = "JsonErrorDomain";
enum : int {
    kJsonReadFailed = 1,   // the text is not a JSON document (the message says where and why)
    kJsonWriteFailed = 2,  // the value cannot be written as JSON
};

// The deepest nesting a reader that builds values accepts, whatever limit a
// caller sets: values are read, copied, compared, written and freed by
// recursion, and this many levels fit on a thread's stack (with room to
// spare in a sanitizer build). A larger limit is lowered to this one.
inline constexpr unsigned kJsonDeepestNesting = 1024;
