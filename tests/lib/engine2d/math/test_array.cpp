#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "lib/engine2d/support/GxArray.h"
#include "lib/engine2d/support/GxProfiler.h"
#include "lib/engine2d/support/GxThreadBlocks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/plist/PropertyList.h"

using namespace engine2d;

namespace {

struct Item {
    std::string name;
    int key = 0;
    int calls = 0;
    // The ordering result of this item against another.
    int compare(const Item& other) const { return key > other.key ? 1 : key < other.key ? -1 : 0; }
    void touch() { ++calls; }
    void addCalls(int n) { calls += n; }
    std::string description() const { return name; }
    // Archived as {"name", "key"}.
    foundation::Value encodeValue() const { return foundation::Dictionary{{"name", name}, {"key", key}}; }
    static std::shared_ptr<Item> decodeValue(const foundation::Value& v) {
        const foundation::Value* n = v.get("name");
        const foundation::Value* k = v.get("key");
        if (!n || !n->isString() || !k || !k->isNumber()) return nullptr;
        return std::make_shared<Item>(Item{std::string(n->asString()->view()), k->intValue()});
    }
};
using Ref = std::shared_ptr<Item>;

Ref item(std::string n, int key = 0) { return std::make_shared<Item>(Item{std::move(n), key}); }

std::string names(const GxArray<Item>& a) {
    std::string s;
    for (auto& i : a) s += i->name;
    return s;
}

GxArray<Item> abcd() {
    GxArray<Item> a;
    for (auto n : {"A", "B", "C", "D"}) a.addObject(item(n));
    return a;
}

TEST(GxArray, GrowsByDoublingAndShrinksToItsCount) {
    GxArray<Item> a;
    EXPECT_EQ(a.capacity(), 2u);
    for (auto n : {"A", "B", "C"}) a.addObject(item(n));
    EXPECT_EQ(a.capacity(), 4u);
    a.replaceObjectAtIndex(1, item("X"));  // full array: grows first
    EXPECT_EQ(names(a), "AXC");
    GxArray<Item> empty(8);
    empty.reduceMemoryFootprint();
    EXPECT_EQ(empty.capacity(), 1u);
    GxArray<Item> zero(0);
    EXPECT_EQ(zero.capacity(), 1u);
}

// Plain arrays of objects: made from, appended (growing by doubling), and
// given back in order, each element shared rather than copied.
TEST(GxArray, MadeFromAndAppendedWithPlainArraysOfObjects) {
    const std::vector<Ref> three{item("X"), item("Y"), item("Z")};
    auto a = GxArray<Item>::arrayWithNSArray(three);
    EXPECT_EQ(names(a), "XYZ");
    EXPECT_EQ(a.capacity(), 3u);
    EXPECT_EQ(a.objectAtIndex(1), three[1]) << "the same object, not a copy";
    EXPECT_EQ(GxArray<Item>::arrayWithNSArray({}).capacity(), 1u);

    auto b = abcd();
    b.initWithNSArray(three);
    EXPECT_EQ(names(b), "XYZ") << "the earlier elements are gone";
    EXPECT_EQ(b.capacity(), 3u);

    auto c = abcd();
    c.addObjectsFromNSArray(three);
    EXPECT_EQ(names(c), "ABCDXYZ");
    EXPECT_EQ(c.capacity(), 8u);
    c.addObjectsFromNSArray(c.slots());  // its own elements again
    EXPECT_EQ(names(c), "ABCDXYZABCDXYZ");
    EXPECT_EQ(c.capacity(), 16u);
    std::vector<Ref> plain = c.getNSArray();
    c.removeAllObjects();
    ASSERT_EQ(plain.size(), 14u) << "a copy the array's changes leave alone";
    EXPECT_EQ(plain[4], three[0]);
}

// Archived under "nsarray" of a property-list dictionary and restored from
// it, also from one read from a property-list document; an archive that
// does not hold such an array restores nothing and leaves the array alone.
TEST(GxArray, ArchivedAndRestoredUnderItsKey) {
    GxArray<Item> a;
    for (auto [n, k] : {std::pair{"甲", 3}, {"乙", 1}, {"丙", 2}}) a.addObject(item(n, k));
    foundation::Dictionary coder;
    a.encodeWithCoder(coder);
    ASSERT_NE(coder.find("nsarray"), nullptr);
    ASSERT_TRUE(coder.find("nsarray")->isArray());
    GxArray<Item> back(9);
    ASSERT_TRUE(back.initWithCoder(coder));
    EXPECT_EQ(names(back), "甲乙丙");
    EXPECT_EQ(back.objectAtIndex(0)->key, 3);
    EXPECT_EQ(back.objectAtIndex(2)->key, 2);
    EXPECT_EQ(back.capacity(), 3u);

    auto doc = plist::parse(R"(<?xml version="1.0"?><plist version="1.0"><dict><key>nsarray</key><array>
        <dict><key>name</key><string>丁</string><key>key</key><integer>7</integer></dict>
        </array></dict></plist>)");
    ASSERT_TRUE(doc && doc->asDictionary());
    ASSERT_TRUE(back.initWithCoder(*doc->asDictionary()));
    EXPECT_EQ(names(back), "丁");
    EXPECT_EQ(back.lastObject()->key, 7);

    GxArray<Item> empty;
    empty.encodeWithCoder(coder);
    ASSERT_TRUE(back.initWithCoder(coder));
    EXPECT_TRUE(back.empty()) << "an empty array restores as empty";

    using foundation::Array;
    using foundation::Dictionary;
    const struct {
        const char* what;
        Dictionary archive;
    } refused[] = {
        {"no key", Dictionary{{"other", Array{}}}},
        {"not an array", Dictionary{{"nsarray", "甲"}}},
        {"an element that is not one", Dictionary{{"nsarray", Array{Dictionary{{"name", "甲"}, {"key", 1}}, 5}}}},
    };
    for (const auto& r : refused) {
        auto kept = abcd();
        EXPECT_FALSE(kept.initWithCoder(r.archive)) << r.what;
        EXPECT_EQ(names(kept), "ABCD") << r.what;
        EXPECT_EQ(kept.capacity(), 4u) << r.what;
    }
}

// Copies, whichever way made, share the elements (one more reference each)
// and have room for just their count.
TEST(GxArray, CopiesShareTheElementsWithRoomForTheirCount) {
    auto roomy = GxArray<Item>::arrayWithCapacity(8);
    for (auto n : {"A", "B", "C"}) roomy.addObject(item(n));
    ASSERT_EQ(roomy.capacity(), 8u);
    const long before = roomy.objectAtIndex(0).use_count();
    GxArray<Item> assigned;
    assigned.addObject(item("Z"));
    assigned = roomy;
    GxArray<Item> initialised = abcd();
    initialised.initWithArray(roomy);
    const GxArray<Item> copies[] = {GxArray<Item>::arrayWithArray(roomy), roomy.copy(), GxArray<Item>(roomy), assigned,
                                    initialised};
    for (const auto& c : copies) {
        EXPECT_EQ(names(c), "ABC");
        EXPECT_EQ(c.capacity(), 3u);
        EXPECT_EQ(c.objectAtIndex(2), roomy.objectAtIndex(2)) << "the same object, not a copy";
    }
    // One reference more in each copy, `assigned` and `initialised` among them.
    EXPECT_EQ(roomy.objectAtIndex(0).use_count(), before + 2 + long(std::size(copies)));
    EXPECT_EQ(GxArray<Item>::arrayWithArray(GxArray<Item>(6)).capacity(), 1u);
}

// Elements are let go from the last to the first, however the array lets
// go of them; and the description lists them in order.
TEST(GxArray, LetsGoOfItsElementsFromTheLastAndDescribesThemInOrder) {
    struct Noted {
        Noted(std::string* l, char n) : log(l), name(n) {}
        ~Noted() { *log += name; }
        std::string* log;
        char name;
    };
    auto filled = [](std::string& log) {
        GxArray<Noted> a;
        for (char n : {'A', 'B', 'C'}) a.addObject(std::make_shared<Noted>(&log, n));
        return a;
    };
    const struct {
        const char* how;
        std::function<void(GxArray<Noted>&)> letGo;
    } cases[] = {
        {"removeAllObjects", [](GxArray<Noted>& a) { a.removeAllObjects(); }},
        {"assigned an empty array", [](GxArray<Noted>& a) { a = GxArray<Noted>(); }},
        {"destroyed", [](GxArray<Noted>& a) { std::destroy_at(&a), std::construct_at(&a); }},
    };
    for (const auto& c : cases) {
        std::string log;
        auto a = filled(log);
        c.letGo(a);
        EXPECT_EQ(log, "CBA") << c.how;
        EXPECT_TRUE(a.empty()) << c.how;
    }

    auto a = abcd();
    a.insertObject(nullptr, 2);
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&a));
    EXPECT_EQ(a.description(), "<GxArray = " + std::string(address) + "> = ( A, B, (null), C, D, )");
    const std::string empty = GxArray<Item>().description();
    EXPECT_EQ(empty.substr(empty.find('>')), "> = ( )");
}

