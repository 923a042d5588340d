#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "lib/json/JsonParser.h"
#include "lib/json/JsonStreamWriter.h"
#include "lib/json/JsonWriter.h"
#include "platform/foundation/Log.h"

using foundation::Array;
using foundation::Decimal;
using foundation::Dictionary;
using foundation::Value;

namespace {

std::string write(const Value& v, bool sorted = false, bool human = false) {
    JsonWriter writer;
    writer.setSortKeys(sorted);
    writer.setHumanReadable(human);
    auto text = writer.stringWithObject(v);
    EXPECT_TRUE(text.hasValue()) << writer.error();
    return text.value().value_or("");
}

std::string writeError(const Value& v) {
    JsonWriter writer;
    EXPECT_FALSE(writer.stringWithObject(v).hasValue());
    return writer.error();
}

Value nestedArrays(int depth) {
    Value v = Array{};
    for (int i = 1; i < depth; ++i) v = Array{v};
    return v;
}

}  // namespace

TEST(JsonWriter, CompactSortedAndUnsorted) {
    Dictionary d;
    d.set("b", true);
    d.set("a", 1);
    EXPECT_EQ(write(d, true), "{\"a\":1,\"b\":true}");
    EXPECT_EQ(write(d, false), "{\"b\":true,\"a\":1}");  // the dictionary's own order
    EXPECT_EQ(write(Dictionary{}), "{}");
    EXPECT_EQ(write(Array{}), "[]");
    EXPECT_EQ(write(Array{Value(), Value(false), Value("x"), Value(Array{}), Value(Dictionary{})}),
              "[null,false,\"x\",[],{}]");
}

TEST(JsonWriter, HumanReadableLayout) {
    Dictionary inner;
    inner.set("k", "v");
    Dictionary d;
    d.set("a", 1);
    d.set("b", Array{1, 2});
    d.set("c", inner);
    d.set("e", Array{});
    EXPECT_EQ(write(d, true, true),
              "{\n"
              "  \"a\": 1,\n"
              "  \"b\": [\n"
              "    1,\n"
              "    2\n"
              "  ],\n"
              "  \"c\": {\n"
              "    \"k\": \"v\"\n"
              "  },\n"
              "  \"e\": [\n"
              "  ]\n"
              "}");
    // An array in an array (a braced list of one array copies it with some
    // compilers: the inner one is made a value first).
    EXPECT_EQ(write(Array{Value(Array{1})}, false, true), "[\n  [\n    1\n  ]\n]");
}

TEST(JsonWriter, StringEscapes) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"\t", "\"\\t\""},
        {"\n\r\b\f", "\"\\n\\r\\b\\f\""},
        {"\x1f", "\"\\u001f\""},
        {"\x01", "\"\\u0001\""},
        {std::string("\0", 1), "\"\\u0000\""},
        {"\"", "\"\\\"\""},
        {"\\", "\"\\\\\""},
        {"a/b", "\"a/b\""},
        {"中文\xf0\x9f\x98\x80", "\"中文\xf0\x9f\x98\x80\""},
        {"\x7f", "\"\x7f\""},
    };
    for (const auto& c : cases) EXPECT_EQ(write(Array{c.in}), "[" + c.out + "]") << c.in;
}

namespace {

// The quoted form of valid UTF-8 text, one byte at a time.
std::string quotedByBytes(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        const char* escape = c == '"'    ? "\\\""
                             : c == '\\' ? "\\\\"
                             : c == '\n' ? "\\n"
                             : c == '\r' ? "\\r"
                             : c == '\t' ? "\\t"
                             : c == '\b' ? "\\b"
                             : c == '\f' ? "\\f"
                                         : nullptr;
        char u[8];
        if (!escape && c < 0x20) {
            std::snprintf(u, sizeof u, "\\u%04x", c);
            escape = u;
        }
        if (escape)
            out += escape;
        else
            out += char(c);
    }
    return out + "\"";
}

}  // namespace

