#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Text.h"
#include "platform/foundation/Value.h"

using namespace foundation;

namespace {

TEST(Value, PercentAtTextsTable) {
    struct Case {
        Value v;
        std::string text;
    };
    const Case cases[] = {
        {Value(), "(null)"},
        {Value(true), "1"},
        {Value(false), "0"},
        {Value(0), "0"},
        {Value(-42), "-42"},
        {Value(9007199254740993LL), "9007199254740993"},  // 2^53 + 1 stays exact
        {Value(-9007199254740993LL), "-9007199254740993"},
        {Value(18446744073709551615ULL), "18446744073709551615"},
        {Value(3.0), "3"},
        {Value(-2.5), "-2.5"},
        {Value(0.1), "0.1"},
        {Value(Decimal{"12345678901234567890.5"}), "12345678901234567890.5"},
        {Value("中文"), "中文"},
        {Value(Array{Value(1), Value("a b")}), "(\n    1,\n    \"a b\"\n)"},
        {Value(Dictionary{{"k", Value("v")}}), "{\n    k = v;\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.v.description(), c.text);
    EXPECT_EQ(describe(std::nullopt), "(null)");
    EXPECT_EQ(describe(std::string("x")), "x");
}

TEST(Value, NumericReadingsOfTextsAndNumbers) {
    struct Case {
        std::string text;
        long long ll;
        bool b;
    };
    const Case cases[] = {
        {"42", 42, true}, {"  -17abc", -17, true}, {"abc", 0, false}, {"", 0, false},
        {"0", 0, false},  {"007", 7, true},        {"YES", 0, true},  {"true", 0, true},
        {"no", 0, false}, {"+5", 5, true},         {"3.9", 3, true},  {"99999999999999999999", LLONG_MAX, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Value(c.text).longLongValue(), c.ll) << c.text;
        EXPECT_EQ(Value(c.text).boolValue(), c.b) << c.text;
    }
    EXPECT_EQ(Value("2147483648").intValue(), INT_MAX);
    EXPECT_DOUBLE_EQ(Value("  2.5e1x").doubleValue(), 25.0);
    EXPECT_DOUBLE_EQ(Value("inf").doubleValue(), 0.0);
    EXPECT_EQ(Value(7.9).intValue(), 7);
    EXPECT_EQ(Value(true).intValue(), 1);
    EXPECT_EQ(Value().intValue(), 0);
}

// A decimal gives back the text it was made from, reads as strtod reads
// the text, and equals another made from the same text however either was
// made (a canonical number of up to 18 digits is kept as its digits).
TEST(Value, DecimalsKeepTheirTextAndReadAsStrtod) {
    const char* texts[] = {
        "0",
        "-0.5",
        "0.001",
        "120.34",
        "1000",
        "-123456789012345678",
        "12345678901234567.8",
        "0.0000000000000000000000000000000000000015",   // 40 after the point
        "0.00000000000000000000000000000000000000015",  // 41
        "123456789012345678.5",
        "9007199254740993",
        "0.1234567890123456789012",
        "-0",
        "1.50",
        "00.5",
        ".5",
        "1.",
        "1e5",
        " 1.5",
        "+2",
        "0x10",
        "NaN",
        "1.2.3",
        "",
        "-",
        "1234567890123456789012345678901234567890.5",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const Decimal d(text);
        EXPECT_EQ(d.text(), text);
        const double expected = std::strtod(text, nullptr);
        EXPECT_EQ(std::signbit(d.toDouble()), std::signbit(expected));
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(d.toDouble()));
        } else {
            EXPECT_EQ(d.toDouble(), expected);
        }
        const Value v(d), copy(v);
        EXPECT_EQ(copy, Value(Decimal(std::string(text))));
        EXPECT_EQ(copy.description(), text);
        EXPECT_NE(copy, Value(Decimal(std::string(text) + "1")));
    }
    // Values made from digits read as the texts of those values.
    struct Made {
        bool negative;
        uint64_t digits;
        unsigned scale;
        const char* text;
    };
    const Made made[] = {
        {false, 15, 1, "1.5"},
        {true, 1500, 3, "-1.5"},
        {true, 0, 2, "0"},
        {false, 7, 5, "0.00007"},
        {false, 999999999999999999, 0, "999999999999999999"},
        {false, 1000000000000000000, 0, "1000000000000000000"},
        {false, 25, 45, "0.000000000000000000000000000000000000000000025"},
    };
    for (const Made& m : made) {
        SCOPED_TRACE(m.text);
        const Decimal d = Decimal::fromDigits(m.negative, m.digits, m.scale);
        EXPECT_EQ(d.text(), m.text);
        EXPECT_EQ(d, Decimal(m.text));
        EXPECT_EQ(d.toDouble(), std::strtod(m.text, nullptr));
    }
    // Random decimals of every length read exactly.
    uint64_t seed = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        uint64_t limit = 1;
        for (unsigned k = 1 + unsigned(seed % 18); k > 0; --k) limit *= 10;
        const unsigned scale = unsigned(seed >> 58) % 24;
        const Decimal d = Decimal::fromDigits((seed >> 5) & 1, (seed >> 8) % limit, scale);
        const String text = d.text();
        ASSERT_EQ(d.toDouble(), std::strtod(text.c_str(), nullptr)) << text;
    }
}