TEST(GxArray, RemovalsKeepOrderExceptTheFastOnes) {
    auto a = abcd();
    a.fastRemoveObjectAtIndex(0);
    EXPECT_EQ(names(a), "DBC");
    auto b = abcd();
    auto c = b.objectAtIndex(2);
    b.removeObject(c.get());
    EXPECT_EQ(names(b), "ABD");
    Item stranger;
    b.removeObject(&stranger);
    EXPECT_EQ(names(b), "ABD") << "an absent object changes nothing";
    EXPECT_EQ(b.indexOfObject(&stranger), GxArray<Item>::kNotFound);
    EXPECT_EQ(c.use_count(), 1) << "the array let go of its reference";
    b.removeAllObjects();
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.capacity(), 4u);
}

TEST(GxArray, OutOfRangeReadsAndShortComparisonsAreSafe) {
    auto a = abcd();
    EXPECT_EQ(a.objectAtIndex(4), nullptr);
    EXPECT_EQ(GxArray<Item>().lastObject(), nullptr);
    EXPECT_EQ(GxArray<Item>().randomObject(), nullptr);
    for (int i = 0; i < 50; ++i) EXPECT_NE(a.randomObject(), nullptr);
    GxArray<Item> prefix;
    prefix.addObject(a.objectAtIndex(0));
    EXPECT_FALSE(a.isEqualToArray(prefix));
    EXPECT_FALSE(prefix.isEqualToArray(a)) << "a longer array with the same start is not equal";
    a.reverseObjects();
    EXPECT_EQ(names(a), "DCBA");
    a.addObject(item("E"));
    a.reverseObjects();
    EXPECT_EQ(names(a), "EABCD");
}