TEST(JsonWriter, TextsOfEveryLengthWithEachKindOfByteAnywhere) {
    // Plain text of every length up to 34 and around the lengths the writer
    // takes in one step (4, 8, 16, 4096), with one escape, sequence or broken
    // sequence at each place in it: as a value, compact and readable, and as
    // a key.
    const std::vector<std::string> good = {"\"",
                                           "\\",
                                           "\n",
                                           "\x01",
                                           "\x1f",
                                           std::string("\0", 1),
                                           "\x7f",
                                           "é",
                                           "中",
                                           "中文字",
                                           "\xf0\x9f\x98\x80",
                                           "\xef\xbf\xbf",
                                           "\xee\x80\x80"};
    const std::vector<std::string> broken = {
        "\xff", "\x80", "\xc0\xaf", "\xed\xa0\x80", "\xe0\x80\xaf", "\xf4\x90\x80\x80", "\xe4\xb8", "\xe4\x28\xad"};
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 34; ++n) lengths.push_back(n);
    for (size_t n : {4095, 4096, 4097, 8200}) lengths.push_back(n);
    std::string plain;
    for (size_t i = 0; plain.size() < 8200; ++i) plain += char('a' + i % 26);
    for (size_t length : lengths) {
        for (size_t at = 0; at <= length; ++at) {
            // In long texts, the places at the ends and around the steps.
            if (length > 34 && at > 3 && at + 3 < length && (at < 4090 || at > 4097)) continue;
            const std::string head = plain.substr(0, at), tail = plain.substr(0, length - at);
            for (const std::string& piece : good) {
                const std::string text = head + piece + tail;
                const std::string quoted = quotedByBytes(text);
                ASSERT_EQ(write(Array{text}), "[" + quoted + "]") << length << " " << at;
                ASSERT_EQ(write(Array{text}, false, true), "[\n  " + quoted + "\n]") << length << " " << at;
                ASSERT_EQ(write(Dictionary{{text, 1}}), "{" + quoted + ":1}") << length << " " << at;
            }
            for (const std::string& piece : broken) {
                const std::string text = head + piece + tail;
                EXPECT_EQ(writeError(Array{"x", text}), "Broken Unicode encoding") << length << " " << at;
                EXPECT_EQ(writeError(Dictionary{{text, 1}}), "Broken Unicode encoding") << length << " " << at;
                JsonWriter readable;
                readable.setHumanReadable(true);
                EXPECT_FALSE(readable.stringWithObject(Array{text}).hasValue()) << length << " " << at;
                EXPECT_EQ(readable.error(), "Broken Unicode encoding");
            }
        }
    }
}

TEST(JsonWriter, NumberForms) {
    struct Case {
        Value in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {0.1, "0.10000000000000001"},
        {1.0, "1"},
        {-2.5, "-2.5"},
        {1e300, "1.0000000000000001e+300"},
        {Value(std::numeric_limits<long long>::min()), "-9223372036854775808"},
        {Value(std::numeric_limits<unsigned long long>::max()), "18446744073709551615"},
        {Value(-5), "-5"},
        {Value(Decimal{"12345678901234567890.5"}), "12345678901234567890.5"},
        {Value(Decimal{"-1.5e-7"}), "-1.5e-7"},
        {Value(true), "true"},
        {Value(false), "false"},
    };
    for (const auto& c : cases) EXPECT_EQ(write(Array{c.in}), "[" + c.out + "]") << c.out;
}

TEST(JsonWriter, IntegersAroundEachPowerOfTen) {
    // Each power of ten with its neighbours, the largest of each count of
    // digits, and the ends of both types.
    std::vector<unsigned long long> naturals = {0, 10000000000000000000ull - 1, 10000000000000000000ull,
                                                10000000000000000000ull + 1,
                                                std::numeric_limits<unsigned long long>::max()};
    for (unsigned long long p = 1; p < 10000000000000000000ull; p *= 10) {
        naturals.insert(naturals.end(), {p - 1, p, p + 1, 2 * p - 1, 10 * p - 1});
    }
    auto bracketed = [](const std::string& text) { return std::string("[").append(text).append("]"); };
    for (unsigned long long n : naturals) {
        EXPECT_EQ(write(Array{Value(n)}), bracketed(std::to_string(n)));
        if (n <= (unsigned long long)std::numeric_limits<long long>::max()) {
            const long long i = (long long)n;
            EXPECT_EQ(write(Array{Value(i), Value(-i)}), bracketed(std::to_string(i) + "," + std::to_string(-i)));
        }
    }
    EXPECT_EQ(write(Array{Value(std::numeric_limits<long long>::min())}), "[-9223372036854775808]");
}

