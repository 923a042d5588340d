// quenta-pac: runs one proxy auto-configuration script for PacScript, in a
// process of its own with limits on its time, address space and script heap,
// so that a hostile script can stop nothing but itself. PacScript starts it,
// sends the script, the URL and the host (lib/http/pac/PacWire.h), answers its
// name lookups, and kills it when its time is up. Built without the
// sanitizers: their runtime reserves more address space than the limit allows.

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <duktape.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "cmake/duktape/LimitedHeap.h"
#include "lib/http/HttpError.h"
#include "lib/http/pac/PacWire.h"

namespace {

bool readAll(int fd, char* to, size_t n) {
    while (n > 0) {
        ssize_t got = ::read(fd, to, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        to += got;
        n -= size_t(got);
    }
    return true;
}

void writeAll(const std::string& data) {
    const char* from = data.data();
    size_t n = data.size();
    while (n > 0) {
        ssize_t put = ::write(STDOUT_FILENO, from, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) std::_Exit(3);  // the caller is gone
        from += put;
        n -= size_t(put);
    }
}

// The next message from the caller, of the expected type; the runner ends when
// there is none.
std::string receive(char type) {
    char header[http::pacwire::kHeaderBytes];
    if (!readAll(STDIN_FILENO, header, sizeof header)) std::_Exit(3);
    const uint32_t n = http::pacwire::bodyLength(header);
    if (header[0] != type || n > http::pacwire::kMaxBody) std::_Exit(3);
    std::string body(n, '\0');
    if (!readAll(STDIN_FILENO, body.data(), n)) std::_Exit(3);
    return body;
}

// Asks the caller (a name lookup, the own address): the answer, or nullopt.
std::optional<std::string> ask(char type, const std::string& body) {
    writeAll(http::pacwire::frame(type, body));
    char header[http::pacwire::kHeaderBytes];
    if (!readAll(STDIN_FILENO, header, sizeof header)) std::_Exit(3);
    const uint32_t n = http::pacwire::bodyLength(header);
    if ((header[0] != 'A' && header[0] != 'N') || n > http::pacwire::kMaxBody) std::_Exit(3);
    std::string answer(n, '\0');
    if (!readAll(STDIN_FILENO, answer.data(), n)) std::_Exit(3);
    if (header[0] == 'N') return std::nullopt;
    return answer;
}

duk_ret_t nativeDnsResolve(duk_context* ctx) {
    duk_size_t length = 0;
    const char* host = duk_safe_to_lstring(ctx, 0, &length);
    // No name is that long: the caller is not asked about it.
    if (length > http::pacwire::kMaxRunnerMessage) {
        duk_push_null(ctx);
        return 1;
    }
    auto address = ask('D', std::string(host, length));
    if (address)
        duk_push_lstring(ctx, address->data(), address->size());
    else
        duk_push_null(ctx);
    return 1;
}

duk_ret_t nativeMyIpAddress(duk_context* ctx) {
    auto address = ask('M', "");
    duk_push_string(ctx, address ? address->c_str() : "127.0.0.1");
    return 1;
}

duk_ret_t nativeAlert(duk_context*) { return 0; }

[[noreturn]] void finish(char type, const std::string& body) {
    writeAll(http::pacwire::frame(type, body));
    std::_Exit(0);
}

[[noreturn]] void fail(const duk::LimitedHeap& heap, http::HttpErrorCode code, const std::string& what) {
    if (heap.timedOut) finish('E', std::string(1, char(http::kPacTimedOut)) + "the script ran too long");
    // The reason may quote the script's own text: no more of it than a
    // message takes.
    finish('E', std::string(1, char(code)) + what.substr(0, http::pacwire::kMaxRunnerMessage - 1));
}

// The runner's own limits, set before anything of the script is read: its
// address space, and its processor time as a second line behind the
// caller's kill. It ends with its caller and can gain no privileges.
void limitSelf(double seconds) {
    const rlimit space{http::pacwire::kAddressSpaceBytes, http::pacwire::kAddressSpaceBytes};
    const auto cpu = rlim_t(std::ceil(seconds)) + 1;
    const rlimit processor{cpu, cpu};
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_AS, &space) != 0 || ::setrlimit(RLIMIT_CPU, &processor) != 0 ||
        ::setrlimit(RLIMIT_CORE, &none) != 0)
        std::_Exit(4);
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (::getppid() == 1) std::_Exit(3);  // the caller is already gone
}