TEST(GxArray, MergeSortOrdersByKeyAndTakesTheRightRunFirstOnTies) {
    GxArray<Item> a;
    const std::pair<const char*, int> items[] = {{"a", 2}, {"b", 1}, {"c", 2}, {"d", 1}, {"e", 3}, {"f", 2}};
    for (auto [n, k] : items) a.addObject(item(n, k));
    a.mergeSort([](const Ref& x, const Ref& y) { return x->key > y->key ? 1 : x->key < y->key ? -1 : 0; });
    std::string keys;
    for (auto& i : a) keys += std::to_string(i->key);
    EXPECT_EQ(keys, "112223");
    // Ties: in each merge the right run's element goes first.
    EXPECT_EQ(names(a), "dbfcae");
}

using Cmp = GxArray<Item>::Comparator;
int byKey(const Ref& a, const Ref& b) { return a->compare(*b); }

GxArray<Item> keyed(const std::vector<std::pair<std::string, int>>& items) {
    GxArray<Item> a;
    for (auto& [n, k] : items) a.addObject(item(n, k));
    return a;
}

std::string keys(const GxArray<Item>& a) {
    std::string s;
    for (auto& i : a) s += std::to_string(i->key);
    return s;
}

// Every sort orders by key; they differ on equal keys: the merge sort (and
// so the selector sort) takes the right run's element first, the insertion
// sorts and the L merge sort keep the order of arrival, the quicksort
// promises nothing.
TEST(GxArray, SortsBySelectorAndComparatorWithTheirRuleForEqualElements) {
    const std::vector<std::pair<std::string, int>> items = {{"a", 2}, {"b", 1}, {"c", 2}, {"d", 1}, {"e", 3}, {"f", 2}};
    struct Case {
        const char* name;
        std::function<void(GxArray<Item>&)> sort;
        const char* order;  // names, or nullptr when ties may go either way
    };
    const Case cases[] = {
        {"sortUsingSelector", [](GxArray<Item>& a) { a.sortUsingSelector(&Item::compare); }, "dbfcae"},
        {"sortUsingFunction",
         [](GxArray<Item>& a) {
             int calls = 0;
             a.sortUsingFunction(
                 [](const Ref& x, const Ref& y, void* c) {
                     ++*static_cast<int*>(c);
                     return x->compare(*y);
                 },
                 &calls);
             if (a.count() > 1) {
                 EXPECT_GT(calls, 0) << "the context reaches the function";
             }
         },
         "dbfcae"},
        {"insertionSort", [](GxArray<Item>& a) { a.insertionSort(&Item::compare); }, "bdacfe"},
        {"insertionSortUsingCFuncComparator", [](GxArray<Item>& a) { a.insertionSortUsingCFuncComparator(byKey); },
         "bdacfe"},
        {"mergesortLUsingCFuncComparator", [](GxArray<Item>& a) { a.mergesortLUsingCFuncComparator(byKey); }, "bdacfe"},
        {"qsortUsingCFuncComparator", [](GxArray<Item>& a) { a.qsortUsingCFuncComparator(byKey); }, nullptr},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = keyed(items);
        c.sort(a);
        EXPECT_EQ(keys(a), "112223");
        if (c.order) {
            EXPECT_EQ(names(a), c.order);
        }
        // Longer arrays of every length up to 40, with many ties: the keys
        // come out sorted and the array holds the same elements.
        for (unsigned n = 0; n <= 40; ++n) {
            std::vector<std::pair<std::string, int>> many;
            for (unsigned i = 0; i < n; ++i)
                many.push_back({std::string(1, char('A' + i % 26)) + std::to_string(i), int(random() % 5)});
            auto b = keyed(many);
            std::vector<Ref> before(b.begin(), b.end());
            c.sort(b);
            ASSERT_EQ(b.count(), n);
            EXPECT_TRUE(std::is_sorted(b.begin(), b.end(), [](const Ref& x, const Ref& y) { return x->key < y->key; }))
                << n;
            for (const Ref& r : before) EXPECT_TRUE(b.containsObject(r.get())) << n;
            if (c.order && std::string(c.order) == "bdacfe") {
                std::stable_sort(before.begin(), before.end(),
                                 [](const Ref& x, const Ref& y) { return x->key < y->key; });
                EXPECT_TRUE(std::equal(before.begin(), before.end(), b.begin()))
                    << "equal keys keep their order, " << n;
            }
        }
    }
}