TEST(JsonWriter, Errors) {
    struct Case {
        Value in;
        std::string error;
    };
    const std::vector<Case> cases = {
        {Array{std::nan("")}, "NaN is not a valid number in JSON"},
        {Array{std::numeric_limits<double>::infinity()}, "+Infinity is not a valid number in JSON"},
        {Array{-std::numeric_limits<double>::infinity()}, "-Infinity is not a valid number in JSON"},
        {Array{Value(Decimal{"NaN"})}, "NaN is not a valid number in JSON"},
        {Array{Value(Decimal{"1.2.3"})}, "1.2.3 is not a valid number in JSON"},
        {Array{Value(foundation::Bytes{1, 2})}, "JSON serialisation not supported for Bytes"},
        {Array{Value(foundation::Date{5})}, "JSON serialisation not supported for Date"},
        {Value("text"), "Not valid type for JSON"},
        {Value(5), "Not valid type for JSON"},
        {Value(), "Not valid type for JSON"},
        {Array{"ok", "\xff"}, "Broken Unicode encoding"},
        {Dictionary{{"\xc0\xaf", 1}}, "Broken Unicode encoding"},
        {nestedArrays(33), "Nested too deep"},
        {Dictionary{{"a", nestedArrays(32)}}, "Nested too deep"},
    };
    for (const auto& c : cases) EXPECT_EQ(writeError(c.in), c.error);
    EXPECT_EQ(write(nestedArrays(32)), std::string(32, '[') + std::string(32, ']'));

    // The failure is an error of the writer's own domain, code 0, from the
    // compact and the readable writer alike: a caller tells it from a
    // reader's failure by the domain.
    JsonWriter writer;
    for (bool human : {false, true}) {
        writer.setHumanReadable(human);
        for (const Value& bad : {Value("x"), Value(Array{std::nan("")})}) {
            auto failed = writer.stringWithObject(bad);
            ASSERT_FALSE(failed);
            EXPECT_EQ(failed.error()->domain, "org.plovrid.JsonWriter.ErrorDomain");
            EXPECT_EQ(failed.error()->code, 0);
            EXPECT_EQ(failed.error()->message, writer.error());
            auto data = writer.dataWithObject(bad);
            ASSERT_FALSE(data);
            EXPECT_TRUE(data.error()->is("org.plovrid.JsonWriter.ErrorDomain", 0)) << data.error()->description();
        }
    }
    writer.setHumanReadable(false);
    EXPECT_EQ(writer.stringWithObject(Value("x")).error()->message, "Not valid type for JSON");
    // A later success clears the error.
    EXPECT_TRUE(writer.dataWithObject(Array{1}).hasValue());
    EXPECT_EQ(writer.error(), "");
}

TEST(JsonWriter, JsonRepresentationLogsItsFailure) {
    std::vector<std::string> lines;
    auto old = foundation::setLogSink([&](const std::string& line) { lines.push_back(line); });
    EXPECT_FALSE(JSONRepresentation(Array{std::nan("")}).hasValue());
    auto ok = JSONRepresentation(Dictionary{{"service", "33"}});
    foundation::setLogSink(old);
    EXPECT_EQ(ok.value(), std::optional<std::string>("{\"service\":\"33\"}"));
    EXPECT_EQ(lines,
              (std::vector<std::string>{"-JSONRepresentation failed. Error is: NaN is not a valid number in JSON"}));
}