// The helper functions every PAC script may call.
const char* kHelpers = R"JS(
function dnsDomainIs(host, domain) {
  host = String(host); domain = String(domain);
  return host.length >= domain.length && host.substring(host.length - domain.length) == domain;
}
function dnsDomainLevels(host) { return String(host).split('.').length - 1; }
function isPlainHostName(host) { return String(host).indexOf('.') < 0; }
function localHostOrDomainIs(host, hostdom) {
  host = String(host); hostdom = String(hostdom);
  return host == hostdom || hostdom.lastIndexOf(host + '.', 0) == 0;
}
function isResolvable(host) { return dnsResolve(host) !== null; }
function convert_addr(ipchars) {
  var b = String(ipchars).split('.');
  return (((b[0] & 0xff) << 24) | ((b[1] & 0xff) << 16) | ((b[2] & 0xff) << 8) | (b[3] & 0xff)) >>> 0;
}
function __isIPv4(text) {
  var m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(String(text));
  return m !== null && m[1] <= 255 && m[2] <= 255 && m[3] <= 255 && m[4] <= 255;
}
function isInNet(ipaddr, pattern, maskstr) {
  if (!__isIPv4(ipaddr)) { ipaddr = dnsResolve(ipaddr); if (ipaddr === null) return false; }
  if (!__isIPv4(pattern) || !__isIPv4(maskstr)) return false;
  var mask = convert_addr(maskstr);
  return ((convert_addr(ipaddr) & mask) >>> 0) == ((convert_addr(pattern) & mask) >>> 0);
}
function shExpMatch(text, pattern) {
  var re = String(pattern).replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
  return new RegExp('^' + re + '$').test(String(text));
}
var __days = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
var __months = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
function __args(list) {
  var a = Array.prototype.slice.call(list), gmt = false;
  if (a.length > 0 && String(a[a.length - 1]).toUpperCase() == 'GMT') { gmt = true; a.pop(); }
  var d = new Date();
  var now = gmt ? { day: d.getUTCDay(), date: d.getUTCDate(), month: d.getUTCMonth(), year: d.getUTCFullYear(),
                    secs: d.getUTCHours() * 3600 + d.getUTCMinutes() * 60 + d.getUTCSeconds() }
                : { day: d.getDay(), date: d.getDate(), month: d.getMonth(), year: d.getFullYear(),
                    secs: d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds() };
  return { a: a, now: now };
}
function __inRange(v, lo, hi) { return lo <= hi ? (v >= lo && v <= hi) : (v >= lo || v <= hi); }
function weekdayRange() {
  var p = __args(arguments);
  if (p.a.length < 1 || p.a.length > 2) return false;
  var w1 = __days.indexOf(String(p.a[0]).toUpperCase());
  var w2 = p.a.length == 2 ? __days.indexOf(String(p.a[1]).toUpperCase()) : w1;
  if (w1 < 0 || w2 < 0) return false;
  return __inRange(p.now.day, w1, w2);
}
function timeRange() {
  var p = __args(arguments), a = p.a, n = a.length, lo, hi;
  for (var i = 0; i < n; i++) a[i] = Number(a[i]);
  if (n == 1) return Math.floor(p.now.secs / 3600) == a[0];
  if (n == 2) { lo = a[0] * 3600; hi = a[1] * 3600; }
  else if (n == 4) { lo = a[0] * 3600 + a[1] * 60; hi = a[2] * 3600 + a[3] * 60; }
  else if (n == 6) { lo = a[0] * 3600 + a[1] * 60 + a[2]; hi = a[3] * 3600 + a[4] * 60 + a[5]; }
  else return false;
  return lo <= hi ? (p.now.secs >= lo && p.now.secs < hi) : (p.now.secs >= lo || p.now.secs < hi);
}
function dateRange() {
  var p = __args(arguments), a = p.a, n = a.length;
  if (n < 1 || n > 6 || (n > 1 && n % 2 == 1)) return false;
  function part(v) {
    var m = __months.indexOf(String(v).toUpperCase());
    if (m >= 0) return { k: 'm', v: m };
    v = Number(v);
    if (isNaN(v)) return null;
    return v > 31 ? { k: 'y', v: v } : { k: 'd', v: v };
  }
  var parts = [];
  for (var i = 0; i < n; i++) { var q = part(a[i]); if (q === null) return false; parts.push(q); }
  function value(list, now) {
    var d = null, m = null, y = null;
    for (var i = 0; i < list.length; i++) {
      if (list[i].k == 'd') d = now ? p.now.date : list[i].v;
      if (list[i].k == 'm') m = now ? p.now.month : list[i].v;
      if (list[i].k == 'y') y = now ? p.now.year : list[i].v;
    }
    return (y === null ? 0 : y * 512) + (m === null ? 0 : m * 32) + (d === null ? 0 : d);
  }
  if (n == 1) return value(parts, true) == value(parts, false);
  var first = parts.slice(0, n / 2), second = parts.slice(n / 2);
  for (var j = 0; j < first.length; j++) if (first[j].k != second[j].k) return false;
  var lo = value(first, false), hi = value(second, false), cur = value(first, true);
  var hasYear = false;
  for (var k = 0; k < first.length; k++) if (first[k].k == 'y') hasYear = true;
  return hasYear ? (cur >= lo && cur <= hi) : __inRange(cur, lo, hi);
}
)JS";

}  // namespace

