#include "platform/foundation/ParseText.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string>

#include <locale.h>

namespace foundation {

const char* describe(ParseRefusal refusal) {
    switch (refusal) {
        case ParseRefusal::Empty:
            return "empty text";
        case ParseRefusal::NotANumber:
            return "not a number";
        case ParseRefusal::TrailingText:
            return "trailing text";
        case ParseRefusal::OutOfRange:
            return "out of range";
        case ParseRefusal::NotFinite:
            return "not a finite number";
        case ParseRefusal::NotABoolean:
            return "not a yes or no";
    }
    return "refused";
}

namespace detail {

std::string_view dropPlus(std::string_view text) {
    if (text.size() >= 2 && text[0] == '+' && (std::isdigit(static_cast<unsigned char>(text[1])) || text[1] == '.'))
        text.remove_prefix(1);
    return text;
}

ParseRefusal refusalFor(std::errc error) {
    return error == std::errc::result_out_of_range ? ParseRefusal::OutOfRange : ParseRefusal::NotANumber;
}

}  // namespace detail

namespace {

bool startsNonFinite(std::string_view text) {
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
    if (text.size() < 3) return false;
    auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
    std::string_view three = text.substr(0, 3);
    std::string word{lower(three[0]), lower(three[1]), lower(three[2])};
    return word == "nan" || word == "inf";
}

// The real at the start of text; *rest gets what follows it.
template <class T>
Parsed<T> parseFloating(std::string_view text, std::string_view* rest) {
    if (text.empty()) return ParseRefusal::Empty;
    if (startsNonFinite(text)) return ParseRefusal::NotFinite;
    std::string_view digits = detail::dropPlus(text);
    T value{};
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
    if (error != std::errc()) return detail::refusalFor(error);
    *rest = digits.substr(size_t(end - digits.data()));
    return value;
}

template <class T>
Parsed<T> parseWholeFloating(std::string_view text) {
    std::string_view rest;
    Parsed<T> value = parseFloating<T>(text, &rest);
    if (value && !rest.empty()) return ParseRefusal::TrailingText;
    return value;
}

}  // namespace

Parsed<double> parseReal(std::string_view text) { return parseWholeFloating<double>(text); }
Parsed<float> parseFloat(std::string_view text) { return parseWholeFloating<float>(text); }

Parsed<double> parseLeadingReal(std::string_view text, std::string_view* rest) {
    std::string_view after;
    Parsed<double> value = parseFloating<double>(text, &after);
    if (value && rest) *rest = after;
    return value;
}

Parsed<double> parseRealAsC(std::string_view text, std::string_view* rest) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (text.empty()) return ParseRefusal::Empty;
    const std::string copy(text);
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale);
    if (end == copy.c_str()) return ParseRefusal::NotANumber;
    if (rest) *rest = text.substr(size_t(end - copy.c_str()));
    return value;
}

Parsed<bool> parseBoolean(std::string_view text) {
    if (text.empty()) return ParseRefusal::Empty;
    std::string lower;
    for (char c : text) lower += char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "true" || lower == "yes" || lower == "1") return true;
    if (lower == "false" || lower == "no" || lower == "0") return false;
    return ParseRefusal::NotABoolean;
}

}  // namespace foundation