TEST(Value, DictionaryKeepsOrderAndTheLastOfDuplicateKeys) {
    Dictionary d;
    for (int i = 0; i < 20; ++i) {  // past the index threshold
        const std::string number = std::to_string(i);
        d.set("k" + number, Value(i));
    }
    d.set("k3", Value("again"));
    EXPECT_EQ(d.size(), 20u);
    EXPECT_EQ(d.entries()[3].first, "k3");
    EXPECT_EQ(*d.find("k3"), Value("again"));
    EXPECT_TRUE(d.remove("k0"));
    EXPECT_EQ(d.find("k0"), nullptr);
    EXPECT_EQ(*d.find("k19"), Value(19));
    Dictionary copy = d;
    EXPECT_EQ(copy, d);
    copy.set("k1", Value(0));
    EXPECT_NE(Value(copy), Value(d));
    Value v(d);
    ASSERT_NE(v.get("k5"), nullptr);
    EXPECT_EQ(v.get("k5")->intValue(), 5);
    EXPECT_EQ(v.get("missing"), nullptr);
    EXPECT_EQ(Value(Array{Value(1)}).at(1), nullptr);
}

TEST(Value, DictionaryFromEntriesMatchesSetInTurn) {
    // Small and large runs (either side of the index threshold), duplicates
    // at both ends, long keys that differ only in the middle, an empty key.
    const std::string longA = "0123456789abcdefXghijklmnopqrstuvw";
    const std::string longB = "0123456789abcdefYghijklmnopqrstuvw";
    for (int count : {0, 3, 32, 33, 80}) {
        Dictionary::Entries run;
        for (int i = 0; i < count; ++i) {
            const std::string number = std::to_string(i % 50);
            run.push_back({"k" + number, Value(i)});
        }
        run.push_back({longA, Value("a")});
        run.push_back({longB, Value("b")});
        run.push_back({"", Value("empty")});
        run.push_back({longA, Value("a2")});
        run.push_back({"k0", Value("last")});

        Dictionary expected;
        for (const auto& [key, value] : run) expected.set(key, value);
        Dictionary built;
        built.set("stale", Value(1));
        built.assignEntries(std::move(run));
        EXPECT_TRUE(run.empty());  // taken whole, its room left for the next

        EXPECT_TRUE(std::ranges::equal(built.entries(), expected.entries())) << count;
        EXPECT_EQ(built.find("stale"), nullptr);
        EXPECT_EQ(*built.find(longA), Value("a2"));
        EXPECT_EQ(*built.find(longB), Value("b"));
        EXPECT_EQ(*built.find("k0"), Value("last"));
        if (count > 40) {
            EXPECT_EQ(*built.find("k45"), Value(45));
        }
        built.set("k1", Value("again"));
        EXPECT_EQ(built.entries()[count > 1 ? 1 : built.size() - 1].first, "k1");
    }
}