// A comparator that contradicts itself gives no order, but every sort still
// ends with the same elements and touches nothing outside the array.
TEST(GxArray, EverySortKeepsTheElementsWhateverTheComparatorAnswers) {
    std::mt19937 random(11);
    const struct {
        const char* name;
        std::function<int(const Ref&, const Ref&)> cmp;
    } comparators[] = {
        // By key, but "first" for equal keys: every element goes before itself.
        {"first on a tie", [](const Ref& a, const Ref& b) { return a->key <= b->key ? -1 : 1; }},
        {"after on a tie", [](const Ref& a, const Ref& b) { return a->key < b->key ? -1 : 1; }},
        {"at random", [&](const Ref& a, const Ref& b) { return int((random() + unsigned(a->key + b->key)) % 3) - 1; }},
    };
    using Sort = std::function<void(GxArray<Item>&, const GxArray<Item>::Comparator&)>;
    const std::pair<const char*, Sort> sorts[] = {
        {"mergeSort", [](GxArray<Item>& a, const GxArray<Item>::Comparator& c) { a.mergeSort(c); }},
        {"insertionSortUsingCFuncComparator",
         [](GxArray<Item>& a, const GxArray<Item>::Comparator& c) { a.insertionSortUsingCFuncComparator(c); }},
        {"mergesortLUsingCFuncComparator",
         [](GxArray<Item>& a, const GxArray<Item>::Comparator& c) { a.mergesortLUsingCFuncComparator(c); }},
        {"qsortUsingCFuncComparator",
         [](GxArray<Item>& a, const GxArray<Item>::Comparator& c) { a.qsortUsingCFuncComparator(c); }},
    };
    for (const auto& [sortName, sort] : sorts)
        for (const auto& c : comparators) {
            GxArray<Item> a;
            for (int i = 0; i < 200; ++i) a.addObject(item(std::to_string(i), i % 3));
            const std::vector<Ref> before = a.getNSArray();
            sort(a, c.cmp);
            ASSERT_EQ(a.count(), before.size()) << sortName << ", " << c.name;
            for (const Ref& r : before) EXPECT_TRUE(a.containsObject(r.get())) << sortName << ", " << c.name;
        }
}

