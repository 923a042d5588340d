#include "lib/json/JsonWriter.h"

#include "lib/json/JsonStreamWriter.h"
#include "platform/foundation/Log.h"

foundation::Result<std::string> JsonWriter::fail(std::string message) {
    error_ = std::move(message);
    return foundation::Error::make(kJsonWriterErrorDomain, kJsonWriteFailed, error_);
}

foundation::Result<std::string> JsonWriter::stringWithObject(const foundation::Value& value) {
    error_.clear();
    if (!humanReadable_) {
        std::string out;
        out.reserve(8096);
        if (JsonStreamWriter::writeCompact(value, maxDepth_, sortKeys_, out)) return out;
    }
    JsonStreamWriterAccumulator accumulator;
    JsonStreamWriter writer;
    writer.setMaxDepth(maxDepth_);
    writer.setSortKeys(sortKeys_);
    writer.setHumanReadable(humanReadable_);
    writer.setDelegate(&accumulator);
    bool ok;
    if (const auto* dict = value.asDictionary()) {
        ok = writer.writeObject(*dict);
    } else if (const auto* array = value.asArray()) {
        ok = writer.writeArray(*array);
    } else {
        return fail("Not valid type for JSON");
    }
    if (!ok) return fail(writer.error());
    return std::move(accumulator.data());
}

foundation::Result<foundation::Bytes> JsonWriter::dataWithObject(const foundation::Value& value) {
    auto text = stringWithObject(value);
    if (!text) return text.error();
    return foundation::Bytes(text->begin(), text->end());
}

foundation::Result<std::string> JSONRepresentation(const foundation::Value& value) {
    JsonWriter writer;
    auto result = writer.stringWithObject(value);
    if (!result) foundation::log("-JSONRepresentation failed. Error is: ", writer.error());
    return result;
}