// One value of every kind, the owning kinds with contents too long for any
// in-place storage.
std::vector<Value> everyKind() {
    const std::string longText(40, 'x');
    return {
        Value(),
        Value(true),
        Value(-7),
        Value(18446744073709551615ull),
        Value(Decimal{"12345678901234567890.5"}),
        Value(0.25),
        Value(longText),
        Value(Bytes(100, 0xAB)),
        Value(Date{1386300000}),
        Value(Array{Value(1), Value(longText), Value(Array{Value(2)})}),
        Value(Dictionary{{"a", Value(longText)}, {"b", Value(Array{Value(3)})}}),
    };
}

TEST(Value, CopyMoveAndAssignKeepEveryKind) {
    const std::vector<Value> kinds = everyKind();
    for (const Value& from : kinds) {
        for (const Value& onto : kinds) {
            SCOPED_TRACE(from.description() + " onto " + onto.description());
            Value copied(from);
            EXPECT_EQ(copied, from);
            EXPECT_EQ(copied.type(), from.type());

            Value assigned = onto;
            assigned = from;
            EXPECT_EQ(assigned, from);

            Value source = from;
            Value target = onto;
            target = std::move(source);
            EXPECT_EQ(target, from);

            Value moved(std::move(target));
            EXPECT_EQ(moved, from);
            target = onto;  // a moved-from value takes a new one
            EXPECT_EQ(target, onto);
        }
    }
    // Values of different kinds never compare equal, even when their
    // numbers read the same.
    for (size_t i = 0; i < kinds.size(); ++i)
        for (size_t j = 0; j < kinds.size(); ++j) EXPECT_EQ(kinds[i] == kinds[j], i == j) << i << " " << j;
    EXPECT_NE(Value(1), Value(1u + 0ul));
    EXPECT_NE(Value(std::nan("")), Value(std::nan("")));
}

TEST(Value, AssigningAPartOfItselfKeepsThePart) {
    const std::string longText(40, 'y');
    Value array(Array{Value(Array{Value(longText), Value(2)}), Value(3)});
    Value expected(Array{Value(longText), Value(2)});
    array = (*array.asArray())[0];
    EXPECT_EQ(array, expected);
    array = std::move((*array.asArray())[0]);
    EXPECT_EQ(array, Value(longText));

    Value dict(Dictionary{{"inner", Value(Dictionary{{"k", Value(longText)}})}});
    dict = std::move(*dict.asDictionary()->find("inner"));
    EXPECT_EQ(dict, Value(Dictionary{{"k", Value(longText)}}));
    dict = *dict.get("k");
    EXPECT_EQ(dict, Value(longText));

    Value self(Array{Value(longText)});
    const Value& same = self;
    self = same;
    EXPECT_EQ(self, Value(Array{Value(longText)}));
    Value& alias = self;
    self = std::move(alias);
    EXPECT_TRUE(self.isArray());
}

TEST(Value, TextsOfEveryLengthReadBackWhole) {
    // Either side of what a value keeps in place, zero bytes inside, and
    // texts as keys, values and decimals.
    for (size_t n : {0, 1, 2, 3, 4, 7, 8, 9, 13, 14, 15, 16, 31, 300}) {
        std::string text;
        for (size_t i = 0; i < n; ++i) text.push_back(char(i % 7 == 3 ? 0 : 'a' + i % 26));
        SCOPED_TRACE(n);
        const String s(text);
        EXPECT_EQ(s.size(), n);
        EXPECT_EQ(s.view(), text);
        EXPECT_EQ(s.c_str()[n], '\0');
        String copy = s;
        String moved = std::move(copy);
        EXPECT_EQ(moved, text);
        EXPECT_TRUE(copy.empty());
        copy = moved;
        EXPECT_EQ(std::string(copy), text);
        EXPECT_EQ(s < text + "a", true);
        EXPECT_EQ(text + "a" > s, true);

        const Value v(text);
        ASSERT_TRUE(v.asString());
        EXPECT_EQ(*v.asString(), text);
        EXPECT_EQ(v, Value(std::string_view(text)));
        EXPECT_NE(v, Value(text + "b"));
        Dictionary d{{text, v}, {text + "b", Value(1)}};
        EXPECT_EQ(d.entries()[0].first, text);
        EXPECT_EQ(*d.find(text), v);
        EXPECT_EQ(d.find(text + "c"), nullptr);
        const Value number(Decimal{std::string(n, '1') + ".5"});
        EXPECT_EQ(number.asDecimal()->text(), std::string(n, '1') + ".5");
        EXPECT_EQ(number.description(), std::string(n, '1') + ".5");
    }
}

