// The checked reader of numbers and yes/no answers in outside text.
#include <gtest/gtest.h>

#include <cstdint>
#include <locale>

#include "platform/foundation/ParseText.h"

using namespace foundation;

namespace {

using R = ParseRefusal;

template <class T>
std::string show(const Parsed<T>& p) {
    if (!p) return std::string("refused: ") + describe(p.refusal());
    if constexpr (std::is_floating_point_v<T>) return std::to_string(double(*p));
    return std::to_string(*p);
}

template <class T>
struct Case {
    const char* text;
    std::optional<T> value;
    R refusal = R::Empty;
};

template <class T, class F>
void check(const std::vector<Case<T>>& cases, F parse) {
    for (const auto& c : cases) {
        const Parsed<T> p = parse(c.text);
        if (c.value) {
            EXPECT_EQ(p.value(), c.value) << '"' << c.text << "\" gave " << show(p);
        } else {
            EXPECT_FALSE(p) << '"' << c.text << "\" gave " << show(p);
            if (!p) EXPECT_EQ(p.refusal(), c.refusal) << '"' << c.text << "\" gave " << show(p);
        }
    }
}

TEST(ParseText, Integers) {
    check<int>(
        {
            {"0", 0},
            {"42", 42},
            {"-42", -42},
            {"+42", 42},
            {"007", 7},
            {"2147483647", 2147483647},
            {"-2147483648", INT32_MIN},
            {"2147483648", {}, R::OutOfRange},
            {"-2147483649", {}, R::OutOfRange},
            {"99999999999999999999999", {}, R::OutOfRange},
            {"", {}, R::Empty},
            {" 1", {}, R::NotANumber},
            {"1 ", {}, R::TrailingText},
            {"+", {}, R::NotANumber},
            {"-", {}, R::NotANumber},
            {"++1", {}, R::NotANumber},
            {"+-1", {}, R::NotANumber},
            {"0x10", {}, R::TrailingText},
            {"1.5", {}, R::TrailingText},
            {"12abc", {}, R::TrailingText},
            {"abc", {}, R::NotANumber},
            {"1e3", {}, R::TrailingText},
        },
        [](const char* t) { return parseInteger<int>(t); });
    check<uint8_t>({{"255", 255}, {"256", {}, R::OutOfRange}, {"-1", {}, R::NotANumber}},
                   [](const char* t) { return parseInteger<uint8_t>(t); });
    check<uint64_t>({{"18446744073709551615", UINT64_MAX}, {"18446744073709551616", {}, R::OutOfRange}},
                    [](const char* t) { return parseInteger<uint64_t>(t); });
    check<unsigned long>(
        {{"0003", 3}, {"ff", 255}, {"FF", 255}, {"0x1", {}, R::TrailingText}, {"g", {}, R::NotANumber}},
        [](const char* t) { return parseInteger<unsigned long>(t, 16); });
}

TEST(ParseText, Reals) {
    check<double>(
        {
            {"0", 0.0},
            {"1.5", 1.5},
            {"-1.5", -1.5},
            {"+1.5", 1.5},
            {".5", 0.5},
            {"+.5", 0.5},
            {"5.", 5.0},
            {"1e3", 1000.0},
            {"1E-3", 0.001},
            {"1e300", 1e300},
            {"1e400", {}, R::OutOfRange},
            {"-1e400", {}, R::OutOfRange},
            {"nan", {}, R::NotFinite},
            {"NaN", {}, R::NotFinite},
            {"-nan", {}, R::NotFinite},
            {"inf", {}, R::NotFinite},
            {"+Infinity", {}, R::NotFinite},
            {"-inf", {}, R::NotFinite},
            {"0x10", {}, R::TrailingText},
            {"0x1p3", {}, R::TrailingText},
            {"", {}, R::Empty},
            {" 1", {}, R::NotANumber},
            {"1 ", {}, R::TrailingText},
            {"1,5", {}, R::TrailingText},
            {".", {}, R::NotANumber},
            {"e5", {}, R::NotANumber},
            {"60abc", {}, R::TrailingText},
        },
        parseReal);
    check<float>({{"0.25", 0.25f}, {"3e38", 3e38f}, {"1e39", {}, R::OutOfRange}, {"inf", {}, R::NotFinite}},
                 parseFloat);
}

// A number read off the start of a longer text, and what follows it.
TEST(ParseText, LeadingNumbers) {
    const struct {
        const char* text;
        std::optional<long> value;
        const char* rest;
    } integers[] = {
        {"0-18-amd64", 0, "-18-amd64"},
        {"640x480", 640, "x480"},
        {"+5", 5, ""},
        {"-5 s", -5, " s"},
        {"x5", std::nullopt, ""},
        {"", std::nullopt, ""},
        {"99999999999999999999 s", std::nullopt, ""},
    };
    for (const auto& c : integers) {
        std::string_view rest;
        EXPECT_EQ(parseLeadingInteger<long>(c.text, &rest).value(), c.value) << c.text;
        if (c.value) EXPECT_EQ(rest, c.rest) << c.text;
    }
    const struct {
        const char* text;
        std::optional<double> value;
        const char* rest;
    } reals[] = {
        {"1.5s", 1.5, "s"},           {"2e3,4", 2000.0, ",4"},     {"0x10", 0.0, "x10"},     {"inf", std::nullopt, ""},
        {"nan(1)", std::nullopt, ""}, {"1e999", std::nullopt, ""}, {" 1", std::nullopt, ""},
    };
    for (const auto& c : reals) {
        std::string_view rest;
        EXPECT_EQ(parseLeadingReal(c.text, &rest).value(), c.value) << c.text;
        if (c.value) EXPECT_EQ(rest, c.rest) << c.text;
    }
}

TEST(ParseText, Booleans) {
    check<bool>(
        {
            {"true", true},
            {"YES", true},
            {"1", true},
            {"False", false},
            {"no", false},
            {"0", false},
            {"", {}, R::Empty},
            {"2", {}, R::NotABoolean},
            {"truthy", {}, R::NotABoolean},
            {" true", {}, R::NotABoolean},
        },
        parseBoolean);
}

// A program whose locale writes "1.000,5" still reads "1000.5" the one way.
struct CommaDecimals : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(ParseText, TheProgramsLocaleChangesNothing) {
    const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    EXPECT_EQ(parseReal("1000.5").value(), 1000.5);
    EXPECT_EQ(parseReal("1,5").refusal(), R::TrailingText);
    EXPECT_EQ(parseInteger<int>("1.000").refusal(), R::TrailingText);
    EXPECT_EQ(parseInteger<int>("1000").value(), 1000);
    std::locale::global(before);
}

}  // namespace
