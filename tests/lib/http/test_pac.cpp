// PAC scripts in their runner program: the helper functions, DNS hooks, the
// time limit, hostile and broken scripts.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include "lib/http/PacScript.h"
#include "lib/http/pac/PacWire.h"

using http::PacScript;

namespace {

class PacTest : public ::testing::Test {
protected:
    void SetUp() override {
        PacScript::setResolver([](const std::string& host) -> std::optional<std::string> {
            if (host == "intranet.example") return std::string("10.20.30.40");
            if (host == "public.example") return std::string("93.184.216.34");
            return std::nullopt;
        });
        PacScript::setMyIpAddress([] { return std::string("192.168.7.9"); });
    }
    void TearDown() override {
        PacScript::setResolver(nullptr);
        PacScript::setMyIpAddress(nullptr);
    }
    // The value of a JavaScript expression, as text.
    static std::string eval(const std::string& expression) {
        auto answer = PacScript::findProxyForURL(
            "function FindProxyForURL(url, host) { return String(" + expression + "); }", "http://h/", "h", 5);
        return answer ? *answer : "error: " + answer.error()->message;
    }
};

}  // namespace

TEST_F(PacTest, HelperFunctions) {
    struct Case {
        const char* expression;
        const char* value;
    } cases[] = {
        {"isPlainHostName('www')", "true"},
        {"isPlainHostName('www.example.com')", "false"},
        {"dnsDomainIs('www.example.com', '.example.com')", "true"},
        {"dnsDomainIs('www', '.example.com')", "false"},
        {"localHostOrDomainIs('www', 'www.example.com')", "true"},
        {"localHostOrDomainIs('www.example.com', 'www.example.com')", "true"},
        {"localHostOrDomainIs('www.other.com', 'www.example.com')", "false"},
        {"dnsDomainLevels('www.example.com')", "2"},
        {"dnsDomainLevels('www')", "0"},
        {"convert_addr('104.16.41.2')", "1745889538"},
        {"dnsResolve('intranet.example')", "10.20.30.40"},
        {"dnsResolve('missing.example')", "null"},
        {"isResolvable('public.example')", "true"},
        {"isResolvable('missing.example')", "false"},
        {"isInNet('intranet.example', '10.0.0.0', '255.0.0.0')", "true"},
        {"isInNet('10.20.30.40', '10.20.0.0', '255.255.0.0')", "true"},
        {"isInNet('public.example', '10.0.0.0', '255.0.0.0')", "false"},
        {"isInNet('missing.example', '10.0.0.0', '255.0.0.0')", "false"},
        {"isInNet('192.168.1.300', '192.168.0.0', '255.255.0.0')", "false"},
        {"myIpAddress()", "192.168.7.9"},
        {"shExpMatch('http://www.example.com/a/b.html', '*/a/*')", "true"},
        {"shExpMatch('www.example.com', '*.ex?mple.c?m')", "true"},
        {"shExpMatch('wwwXexample.com', 'www.example.com')", "false"},
        {"shExpMatch('a+b(c)', 'a+b(c)')", "true"},
        {"weekdayRange('SUN', 'SAT')", "true"},
        {"weekdayRange('MON', 'SUN', 'GMT')", "true"},
        {"weekdayRange('XYZ')", "false"},
        {"timeRange(0, 24)", "true"},
        {"timeRange(0, 0, 0, 23, 59, 59, 'GMT') || timeRange(23, 59, 59, 0, 0, 0, 'GMT')", "true"},
        {"dateRange(1, 31)", "true"},
        {"dateRange('JAN', 'DEC')", "true"},
        {"dateRange(1995)", "false"},
        {"dateRange(1995, 2999)", "true"},
        {"alert('ignored') === undefined", "true"},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.expression), c.value) << c.expression;
}

TEST_F(PacTest, ScriptGetsTheUrlAndHost) {
    auto answer =
        PacScript::findProxyForURL("function FindProxyForURL(url, host) { return 'PROXY ' + host + ':1; ' + url; }",
                                   "https://secure.example:8443/p?q", "secure.example", 5);
    EXPECT_EQ(answer.value(), "PROXY secure.example:1; https://secure.example:8443/p?q");
}

// A time limit that is no number is no time at all; an endless one is the
// longest limit there is.
TEST_F(PacTest, ANaNTimeLimitIsNoTimeAndAnEndlessOneTheLongest) {
    const char* script = "function FindProxyForURL(u, h) { return 'DIRECT'; }";
    auto answer = PacScript::findProxyForURL(script, "http://a/", "a", std::nan(""));
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error()->is(http::kHttpRequestErrorDomain, http::kPacTimedOut)) << answer.error()->message;
    EXPECT_EQ(PacScript::findProxyForURL(script, "http://a/", "a", HUGE_VAL).value(), "DIRECT");
}

