#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/plist/PropertyList.h"

namespace {

TEST(PropertyList, ReadsEveryTypeAndNumbersWrittenAsText) {
    auto v = plist::parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//x//DTD PLIST 1.0//EN" "x.dtd">
<plist version="1.0"><dict>
  <key>format</key><integer>3</integer>
  <key>formatText</key><string>3</string>
  <key>delay</key><real>0.25</real>
  <key>on</key><true/>
  <key>off</key><false/>
  <key>data</key><data>QUJD</data>
  <key>names</key><array><string>甲.png</string><string>b &amp; c</string></array>
  <key>nested</key><dict><key>empty</key><dict/></dict>
</dict></plist>)");
    ASSERT_TRUE(v && v->isDictionary());
    EXPECT_EQ(v->get("format")->intValue(), 3);
    EXPECT_EQ(v->get("formatText")->intValue(), 3);
    EXPECT_DOUBLE_EQ(v->get("delay")->doubleValue(), 0.25);
    EXPECT_TRUE(v->get("on")->boolValue());
    EXPECT_FALSE(v->get("off")->boolValue());
    EXPECT_EQ(*v->get("data")->asBytes(), (foundation::Bytes{'A', 'B', 'C'}));
    ASSERT_EQ(v->get("names")->asArray()->size(), 2u);
    EXPECT_EQ(*v->get("names")->at(0)->asString(), "甲.png");
    EXPECT_EQ(*v->get("names")->at(1)->asString(), "b & c");
    EXPECT_TRUE(v->get("nested")->get("empty")->asDictionary()->empty());
}

TEST(PropertyList, DataIsReadAcrossLineBreaksTabsAndPadding) {
    struct Case {
        const char* data;
        foundation::Bytes bytes;
    } cases[] = {
        {"\n\tQUJD\n\tRA==\n", {'A', 'B', 'C', 'D'}},  // wrapped and padded
        {"QUJDRA", {'A', 'B', 'C', 'D'}},              // unpadded tail
        {"QUJDR", {'A', 'B', 'C'}},                    // a lone trailing character is dropped
        {"QR==", {'A'}},                               // bits past the last byte are ignored
        {"QUJD=QUJD", {'A', 'B', 'C'}},                // the first "=" ends the data
        {"\n\t", {}},
    };
    for (const auto& c : cases) {
        auto v = plist::parse(std::string("<plist><data>") + c.data + "</data></plist>");
        ASSERT_TRUE(v && v->asBytes()) << c.data;
        EXPECT_EQ(*v->asBytes(), c.bytes) << c.data;
    }
}

TEST(PropertyList, MalformedDocumentsReadAsNothing) {
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<array>";
    for (int i = 0; i < 300; ++i) deep += "</array>";
    const char* bad[] = {
        "<plist><dict><key>a</key></dict></plist>",               // key without a value
        "<plist><dict><string>x</string></dict></plist>",         // value without a key
        "<plist><dict><key>a</key><integer>1</integer></plist>",  // unbalanced
        "<plist><frob/></plist>",                                 // unknown element
        "<plist><string>a</string><string>b</string></plist>",    // two roots
        "<plist></plist>",                                        // no root
        "not xml at all",
        // Numbers and dates that cannot be read are not read as something.
        "<plist><integer>12abc</integer></plist>",
        "<plist><integer>99999999999999999999999</integer></plist>",
        "<plist><integer></integer></plist>",
        "<plist><real>0x10</real></plist>",
        "<plist><real>1e999</real></plist>",
        "<plist><real>infinite</real></plist>",
        "<plist><date>yesterday</date></plist>",
        "<plist><date>2024-13-01T00:00:00Z</date></plist>",
        "<plist><date>2024-01-01T00:00:00Z and more</date></plist>",
    };
    for (const char* b : bad) EXPECT_FALSE(plist::parse(b).has_value()) << b;
    EXPECT_FALSE(plist::parse("<plist>" + deep + "</plist>").has_value());
    EXPECT_FALSE(plist::readFile("/nonexistent/x.plist").has_value());
}

foundation::Value nested(int levels) {
    foundation::Value v = foundation::Array{};
    for (int i = 1; i < levels; ++i) v = foundation::Array{v};
    return v;
}

// What write() makes, parse() reads back as it was: every type, texts with
// markup, line breaks and carriage returns, dictionaries in their order.
TEST(PropertyList, WrittenDocumentsReadBackAsTheyWere) {
    using foundation::Array;
    using foundation::Dictionary;
    using foundation::Value;
    const Value values[] = {
        Value(Dictionary{{"z", 1}, {"a", 2}, {"m", Dictionary{}}}),
        Value(Array{Value(-7), Value(18446744073709551615ull), Value(0.1), Value(-2.5e-300), Value(true), Value(false),
                    Value(HUGE_VAL), Value(-HUGE_VAL)}),
        Value(Array{Value("<a href=\"x\">&amp;</a> ]]>"), Value("line\nfeed\tand\r\nreturn\r"), Value(""),
                    Value("  \xE4\xB8\xAD\xE6\x96\x87  ")}),
        Value(Dictionary{{"bytes", foundation::Bytes{0, 1, 0xFF, '<'}}, {"empty", foundation::Bytes{}}}),
        Value(Dictionary{{"when", foundation::Date{1700000000}}, {"key <&>\r", "v"}}),
        Value("a bare text"),
        nested(256),
    };
    for (const auto& v : values) {
        auto text = plist::write(v);
        ASSERT_TRUE(text) << v.description();
        auto back = plist::parse(*text);
        ASSERT_TRUE(back) << *text;
        EXPECT_EQ(*back, v) << *text;
    }
}

// A value a property list cannot hold gives no document rather than one
// that reads back as something else.
TEST(PropertyList, ValuesWithoutAnElementAreNotWritten) {
    using foundation::Value;
    const Value values[] = {
        Value(),                                     // null
        Value(foundation::Array{Value(), 1}),        // null inside
        Value(foundation::Decimal{"1.5"}),           // decimal
        Value("control \x01"),                       // a control character
        Value("\xC3\x28"),                           // not UTF-8
        Value("\xEF\xBF\xBE"),                       // U+FFFE
        Value(foundation::Dictionary{{"\x02", 1}}),  // a key XML cannot hold
        nested(257),                                 // deeper than the reader goes
    };
    for (const auto& v : values) EXPECT_FALSE(plist::write(v)) << v.description();
    EXPECT_TRUE(plist::isWritableText("tab\t, line\n, return\r, \xE4\xB8\xAD"));
    EXPECT_FALSE(plist::isWritableText(std::string("a\0b", 3)));
}

}  // namespace