TEST(GxArray, CallsGoToEveryElementInOrder) {
    auto a = abcd();
    a.makeObjectsPerformSelector(&Item::touch);
    a.makeObjectsPerformSelector(&Item::addCalls, 10);
    for (auto& i : a) EXPECT_EQ(i->calls, 11) << i->name;
    struct Collector {
        std::string seen;
        std::vector<Ref> kept;
        void take(const Ref& r) {
            seen += r->name;
            kept.push_back(r);
        }
    } collector;
    a.makeObjectPerformSelectorWithArrayObjects(collector, &Collector::take);
    EXPECT_EQ(collector.seen, "ABCD");
    EXPECT_EQ(collector.kept.front().use_count(), 2) << "the target got the element itself";
    // A call that empties the array does not cut the round short.
    std::string visited;
    a.makeObjectPerformSelectorWithArrayObjects(a, [&](GxArray<Item>& self, const Ref& r) {
        visited += r->name;
        self.removeAllObjects();
    });
    EXPECT_EQ(visited, "ABCD");
    EXPECT_TRUE(a.empty());
}

// An empty slot (the array takes one, and describes it as "(null)") is
// passed by the calls sent to every element and answers 0 to a selector
// sort's comparison, as a call to no object does nothing and answers 0.
TEST(GxArray, EmptySlotsArePassedByCallsAndSelectorSorts) {
    GxArray<Item> a;
    a.addObject(item("B", 2));
    a.addObject(nullptr);
    a.addObject(item("A", 1));
    a.makeObjectsPerformSelector(&Item::touch);
    a.makeObjectsPerformSelector(&Item::addCalls, 10);
    EXPECT_EQ(a.objectAtIndex(0)->calls, 11);
    EXPECT_EQ(a.objectAtIndex(2)->calls, 11);
    for (auto sort : {+[](GxArray<Item>& x) { x.sortUsingSelector(&Item::compare); },
                      +[](GxArray<Item>& x) { x.insertionSort(&Item::compare); }}) {
        GxArray<Item> b = a;
        sort(b);
        ASSERT_EQ(b.count(), 3u);
        EXPECT_TRUE(b.containsObject(nullptr));
        EXPECT_TRUE(b.containsObject(a.objectAtIndex(0).get()));
        EXPECT_TRUE(b.containsObject(a.objectAtIndex(2).get()));
    }
}