TEST_F(PacTest, EndlessScriptIsStoppedAtTheTimeLimit) {
    auto answer = PacScript::findProxyForURL("function FindProxyForURL(u, h) { for (;;) {} }", "http://a/", "a", 0.2);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error()->is(http::kHttpRequestErrorDomain, http::kPacTimedOut));
    EXPECT_EQ(answer.error()->message, "the script ran too long");
    // Also an endless loop at the top level of the script.
    auto topLevel = PacScript::findProxyForURL("while (true) {}", "http://a/", "a", 0.2);
    ASSERT_FALSE(topLevel);
    EXPECT_EQ(topLevel.error()->message, "the script ran too long");
}

// The limit holds for the engine's native work too: a regular expression
// that backtracks without end, a loop of slow lookups, and one lookup that
// never answers are each stopped at the limit, not when the work is done.
TEST_F(PacTest, NativeWorkIsStoppedAtTheTimeLimit) {
    // A lookup that takes a while, as one over the network does.
    auto lookups = std::make_shared<std::atomic<int>>(0);
    PacScript::setResolver([lookups](const std::string&) -> std::optional<std::string> {
        ++*lookups;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return std::string("10.0.0.1");
    });
    struct Case {
        const char* what;
        const char* script;
    } cases[] = {
        {"backtracking expression",
         "function FindProxyForURL(u, h) {"
         "  return /^(a+)+$/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!') ? 'A' : 'B';"
         "}"},
        {"backtracking expression caught in a loop",
         "function FindProxyForURL(u, h) {"
         "  for (;;) { try { /^(a+)+$/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!'); } catch (e) {} }"
         "}"},
        {"lookup loop", "function FindProxyForURL(u, h) { for (;;) dnsResolve('slow.example'); }"},
        {"lookup loop that catches",
         "function FindProxyForURL(u, h) {"
         "  for (;;) { try { dnsResolve('slow.example'); } catch (e) {} }"
         "}"},
    };
    for (const Case& c : cases) {
        *lookups = 0;
        auto answer = PacScript::findProxyForURL(c.script, "http://a/", "a", 0.5);
        ASSERT_FALSE(answer) << c.what;
        EXPECT_TRUE(answer.error()->is(http::kHttpRequestErrorDomain, http::kPacTimedOut))
            << c.what << ": " << answer.error()->message;
        // One after the other, each at least 2 ms: no more than 250 of them
        // start within the half second (the engine's own check alone let
        // tens of thousands run).
        EXPECT_LE(lookups->load(), 251) << c.what;
    }

    // A name server that does not answer.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    PacScript::setResolver([released](const std::string&) -> std::optional<std::string> {
        released.wait();
        return std::nullopt;
    });
    auto answer = PacScript::findProxyForURL(
        "function FindProxyForURL(u, h) { return dnsResolve('mute.example') === null ? 'DIRECT' : 'PROXY p:1'; }",
        "http://a/", "a", 0.5);
    release->set_value();
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error()->is(http::kHttpRequestErrorDomain, http::kPacTimedOut)) << answer.error()->message;
}

// The runner sends no answer longer than its bound; one that would be longer
// is a script that failed, whatever it begins with.
TEST_F(PacTest, AnswerIsBounded) {
    const size_t bound = http::pacwire::kMaxRunnerMessage;
    const auto answerOfLength = [](size_t n) {
        return "function FindProxyForURL(u, h) { return 'DIRECT' + ' '.repeat(" + std::to_string(n - 6) + "); }";
    };
    auto atTheBound = PacScript::findProxyForURL(answerOfLength(bound), "http://a/", "a", 10);
    ASSERT_TRUE(atTheBound) << atTheBound.error()->message;
    EXPECT_EQ(atTheBound->size(), bound);
    for (size_t n : {bound + 1, size_t(10) << 20}) {
        auto past = PacScript::findProxyForURL(answerOfLength(n), "http://a/", "a", 10);
        ASSERT_FALSE(past) << n;
        EXPECT_TRUE(past.error()->is(http::kHttpRequestErrorDomain, http::kPacScriptFailed)) << past.error()->message;
        EXPECT_EQ(past.error()->message, "the script's answer is longer than 65536 bytes");
    }
}

