#pragma once
// An error of the JSON reader or writer: the foundation's error with the
// message. The reader and the writer each have a domain of their own, so a
// caller tells a document that does not read from a value that cannot be
// written by the domain alone; the code is 0 in both.

#include <string>

#include "platform/foundation/Error.h"

using JsonError = foundation::Error;

// The domains are never destroyed: a thread may still fail to read or write
// a document while the process exits.
// The text is not a JSON document (the message says where and why).
inline const std::string& kJsonParserErrorDomain = *new std::string("org.plovrid.JsonParser.ErrorDomain");
// The value cannot be written as JSON (the message says why).
inline const std::string& kJsonWriterErrorDomain = *new std::string("org.plovrid.JsonWriter.ErrorDomain");
inline constexpr int kJsonParseFailed = 0;
inline constexpr int kJsonWriteFailed = 0;

// The deepest nesting a reader that builds values accepts, whatever limit a
// caller sets: values are read, copied, compared, written and freed by
// recursion, and this many levels fit on a thread's stack (with room to
// spare in a sanitizer build). A larger limit is lowered to this one.
inline constexpr unsigned kJsonDeepestNesting = 1024;

// The deepest nesting a writer goes to: its limit, where 0 stands for none
// a caller sets, and never past kJsonDeepestNesting (values are written by
// recursion too). Deeper fails as any nesting past the limit does.
constexpr unsigned writableDepth(unsigned maxDepth) {
    return maxDepth == 0 || maxDepth > kJsonDeepestNesting ? kJsonDeepestNesting : maxDepth;
}