TEST(JsonStreamWriter, StepsOutOfPlaceFail) {
    JsonStreamWriterAccumulator out;
    JsonStreamWriter writer;
    writer.setDelegate(&out);
    ASSERT_TRUE(writer.writeObjectOpen());
    EXPECT_FALSE(writer.writeNumber(Value(1)));
    EXPECT_EQ(writer.error(), "JSON object key must be string");

    struct Step {
        const char* name;
        std::function<bool(JsonStreamWriter&)> run;
        std::string error;
    };
    auto key = [](JsonStreamWriter& w) { return w.writeString("k"); };
    auto open = [](JsonStreamWriter& w) { return w.writeObjectOpen(); };
    auto arrayOpen = [](JsonStreamWriter& w) { return w.writeArrayOpen(); };
    const std::vector<std::vector<Step>> sequences = {
        // a closed stream takes nothing more
        {{"[", arrayOpen, ""},
         {"]", [](JsonStreamWriter& w) { return w.writeArrayClose(); }, ""},
         {"null", [](JsonStreamWriter& w) { return w.writeNull(); }, "Stream is closed"}},
        // an object wants a key: an array close is refused as any other non-key
        {{"{", open, ""},
         {"]", [](JsonStreamWriter& w) { return w.writeArrayClose(); }, "JSON object key must be string"}},
        {{"{", open, ""},
         {"k", key, ""},
         {"1", [](JsonStreamWriter& w) { return w.writeNumber(Value(1)); }, ""},
         {"]", [](JsonStreamWriter& w) { return w.writeArrayClose(); }, "JSON object key must be string"}},
        // the state is asked before the item itself is looked at
        {{"{", open, ""},
         {"nan", [](JsonStreamWriter& w) { return w.writeNumber(Value(std::nan(""))); },
          "JSON object key must be string"}},
        {{"[", arrayOpen, ""},
         {"]", [](JsonStreamWriter& w) { return w.writeArrayClose(); }, ""},
         {"bad text", [](JsonStreamWriter& w) { return w.writeString("\xff"); }, "Stream is closed"}},
        // a key without its value cannot be closed
        {{"{", open, ""},
         {"k", key, ""},
         {"}", [](JsonStreamWriter& w) { return w.writeObjectClose(); }, "Close of object not expected here"}},
        // closes must match the open container
        {{"[", arrayOpen, ""},
         {"}", [](JsonStreamWriter& w) { return w.writeObjectClose(); }, "Close of object not expected here"}},
        {{"]", [](JsonStreamWriter& w) { return w.writeArrayClose(); }, "Close of array not expected here"}},
    };
    for (const auto& steps : sequences) {
        JsonStreamWriterAccumulator acc;
        JsonStreamWriter w;
        w.setDelegate(&acc);
        for (const auto& step : steps) {
            bool ok = step.run(w);
            EXPECT_EQ(ok, step.error.empty()) << step.name;
            if (!step.error.empty()) {
                EXPECT_EQ(w.error(), step.error) << step.name;
            }
        }
    }
}

TEST(JsonCodec, ReplyShapedDocumentRoundTrips) {
    const std::string reply =
        "{\"result\":\"100\",\"isSuccess\":true,\"sid\":\"a1b2\",\"checktime\":1386300000000,"
        "\"list\":[{\"time\":\"2013-12-06 10:20:30\",\"location\":\"浙江杭州\",\"business\":\"登录\","
        "\"checkid\":12345,\"ip\":\"10.0.0.1\"},{\"time\":\"2013-12-06 11:00:00\",\"location\":\"上海\\n\","
        "\"business\":\"改密\\\"码\\\"\",\"checkid\":-7,\"rate\":0.25}],"
        "\"big\":123456789012345678901234567890,\"none\":null,\"empty\":{},\"tab\":\"\\t\\u0001\"}";
    JsonParser parser;
    auto parsed = parser.objectWithString(reply);
    ASSERT_TRUE(parsed.hasValue()) << parser.error();
    // Compact output of a parsed document in its own order is the document.
    EXPECT_EQ(write(*parsed), reply);
    auto again = parser.objectWithString(write(*parsed, true, true));
    ASSERT_TRUE(again.hasValue()) << parser.error();
    EXPECT_EQ(*again, *parsed);
}