TEST_F(PacTest, BrokenScriptsGiveNoAnswer) {
    const char* scripts[] = {
        "function FindProxyForURL(u, h) { return 'DIRECT'",           // syntax error
        "function Other(u, h) { return 'DIRECT'; }",                  // no entry point
        "function FindProxyForURL(u, h) { throw new Error('no'); }",  // throws
        "function FindProxyForURL(u, h) { return 42; }",              // not text
        "var FindProxyForURL = 'DIRECT';",                            // not a function
    };
    for (const char* s : scripts) {
        auto answer = PacScript::findProxyForURL(s, "http://a/", "a", 5);
        ASSERT_FALSE(answer) << s;
        EXPECT_EQ(answer.error()->domain, http::kHttpRequestErrorDomain) << s;
        EXPECT_FALSE(answer.error()->message.empty()) << s;
    }
}

// A script is network input: whatever it does inside the engine's built-ins
// (a join, sort, map or reverse over a huge length, a stringified shared tree,
// strings that grow without end), it is stopped by its time or its memory,
// whichever comes first; the call returns by the time limit and the runner is
// gone, having never held more than its address space.
//
// The scripts run in a child of this process, whose only children are the
// runners: the resident-size figure of a process's children, and the children
// left to wait for, would otherwise count whatever earlier cases started
// (a proxy server, a copy of this program).
TEST_F(PacTest, HostileScriptsAreStoppedWithinTheirTimeAndMemory) {
    const char* bodies[] = {
        "Array(1e9).join('')",
        "Array(1e8).join('x')",
        "var s = 'x'; for (;;) s += s",
        "'x'.repeat(2e9)",
        "var t = {}; for (var i = 0; i < 40; i++) t = {a: t, b: t}; JSON.stringify(t)",
        "var a = []; a.length = 1e7; a.sort()",
        "Array.prototype.map.call({length: 1e9}, function (v) { return v; })",
        "Array.prototype.reverse.call({length: 4294967295})",
        "var k = []; for (;;) { try { k.push('y'.repeat(1 << 20) + k.length); } catch (e) {} }",
        "for (;;) { try { Array(1e9).join(''); } catch (e) {} }",
    };
    constexpr size_t kBodies = std::size(bodies);
    struct Outcome {
        bool answered;  // with a proxy: the script was not stopped
        int code;
        double took;
        bool childLeft;
        char message[200];
    };
    struct Report {
        Outcome outcomes[kBodies];
        long maxResidentKiB;
    };
    const double limit = 1.0;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ends[0]);
        Report report{};
        for (size_t i = 0; i < kBodies; ++i) {
            const std::string script =
                std::string("function FindProxyForURL(u, h) { ") + bodies[i] + "; return 'PROXY p:1'; }";
            const auto started = std::chrono::steady_clock::now();
            auto answer = PacScript::findProxyForURL(script, "http://a/", "a", limit);
            Outcome& o = report.outcomes[i];
            o.took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            o.answered = bool(answer);
            if (!answer) {
                o.code = answer.error()->code;
                std::snprintf(o.message, sizeof o.message, "%s", answer.error()->message.c_str());
            }
            // The runner was waited for: no child is left, running or not.
            o.childLeft = ::waitpid(-1, nullptr, WNOHANG) != -1;
        }
        rusage children{};
        report.maxResidentKiB = ::getrusage(RUSAGE_CHILDREN, &children) == 0 ? children.ru_maxrss : -1;
        const char* p = reinterpret_cast<const char*>(&report);
        for (size_t left = sizeof report; left > 0;) {
            const ssize_t n = ::write(ends[1], p, left);
            if (n <= 0) ::_exit(2);
            p += n;
            left -= size_t(n);
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    Report report{};
    size_t got = 0;
    for (char* p = reinterpret_cast<char*>(&report); got < sizeof report;) {
        const ssize_t n = ::read(ends[0], p + got, sizeof report - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child running the scripts died: " << status;
    ASSERT_EQ(got, sizeof report);
    for (size_t i = 0; i < kBodies; ++i) {
        SCOPED_TRACE(bodies[i]);
        const Outcome& o = report.outcomes[i];
        ASSERT_FALSE(o.answered);
        EXPECT_TRUE(o.code == http::kPacTimedOut || o.code == http::kPacScriptFailed) << o.message;
        // The time limit, and a generous margin for starting and killing the
        // runner on a busy machine: none of these would end on its own.
        EXPECT_LT(o.took, limit + 10) << o.message;
        EXPECT_FALSE(o.childLeft);
    }
    // The runners' largest resident size (in KiB) stayed within their
    // address space.
    EXPECT_GT(report.maxResidentKiB, 0);
    EXPECT_LE(uint64_t(report.maxResidentKiB) * 1024, http::pacwire::kAddressSpaceBytes);
}
