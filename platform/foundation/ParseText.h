#pragma once
// Reading numbers and yes/no answers from text that comes from outside (a
// header, a reply field, a file, a command line): the whole text is the value
// or nothing is. Nothing here throws, nothing depends on the locale, and a
// refusal says why.
//
//   auto port = foundation::parseInteger<uint16_t>(text);
//   if (!port) return log("bad port: %s", foundation::describe(port.refusal()));
//   use(*port);
//
// Numbers are written as a C program writes them in the "C" locale: an
// optional sign, then digits (in the base asked for; no "0x" prefix), and for
// reals a fraction and an exponent. No white space is read past (trim first
// where the format allows it), and reals are finite: "nan", "inf" and a value
// past double's range are refused.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace foundation {

enum class ParseRefusal {
    Empty,         // no text at all
    NotANumber,    // no digits where the value should start
    TrailingText,  // a value followed by more text
    OutOfRange,    // a number past what the type holds
    NotFinite,     // "nan", "inf" or "infinity"
    NotABoolean,   // none of the yes/no words
};

// A short English phrase for logs and errors ("trailing text").
const char* describe(ParseRefusal refusal);

// A value read from text, or the reason it was refused.
template <class T>
class Parsed {
public:
    Parsed(T value) : value_(value) {}
    Parsed(ParseRefusal refusal) : refusal_(refusal) {}

    explicit operator bool() const { return value_.has_value(); }
    const T& operator*() const { return *value_; }
    const std::optional<T>& value() const { return value_; }
    T valueOr(T fallback) const { return value_ ? *value_ : fallback; }
    // Meaningful only when there is no value.
    ParseRefusal refusal() const { return refusal_; }

private:
    std::optional<T> value_;
    ParseRefusal refusal_ = ParseRefusal::Empty;
};

namespace detail {
// The text without one leading '+' when a digit (or '.') follows it: the sign
// std::from_chars does not take.
std::string_view dropPlus(std::string_view text);
ParseRefusal refusalFor(std::errc error);
}  // namespace detail

// The integer at the start of `text`, for formats that read a number off a
// longer text ("0-18-amd64", "W640"); *rest gets the text after it. Past T's
// range is refused, not cut.
template <class T>
Parsed<T> parseLeadingInteger(std::string_view text, std::string_view* rest = nullptr, int base = 10) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    if (text.empty()) return ParseRefusal::Empty;
    std::string_view digits = detail::dropPlus(text);
    T value{};
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (error != std::errc()) return detail::refusalFor(error);
    if (rest) *rest = digits.substr(size_t(end - digits.data()));
    return value;
}

// An integer of type T in base 2..36; a '-' on an unsigned type is refused.
template <class T>
Parsed<T> parseInteger(std::string_view text, int base = 10) {
    std::string_view rest;
    Parsed<T> value = parseLeadingInteger<T>(text, &rest, base);
    if (value && !rest.empty()) return ParseRefusal::TrailingText;
    return value;
}

// A finite real, in fixed or exponent form.
Parsed<double> parseReal(std::string_view text);
// The same as a float; past float's range is out of range.
Parsed<float> parseFloat(std::string_view text);
// The real at the start of `text`, as parseLeadingInteger reads an integer.
Parsed<double> parseLeadingReal(std::string_view text, std::string_view* rest = nullptr);

// The number at the start of `text` as a C program's strtod reads it in the
// "C" locale, whatever the program's locale is: leading space, hex, "inf"
// and "nan" included, past the range as an infinity or 0. Only for values
// whose meaning is that reading (a decimal kept as its text); outside text
// goes through parseReal or parseLeadingReal.
Parsed<double> parseRealAsC(std::string_view text, std::string_view* rest = nullptr);

// "true"/"yes"/"1" or "false"/"no"/"0", any case.
Parsed<bool> parseBoolean(std::string_view text);

}  // namespace foundation