TEST(Value, ArrayEditsLikeAList) {
    const std::string longText(40, 'z');
    Array a{Value(1), Value(longText)};
    for (int i = 0; i < 20; ++i) a.push_back(a[1]);  // an element of itself, while it grows
    EXPECT_EQ(a.size(), 22u);
    EXPECT_EQ(a.back(), Value(longText));
    a.insert(a.begin() + 1, Value("in"));
    a.erase(a.begin() + 3, a.end());
    EXPECT_EQ(Value(a), Value(Array{Value(1), Value("in"), Value(longText)}));
    a.erase(a.begin());
    a.resize(4);
    EXPECT_EQ(Value(a), Value(Array{Value("in"), Value(longText), Value(), Value()}));
    a.pop_back();
    a.shrink_to_fit();
    EXPECT_EQ(a.capacity(), 3u);
    EXPECT_THROW(a.at(3), std::out_of_range);
    const std::vector<Value> from{Value(2), Value(3)};
    EXPECT_EQ(Array(from.begin(), from.end()), (Array{Value(2), Value(3)}));
    a.clear();
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a, Array{});
}

TEST(Value, ValuesMadeOnOneThreadLiveOnAnother) {
    // A thread's freed blocks are reused by others after it ends, and what
    // a thread made may be dropped by another.
    auto make = [](int seed) {
        Array items;
        const std::string text(40, 'a');
        for (int i = 0; i < 2000; ++i) {
            Dictionary item;
            item.set(std::to_string(i), Value(std::string_view(text).substr(0, size_t(i % 40))));
            item.set("n", Value(Array{Value(seed), Value(i)}));
            items.push_back(Value(std::move(item)));
        }
        return Value(std::move(items));
    };
    std::vector<Value> made(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&made, &make, t] {
            Value dropped = make(-t);
            made[size_t(t)] = make(t);
        });
    for (auto& thread : threads) thread.join();
    threads.clear();
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&made, &make, t] {
            EXPECT_EQ(made[size_t(t)], make(t));
            made[size_t(t)] = Value();
        });
    for (auto& thread : threads) thread.join();
    const Value again = make(9);
    EXPECT_EQ(again.at(1999)->get("1999")->asString()->size(), 1999u % 40);
}

TEST(Value, BlockListsKeepTheirCountsThroughEveryHandOver) {
    // Blocks of every size class, more of each than a thread keeps, made on
    // threads that end holding them (their lists go to the depot) and on
    // threads that drop what another made (full lists go as batches); the
    // lists and the depot's batches hold as many blocks as they count all
    // along. Debug builds check the same at each hand-over.
    auto texts = [](int seed) {
        Array all;
        for (int i = 0; i < 6000; ++i) all.push_back(Value(std::string(size_t(15 + (i * 7 + seed) % 500), 'b')));
        return Value(std::move(all));
    };
    std::vector<Value> made(4);
    std::vector<int> sound(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            made[size_t(t)] = texts(t);
            Value dropped = texts(t + 10);
            dropped = Value();
            sound[size_t(t)] = detail::blockListsAreSound();
        });
    for (auto& thread : threads) thread.join();
    threads.clear();
    EXPECT_TRUE(detail::blockListsAreSound()) << "after threads that ended holding blocks";
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            made[size_t(t)] = Value();
            const Value again = texts(t + 20);
            sound[size_t(4 + t)] = detail::blockListsAreSound();
        });
    for (auto& thread : threads) thread.join();
    for (size_t t = 0; t < sound.size(); ++t) EXPECT_TRUE(sound[t]) << "thread " << t;
    const Value here = texts(30);
    EXPECT_EQ(here.at(5999)->asString()->size(), size_t(15 + (5999 * 7 + 30) % 500));
    EXPECT_TRUE(detail::blockListsAreSound()) << "after drawing on the depot";
}