// A thread with its own run loop, running until the end of the test.
class LoopThread {
public:
    LoopThread() {
        std::promise<foundation::RunLoop*> made;
        auto got = made.get_future();
        thread_ = std::thread([&made] {
            foundation::RunLoop& loop = foundation::RunLoop::current();
            made.set_value(&loop);
            loop.run();
        });
        loop_ = got.get();
    }
    ~LoopThread() {
        foundation::RunLoop* loop = loop_;
        loop->post([loop] { loop->stop(); });
        thread_.join();
    }
    foundation::RunLoop& loop() { return *loop_; }
    std::thread::id id() const { return thread_.get_id(); }

private:
    std::thread thread_;
    foundation::RunLoop* loop_ = nullptr;
};

TEST(GxThreadBlocks, ABlockRunsOnItsThreadWithAndWithoutWaiting) {
    LoopThread worker;
    // Waiting: the block has run on the worker when the call returns.
    std::thread::id ranOn;
    int value = 0;
    performBlock(
        worker.loop(),
        [&] {
            ranOn = std::this_thread::get_id();
            value = 1;
        },
        true);
    EXPECT_EQ(ranOn, worker.id());
    EXPECT_EQ(value, 1);

    // Not waiting: the call returns while the worker is still busy with an
    // earlier block; this one runs after it.
    std::mutex m;
    std::condition_variable cv;
    bool gateOpen = false, ran = false;
    std::vector<std::string> order;
    performBlock(worker.loop(), [&] {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return gateOpen; });
        order.push_back("first");
    });
    performBlock(
        worker.loop(),
        [&] {
            std::lock_guard<std::mutex> lock(m);
            order.push_back("second");
            ran = true;
            cv.notify_all();
        },
        false);
    {
        std::unique_lock<std::mutex> lock(m);
        EXPECT_FALSE(ran) << "the call did not wait for the block";
        gateOpen = true;
        cv.notify_all();
        cv.wait(lock, [&] { return ran; });
    }
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));

    // With an object, carried to the worker and let go after the call.
    auto object = std::make_shared<Item>(Item{"carried", 3});
    std::string got;
    performBlock(
        worker.loop(),
        [&](const std::shared_ptr<void>& o) {
            got = static_cast<Item*>(o.get())->name;
            ranOn = std::this_thread::get_id();
        },
        object, true);
    EXPECT_EQ(got, "carried");
    EXPECT_EQ(ranOn, worker.id());
    EXPECT_EQ(object.use_count(), 1);
}

TEST(GxThreadBlocks, OnItsOwnThreadWaitingRunsAtOnceAndNotWaitingOnALaterTurn) {
    foundation::RunLoop& here = foundation::RunLoop::current();
    std::vector<std::string> order;
    performBlock(here, [&] { order.push_back("later"); });
    performBlock(
        here, [&] { order.push_back("now"); }, true);
    order.push_back("returned");
    here.drain();
    EXPECT_EQ(order, (std::vector<std::string>{"now", "returned", "later"}));
}

}  // namespace

