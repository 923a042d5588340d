#pragma once
// The JSON writer's entry points: a dictionary or array in, compact UTF-8
// JSON text out, or the error (kJsonWriterErrorDomain, kJsonWriteFailed)
// whose message error() keeps too.

#include <string>

#include "lib/json/JsonError.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

class JsonWriter {
public:
    unsigned maxDepth() const { return maxDepth_; }
    void setMaxDepth(unsigned depth) { maxDepth_ = depth; }
    // Members in key order instead of the dictionary's own order.
    bool sortKeys() const { return sortKeys_; }
    void setSortKeys(bool on) { sortKeys_ = on; }
    // One member or element a line, indented two spaces a level, ": " after keys.
    bool humanReadable() const { return humanReadable_; }
    void setHumanReadable(bool on) { humanReadable_ = on; }
    const std::string& error() const { return error_; }
    void setError(std::string error) { error_ = std::move(error); }

    foundation::Result<std::string> stringWithObject(const foundation::Value& value);
    foundation::Result<foundation::Bytes> dataWithObject(const foundation::Value& value);

private:
    foundation::Result<std::string> fail(std::string message);

    unsigned maxDepth_ = 32;
    bool sortKeys_ = false;
    bool humanReadable_ = false;
    std::string error_;
};

// Writes the value with a new writer; on failure logs
// "-JSONRepresentation failed. Error is: <message>" and answers the error.
foundation::Result<std::string> JSONRepresentation(const foundation::Value& value);