// quenta-pac SECONDS: runs the script it is sent for at most SECONDS.
int main(int argc, char** argv) {
    double seconds = 0;
    if (argc == 2) {
        const char* end = argv[1] + std::strlen(argv[1]);
        const auto read = std::from_chars(argv[1], end, seconds);
        if (read.ec != std::errc() || read.ptr != end) return 2;
    }
    if (!(seconds > 0) || seconds > 86400) return 2;
    limitSelf(seconds);
    const std::string script = receive('S');
    const std::string url = receive('U');
    const std::string host = receive('H');

    // The engine's heap: its time (the caller kills the runner too, this ends
    // a script cleanly a little earlier) and its size.
    duk::LimitedHeap heap(http::pacwire::kHeapBytes);
    heap.deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(int64_t(seconds * 1e6));
    heap.running = true;
    duk_context* ctx = heap.createEngine();
    if (!ctx) finish('E', std::string(1, char(http::kPacEngineUnavailable)) + "the script engine could not start");
    duk_push_c_function(ctx, nativeDnsResolve, 1);
    duk_put_global_string(ctx, "dnsResolve");
    duk_push_c_function(ctx, nativeMyIpAddress, 0);
    duk_put_global_string(ctx, "myIpAddress");
    duk_push_c_function(ctx, nativeAlert, 1);
    duk_put_global_string(ctx, "alert");
    if (duk_peval_string(ctx, kHelpers) != 0)
        fail(heap, http::kPacEngineUnavailable, std::string("helpers: ") + duk_safe_to_string(ctx, -1));
    duk_pop(ctx);
    if (duk_peval_lstring(ctx, script.data(), script.size()) != 0)
        fail(heap, http::kPacScriptFailed, std::string("the script failed: ") + duk_safe_to_string(ctx, -1));
    duk_pop(ctx);
    if (!duk_get_global_string(ctx, "FindProxyForURL") || !duk_is_function(ctx, -1))
        fail(heap, http::kPacNoEntryPoint, "the script has no FindProxyForURL");
    duk_push_lstring(ctx, url.data(), url.size());
    duk_push_lstring(ctx, host.data(), host.size());
    if (duk_pcall(ctx, 2) != 0)
        fail(heap, http::kPacScriptFailed, std::string("FindProxyForURL failed: ") + duk_safe_to_string(ctx, -1));
    if (!duk_is_string(ctx, -1)) fail(heap, http::kPacAnswerNotText, "FindProxyForURL gave no text");
    duk_size_t length = 0;
    const char* answer = duk_get_lstring(ctx, -1, &length);
    if (length > http::pacwire::kMaxRunnerMessage)
        fail(heap, http::kPacScriptFailed,
             "the script's answer is longer than " + std::to_string(http::pacwire::kMaxRunnerMessage) + " bytes");
    finish('R', std::string(answer, length));
}
