#pragma once
// XML property lists: <dict>, <array>, <string>, <integer>, <real>, <true/>,
// <false/>, <data> (base64) and <date> become foundation values. Numbers
// written as strings stay strings; Value's intValue/doubleValue read them
// the same as numbers. A malformed document, an unknown element or nesting
// deeper than 256 levels reads as nothing (nullopt) with a log line.
//
// write() makes such a document of a value, which parse() reads back as it
// was: dictionaries (in their order), arrays, texts, integers, doubles,
// booleans, bytes and dates (whole seconds).

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace plist {

std::optional<foundation::Value> parse(std::string_view xml);
std::optional<foundation::Value> readFile(const std::string& path);
// The root when it is a dictionary, else nullopt.
std::optional<foundation::Dictionary> readDictionary(const std::string& path);

// Whether the text can be a <string> or a <key>: UTF-8 without a control
// character other than tab, line feed and carriage return (nor U+FFFE or
// U+FFFF), which XML cannot hold. Bytes that cannot are written as <data>.
bool isWritableText(std::string_view text);
// The XML document of the value; nullopt when it holds a text that is not
// writable, a null, a decimal, or nesting deeper than 256 levels.
std::optional<std::string> write(const foundation::Value& value);

}  // namespace plist