TEST(Value, BlocksMadeOnOneThreadAndDroppedOnAnotherAreMadeAgain) {
    if (!detail::blocksArePooled()) GTEST_SKIP() << "every block is the heap's own in this build";
    // A worker makes replies and this thread drops them, round after round,
    // as the network's thread and the main one do: the blocks dropped here
    // go back to the worker, so the chunks carved stop growing.
    auto reply = [](int round) {
        Array rows;
        for (int i = 0; i < 500; ++i) {
            Dictionary row;
            row.set("id", Value(round * 1000 + i));
            row.set("text", Value(std::string(size_t(20 + i % 30), 'x')));
            rows.push_back(Value(std::move(row)));
        }
        return Value(std::move(rows));
    };
    constexpr int kRounds = 300, kWarmUp = 30;
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Value> handed;
    std::thread worker([&] {
        for (int round = 0; round < kRounds; ++round) {
            Value made = reply(round);
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !handed; });
            handed = std::move(made);
            changed.notify_all();
        }
    });
    size_t afterWarmUp = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return handed.has_value(); });
        Value taken = std::move(*handed);
        handed.reset();
        changed.notify_all();
        lock.unlock();
        ASSERT_EQ(taken.at(499)->get("id")->intValue(), round * 1000 + 499);
        taken = Value();
        if (round == kWarmUp) afterWarmUp = detail::chunksCarved();
    }
    worker.join();
    // A reply takes about one chunk: kept unreturned, they would add one a round.
    EXPECT_LE(detail::chunksCarved(), afterWarmUp + 8) << "chunks after the warm-up: " << afterWarmUp;
    EXPECT_TRUE(detail::blockListsAreSound());
}

TEST(Text, Utf16CountingAndSubstrings) {
    EXPECT_EQ(utf16Length("abc"), 3u);
    EXPECT_EQ(utf16Length("禾盾"), 2u);
    EXPECT_EQ(utf16Length("a😀"), 3u);
    EXPECT_EQ(utf16Substring("禾盾安全", 1, 2), "盾安");
    EXPECT_EQ(utf16Substring("abc", 5), "");
    EXPECT_EQ(characterAt("a禾", 1), char16_t(0x79BE));
    EXPECT_EQ(fromUtf16(toUtf16("混合 mixed 😀")), "混合 mixed 😀");
}

TEST(Text, PercentEscapesAndHex) {
    EXPECT_EQ(percentEscape("a b/安"), "a%20b%2F%E5%AE%89");
    EXPECT_EQ(percentEscape("a/b", "/"), "a/b");
    EXPECT_EQ(percentUnescape("%E5%AE%89"), std::optional<std::string>("安"));
    EXPECT_EQ(percentUnescape("a+b", true), std::optional<std::string>("a b"));
    EXPECT_EQ(percentUnescape("%E5%AE"), std::nullopt);  // not valid UTF-8
    EXPECT_EQ(percentUnescape("%G1"), std::nullopt);
    EXPECT_EQ(percentUnescape("abc%4"), std::nullopt);
    EXPECT_EQ(percentUnescape("abc%"), std::nullopt);
    EXPECT_EQ(toHex(std::vector<uint8_t>{0x00, 0xab, 0xff}), "00abff");
    EXPECT_EQ(fromHex("00ABff"), (std::optional<std::vector<uint8_t>>{{0x00, 0xab, 0xff}}));
    EXPECT_EQ(fromHex("abc"), std::nullopt);
    EXPECT_EQ(fromHex("zz"), std::nullopt);
    EXPECT_EQ(trim("\t 安 \n"), "安");
    EXPECT_EQ(trim("\xE3\x80\x80x\xE3\x80\x80"), "x");
    EXPECT_EQ(split("1;a,b", ";"), (std::vector<std::string>{"1", "a,b"}));
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));      // overlong
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // surrogate
}

}  // namespace