// A limit of 0 (none set) or one past what the stack takes still stops the
// writers at kJsonDeepestNesting: a value nested far deeper fails as "Nested
// too deep" instead of running the thread out of stack.
TEST(JsonWriter, NoLimitStillStopsWhereTheStackWould) {
    // Built and taken apart a level at a time: values are copied and freed
    // by recursion too.
    auto deep = [](int depth) {
        Value v = Array{};
        for (int i = 1; i < depth; ++i) {
            Array outer;
            outer.push_back(std::move(v));
            v = Value(std::move(outer));
        }
        return v;
    };
    auto takeApart = [](Value v) {
        while (v.isArray() && !v.asArray()->empty()) {
            Value inner = std::move(v.asArray()->front());
            v = std::move(inner);
        }
    };
    const struct {
        unsigned limit;
        int depth;
        bool written;
    } cases[] = {
        {0, 1024, true}, {0, 1024 + 1, false}, {0, 100000, false}, {4096u, 1024 + 1, false}, {4096u, 100000, false},
    };
    for (const auto& c : cases) {
        for (bool human : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "limit " << c.limit << ", depth " << c.depth << ", human " << human);
            Value v = deep(c.depth);
            JsonWriter writer;
            writer.setMaxDepth(c.limit);
            writer.setHumanReadable(human);
            auto text = writer.stringWithObject(v);
            EXPECT_EQ(text.hasValue(), c.written);
            if (c.written)
                EXPECT_EQ(std::count(text.value()->begin(), text.value()->end(), ']'), c.depth);
            else
                EXPECT_EQ(writer.error(), "Nested too deep");
            takeApart(std::move(v));
        }
    }
}

// The codecs keep nothing between calls that one thread could see of
// another's: threads parsing documents of different shapes (large objects,
// escaped keys, duplicates, refused documents that the stream parser reads
// again) and writing them back, all at once, each get their own answers.
TEST(JsonCodec, ThreadsParseAndWriteAtOnce) {
    auto document = [](int t) {
        std::string keys;
        for (int k = 0; k < 12; ++k)
            keys += "\"k" + std::to_string((k * (t + 1)) % 13) + "\":" + std::to_string(k) + ",";
        return "{" + keys + "\"\\u0074" + std::to_string(t) + "\":\"v\\n" + std::to_string(t) +
               "\",\"k1\":[1.50,-0,12345678901234567890],\"deep\":{\"x\":{\"y\":[\"\\ud83d\\ude00\"]}}}";
    };
    constexpr int kThreads = 4, kRounds = 100;
    std::vector<std::string> expected, refusals;
    for (int t = 0; t < kThreads; ++t) {
        auto parsed = JsonParser().objectWithString(document(t));
        ASSERT_TRUE(parsed.hasValue()) << document(t);
        expected.push_back(write(*parsed, true));
        JsonParser refusing;
        EXPECT_FALSE(refusing.objectWithString(document(t) + ",").hasValue());
        refusals.push_back(refusing.error());
    }
    std::vector<std::string> wrong(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string text = document(t);
            for (int round = 0; round < kRounds && wrong[size_t(t)].empty(); ++round) {
                JsonParser parser;
                auto parsed = parser.objectWithString(text);
                JsonWriter writer;
                writer.setSortKeys(true);
                auto written = parsed ? writer.stringWithObject(*parsed) : foundation::Result<std::string>("");
                if (!written || *written != expected[size_t(t)])
                    wrong[size_t(t)] = "wrote " + written.value().value_or("");
                JsonParser refusing;
                if (refusing.objectWithString(text + ",").hasValue() || refusing.error() != refusals[size_t(t)])
                    wrong[size_t(t)] = "refused with " + refusing.error();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[size_t(t)], "") << t;
}