namespace {

// Timers measure on the injectable clock, describe themselves, and a timer
// that its name has since been given to anew, or that was let go of, stays
// usable by whoever holds it.
TEST(GxProfiler, TimersMeasureDescribeAndOutliveTheirName) {
    foundation::ManualClockScope clock;
    auto& profiler = GxProfiler::sharedProfiler();
    auto draw = profiler.createAndAddTimerWithName("draw");
    draw->start();
    clock->advance(0.004);
    draw->stop();
    draw->start();
    clock->advance(0.002);
    draw->stop();
    EXPECT_EQ(draw->numberOfCalls, 2u);
    EXPECT_NEAR(draw->averageTime, 3.0, 1e-6);
    EXPECT_NEAR(draw->minTime, 2.0, 1e-6);
    EXPECT_NEAR(draw->maxTime, 4.0, 1e-6);
    draw->reset();
    EXPECT_EQ(draw->description(),
              "draw ::\tavg: 0.000000ms,\tmin: 10000.000000ms,\tmax: 0.000000ms,\ttotal: 0.00s,\tnr calls: 0");

    auto again = profiler.createAndAddTimerWithName("draw");
    EXPECT_NE(again, draw);
    draw->start();
    clock->advance(0.001);
    draw->stop();
    EXPECT_EQ(draw->numberOfCalls, 1u);
    EXPECT_EQ(again->numberOfCalls, 0u);
    profiler.releaseTimer("draw");
    again->start();
    again->stop();
    EXPECT_EQ(again->numberOfCalls, 1u);

    std::vector<std::string> lines;
    auto previous = foundation::setLogSink([&](const std::string& line) { lines.push_back(line); });
    profiler.createAndAddTimerWithName("tick");
    profiler.displayTimers();
    foundation::setLogSink(previous);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("tick ::\tavg:"), std::string::npos);
    profiler.releaseAllTimers();

    // A long name, or a huge figure, leaves the rest of the line whole.
    GxProfilingTimer longName(std::string(300, 'n'));
    GxProfilingTimer huge("huge");
    huge.maxTime = 1e300;
    for (const GxProfilingTimer* t : {&longName, &huge}) {
        const std::string d = t->description();
        EXPECT_EQ(d.rfind(t->name + " ::\tavg: 0.000000ms,", 0), 0u) << d;
        EXPECT_TRUE(d.ends_with("\tnr calls: 0")) << d;
    }
}

}  // namespace

namespace {

// A comparison that changes the array (a selector sent to an element that
// takes itself or another out) does not pull the elements from under the
// sort: the sort goes on over the elements it started with, each still
// held, and the array is left as the comparison changed it.
TEST(GxArray, EverySortSurvivesAComparisonThatChangesTheArray) {
    using Sort = std::function<void(GxArray<Item>&, const GxArray<Item>::Comparator&)>;
    const Sort sorts[] = {
        [](GxArray<Item>& a, const GxArray<Item>::Comparator& c) { a.mergeSort(c); },
        [](GxArray<Item>& a, const GxArray<Item>::Comparator& c) { a.insertionSortUsingCFuncComparator(c); },
        [](GxArray<Item>& a, const GxArray<Item>::Comparator& c) { a.qsortUsingCFuncComparator(c); },
        [](GxArray<Item>& a, const GxArray<Item>::Comparator& c) { a.mergesortLUsingCFuncComparator(c); },
    };
    for (size_t s = 0; s < std::size(sorts); ++s) {
        GxArray<Item> a;
        for (int i = 0; i < 9; ++i) a.addObject(item(std::string(1, char('A' + i)), 9 - i));
        std::vector<std::weak_ptr<Item>> all(a.begin(), a.end());
        int comparisons = 0;
        sorts[s](a, [&](const Ref& x, const Ref& y) {
            if (++comparisons == 3) a.removeAllObjects();
            if (comparisons == 5) a.addObject(item("Z"));
            return x->compare(*y);
        });
        EXPECT_EQ(names(a), "Z") << "sort " << s;
        for (auto& w : all) EXPECT_TRUE(w.expired()) << "sort " << s;
    }
}

}  // namespace

namespace {

// An array told to remove the elements of itself walks what it held, not
// what is left as it goes: it empties, reading no slot past its end.
TEST(GxArray, RemovingItsOwnElementsEmptiesIt) {
    auto a = abcd();
    a.addObject(a.objectAtIndex(1));
    a.removeObjectsInArray(a);
    EXPECT_TRUE(a.empty()) << names(a);
}

}  // namespace
