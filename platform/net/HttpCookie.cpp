#include "platform/net/HttpCookie.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ParseText.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Resetters.h"
#include "platform/foundation/Text.h"

namespace net {
namespace {

bool isIpLiteral(const std::string& host) {
    if (host.find(':') != std::string::npos) return true;  // IPv6
    return !host.empty() &&
           std::all_of(host.begin(), host.end(), [](char c) { return std::isdigit(uint8_t(c)) || c == '.'; });
}

bool domainMatches(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    if (isIpLiteral(host)) return false;
    return host.size() > domain.size() && foundation::endsWith(host, domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

std::string defaultPath(const Url& url) {
    const std::string& p = url.path();
    if (p.empty() || p[0] != '/') return "/";
    size_t last = p.rfind('/');
    if (last == 0) return "/";
    return p.substr(0, last);
}

bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath == cookiePath) return true;
    if (!foundation::startsWith(requestPath, cookiePath)) return false;
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

std::optional<HttpCookie> parseOne(const std::string& text, const Url& url, double now) {
    std::vector<std::string> parts = foundation::split(text, ";");
    if (parts.empty()) return std::nullopt;
    size_t eq = parts[0].find('=');
    if (eq == std::string::npos) return std::nullopt;
    HttpCookie c;
    c.name = foundation::trim(parts[0].substr(0, eq));
    c.value = foundation::trim(parts[0].substr(eq + 1));
    if (c.name.empty()) return std::nullopt;
    c.domain = url.host();
    c.path = defaultPath(url);
    std::optional<double> maxAgeDate, expires;
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& attr = parts[i];
        size_t e = attr.find('=');
        std::string key = foundation::toLower(foundation::trim(attr.substr(0, e)));
        std::string val = e == std::string::npos ? std::string() : foundation::trim(attr.substr(e + 1));
        if (key == "expires") {
            if (auto d = parseCookieDate(val)) expires = d;
        } else if (key == "max-age") {
            if (val.empty() || !(std::isdigit(uint8_t(val[0])) || val[0] == '-')) continue;
            auto read = foundation::parseInteger<long long>(val);
            if (!read && read.refusal() != foundation::ParseRefusal::OutOfRange) continue;
            // Past the range is as far as the range goes.
            long long seconds = read.valueOr(val[0] == '-' ? LLONG_MIN : LLONG_MAX);
            maxAgeDate = seconds <= 0 ? 0.0 : now + double(seconds);
        } else if (key == "domain") {
            std::string d = foundation::toLower(val);
            if (!d.empty() && d[0] == '.') d.erase(0, 1);
            if (d.empty()) continue;
            if (!domainMatches(url.host(), d)) return std::nullopt;
            // A bare top-level name ("com") would send the cookie to every site under it.
            if (d.find('.') == std::string::npos && d != url.host()) return std::nullopt;
            c.domain = d;
            c.hostOnly = false;
        } else if (key == "path") {
            if (!val.empty() && val[0] == '/') c.path = val;
        } else if (key == "secure") {
            c.secure = true;
        } else if (key == "httponly") {
            c.httpOnly = true;
        }
    }
    c.expiresDate = maxAgeDate ? maxAgeDate : expires;
    return c;
}

int monthIndex(std::string_view token) {
    static const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() < 3) return -1;
    std::string lower = foundation::toLower(token.substr(0, 3));
    for (int i = 0; i < 12; ++i)
        if (lower == months[i]) return i;
    return -1;
}

// The cookie file: one persistent cookie a line, eight fields separated by
// tabs (name, value, domain, path, host-only, secure, http-only, expiry in
// seconds since 1970), each percent-escaped so no tab or newline of a value
// can break the line.
constexpr size_t kCookieFileFields = 8;

std::string cookieFileLine(const HttpCookie& c) {
    char expires[64];
    std::snprintf(expires, sizeof expires, "%.3f", *c.expiresDate);
    const std::string fields[kCookieFileFields] = {
        c.name, c.value, c.domain, c.path, c.hostOnly ? "1" : "0", c.secure ? "1" : "0", c.httpOnly ? "1" : "0",
        expires};
    std::string line;
    for (size_t i = 0; i < kCookieFileFields; ++i) {
        if (i) line.push_back('\t');
        line.append(foundation::percentEscape(fields[i], "-._~@:/!$&'()*+,;=?"));
    }
    line.push_back('\n');
    return line;
}

std::optional<HttpCookie> cookieFromFileLine(std::string_view line) {
    // Counted before anything is split: a line of tabs costs no strings.
    if (size_t(std::count(line.begin(), line.end(), '\t')) != kCookieFileFields - 1) return std::nullopt;
    std::vector<std::string> v;
    v.reserve(kCookieFileFields);
    for (size_t start = 0; start <= line.size();) {
        size_t end = std::min(line.find('\t', start), line.size());
        auto u = foundation::percentUnescapeBytes(line.substr(start, end - start));
        if (!u) return std::nullopt;
        v.push_back(std::move(*u));
        start = end + 1;
    }
    auto flag = [](const std::string& f) -> std::optional<bool> {
        if (f == "1") return true;
        if (f == "0") return false;
        return std::nullopt;
    };
    auto hostOnly = flag(v[4]), secure = flag(v[5]), httpOnly = flag(v[6]);
    if (!hostOnly || !secure || !httpOnly) return std::nullopt;
    auto expires = foundation::parseReal(v[7]);
    if (!expires) return std::nullopt;
    HttpCookie c;
    c.name = v[0];
    c.value = v[1];
    c.domain = v[2];
    c.path = v[3];
    if (c.name.empty() || c.domain.empty() || c.path.empty() || c.path[0] != '/') return std::nullopt;
    c.hostOnly = *hostOnly;
    c.secure = *secure;
    c.httpOnly = *httpOnly;
    c.expiresDate = *expires;
    return c;
}

// What a read of the cookie file found.
struct CookieFileReading {
    std::vector<HttpCookie> cookies;  // in the file's order, within the store's limits
    bool damaged = false;             // lines that are none of ours, or more bytes than the store writes
    bool trimmed = false;             // lines read but not kept as they stand (expired, replaced, blank, ...)
};

// Keeps the newest (last) cookie of each name, domain and path, the newest
// kMaxCookiesPerDomain of each domain and the newest kMaxCookies of all:
// what storing them one by one in file order keeps, in one pass. Whether any went.
bool keepNewest(std::vector<HttpCookie>& cookies) {
    std::unordered_set<std::string> identities;
    std::unordered_map<std::string, size_t> perDomain;
    std::vector<bool> keep(cookies.size(), false);
    size_t kept = 0;
    for (size_t i = cookies.size(); i-- > 0 && kept < kMaxCookies;) {
        const HttpCookie& c = cookies[i];
        if (!identities.insert(c.name + '\0' + c.domain + '\0' + c.path).second) continue;
        if (++perDomain[c.domain] > kMaxCookiesPerDomain) continue;
        keep[i] = true;
        ++kept;
    }
    if (kept == cookies.size()) return false;
    size_t to = 0;
    for (size_t i = 0; i < cookies.size(); ++i)
        if (keep[i]) cookies[to++] = std::move(cookies[i]);
    cookies.resize(to);
    return true;
}

void takeCookieFileLine(std::string_view line, double now, CookieFileReading& out) {
    if (line.empty()) {
        out.trimmed = true;
        return;
    }
    auto cookie = cookieFromFileLine(line);
    if (!cookie) {
        out.damaged = true;
        return;
    }
    if (cookie->byteSize() > kMaxCookieBytes || cookie->isExpired(now)) {
        out.trimmed = true;
        return;
    }
    // A line in any other form than the one the store writes is written anew.
    std::string again = cookieFileLine(*cookie);
    if (again.size() != line.size() + 1 || again.compare(0, line.size(), line) != 0) out.trimmed = true;
    out.cookies.push_back(std::move(*cookie));
    // Pruned as it grows, so what is held stays within twice the store's limit.
    if (out.cookies.size() >= 2 * kMaxCookies) out.trimmed |= keepNewest(out.cookies);
}

// Reads the open cookie file line by line: no more than kMaxCookieFileBytes
// of it, no line held beyond kMaxCookieFileLineBytes, nothing kept beyond
// twice the store's limits. nullopt when the file cannot be read.
std::optional<CookieFileReading> readCookieFile(int fd, double now) {
    CookieFileReading out;
    std::string line;
    bool overlong = false;
    auto endLine = [&] {
        if (overlong)
            out.damaged = true;
        else
            takeCookieFileLine(line, now, out);
        line.clear();
        overlong = false;
    };
    std::vector<char> buffer(64 * 1024);
    size_t total = 0;
    while (total < kMaxCookieFileBytes) {
        ssize_t n = ::read(fd, buffer.data(), std::min(buffer.size(), kMaxCookieFileBytes - total));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        total += size_t(n);
        for (const char *p = buffer.data(), *end = p + n; p < end;) {
            const char* newline = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            const char* stop = newline ? newline : end;
            if (overlong || line.size() + size_t(stop - p) > kMaxCookieFileLineBytes) {
                overlong = true;
                line.clear();
            } else {
                line.append(p, stop);
            }
            if (newline) endLine();
            p = newline ? newline + 1 : end;
        }
    }
    char more;
    if (total == kMaxCookieFileBytes && ::read(fd, &more, 1) > 0) {
        // Longer than any file the store writes: the line cut at the limit goes too.
        out.damaged = true;
    } else if (!line.empty() || overlong) {
        endLine();  // a last line without its newline
    }
    out.trimmed |= keepNewest(out.cookies);
    return out;
}

std::string identityOf(const HttpCookie& c) { return c.name + '\0' + c.domain + '\0' + c.path; }

std::array<int64_t, 4> fileKeyOf(const struct stat& st) {
    return {int64_t(st.st_dev), int64_t(st.st_ino), int64_t(st.st_size),
            int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// How long a save waits for another store to let go of the cookie folder.
constexpr auto kCookieLockWait = std::chrono::seconds(2);

// The cookie folder locked against the other stores of the file, for as
// long as it lives (a lock on the folder: the file itself is replaced at
// each save), waited for until kCookieLockWait has passed. Nothing is locked
// where the folder cannot be opened.
class CookieFolderLock {
public:
    explicit CookieFolderLock(const std::string& folder)
        : fd_(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        const auto deadline = std::chrono::steady_clock::now() + kCookieLockWait;
        auto pause = std::chrono::microseconds(500);
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            const auto now = std::chrono::steady_clock::now();
            if (errno != EWOULDBLOCK && errno != EINTR) break;
            if (now >= deadline) {
                busy_ = true;
                break;
            }
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::microseconds(16000));
        }
    }
    // Another store held it all along: the file may not be written now.
    bool busy() const { return busy_; }
    ~CookieFolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    CookieFolderLock(const CookieFolderLock&) = delete;
    CookieFolderLock& operator=(const CookieFolderLock&) = delete;

private:
    int fd_;
    bool busy_ = false;
};

// Writes the cookie file whole (atomically, mode 0600), making its folder
// when it is missing; false, with errno set, when it cannot be written.
bool writeCookieFile(const std::string& path, const std::string& text) {
    const std::string dir = path.substr(0, path.rfind('/'));
    if (!dir.empty() && !foundation::isDirectory(dir)) {
        if (!foundation::createDirectories(dir)) return false;
        ::chmod(dir.c_str(), 0700);
    }
    if (!foundation::writeFileAtomically(path, text, 0600)) return false;
    ::chmod(path.c_str(), 0600);
    return true;
}

// Keeps a damaged cookie file beside it (cookies.damaged, .damaged-2, ...)
// for whoever wants to look; whether it went.
bool setDamagedCookieFileAside(const std::string& path) {
    auto copy = foundation::moveDamagedFileAside(path);
    if (!copy) {
        foundation::log("the damaged cookie file could not be moved aside: ", std::strerror(errno));
        return false;
    }
    foundation::log("the damaged cookie file was moved aside to ", *copy);
    return true;
}

// "h:m:s" with one or two digits each.
bool readTimeOfDay(const std::string& t, int& hour, int& minute, int& second) {
    const std::vector<std::string> parts = foundation::split(t, ":");
    if (parts.size() != 3) return false;
    int values[3];
    for (size_t i = 0; i < 3; ++i) {
        if (parts[i].empty() || parts[i].size() > 2) return false;
        auto v = foundation::parseInteger<int>(parts[i]);
        if (!v) return false;
        values[i] = *v;
    }
    hour = values[0], minute = values[1], second = values[2];
    return true;
}

}  // namespace

std::optional<double> parseCookieDate(const std::string& text) {
    // Tokens separated by anything but letters, digits and ':'.
    std::vector<std::string> tokens;
    std::string cur;
    for (char ch : text) {
        if (std::isalnum(uint8_t(ch)) || ch == ':') {
            cur.push_back(ch);
        } else if (!cur.empty()) {
            tokens.push_back(cur);
            cur.clear();
        }
    }
    if (!cur.empty()) tokens.push_back(cur);
    int hour = -1, minute = -1, second = -1, day = -1, month = -1, year = -1;
    for (const std::string& t : tokens) {
        if (hour < 0 && readTimeOfDay(t, hour, minute, second)) {
        } else if (day < 0 && t.size() <= 2 && std::isdigit(uint8_t(t[0])) &&
                   t.find_first_not_of("0123456789") == std::string::npos) {
            day = foundation::parseInteger<int>(t).valueOr(-1);
        } else if (month < 0 && monthIndex(t) >= 0 && std::isalpha(uint8_t(t[0]))) {
            month = monthIndex(t);
        } else if (year < 0 && t.size() >= 2 && t.size() <= 4 &&
                   t.find_first_not_of("0123456789") == std::string::npos) {
            year = foundation::parseInteger<int>(t).valueOr(-1);
        }
    }
    if (year >= 70 && year <= 99) year += 1900;
    if (year >= 0 && year <= 69) year += 2000;
    if (hour < 0 || day < 1 || day > 31 || month < 0 || year < 1601 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return double(timegm(&tm));
}

std::vector<HttpCookie> HttpCookie::cookiesWithResponseHeaderFields(const std::vector<std::string>& values,
                                                                    const Url& url) {
    std::vector<HttpCookie> out;
    double now = foundation::clock().now();
    for (const std::string& v : values)
        if (auto c = parseOne(v, url, now)) out.push_back(std::move(*c));
    return out;
}

bool HttpCookie::matches(const Url& url) const {
    if (secure && url.scheme() != "https") return false;
    if (hostOnly ? url.host() != domain : !domainMatches(url.host(), domain)) return false;
    std::string path = url.path().empty() ? "/" : url.path();
    return pathMatches(path, this->path);
}

HttpCookieStorage::HttpCookieStorage(std::function<std::string()> filePath) : filePathFn_(std::move(filePath)) {}

// The saver's queue runs what is queued before it ends, while the rest of
// the store is still there.
HttpCookieStorage::~HttpCookieStorage() { saver_.reset(); }

HttpCookieStorage& HttpCookieStorage::shared() {
    static HttpCookieStorage* storage = [] {
        auto* s = new HttpCookieStorage([] { return sharedFilePath(); });
        // Each case has a home of its own: the store reads the next one's file when next used.
        foundation::registerResetter("net.cookies", foundation::ResetPhase::Service, [s] { s->unload(); });
        // What the app changed last is saved before it ends.
        std::atexit([] { HttpCookieStorage::shared().flush(); });
        return s;
    }();
    return *storage;
}

std::string HttpCookieStorage::sharedFilePath() {
    return foundation::joinPath(foundation::joinPath(foundation::homeDir(), "Library/Cookies"), "cookies");
}

void HttpCookieStorage::loadLocked() const {
    if (loaded_ || !filePathFn_) return;
    loaded_ = true;
    auto* self = const_cast<HttpCookieStorage*>(this);  // loading is not a change a caller sees
    filePath_ = filePathFn_();
    double now = foundation::clock().now();
    // Not blocking: a pipe at the path is no file and is left alone.
    foundation::RegularFile file = foundation::openRegularFile(filePath_);
    // No file yet is a store's first run; anything else is a file this
    // run cannot read, and must not replace.
    if (file.state == foundation::FileState::NotFound) return;
    std::optional<CookieFileReading> reading;
    std::string unreadable = file.why;
    if (file && !(reading = readCookieFile(file.fd(), now))) unreadable = std::strerror(errno);
    if (!reading) {
        keepInMemoryOnly(unreadable);
        return;
    }
    for (auto& c : reading->cookies) self->cookies_.push_back(Stored{std::move(c), ++useCounter_});
    self->lastSavedKey_ = fileKeyOf(file.info);
    std::string text = persistentText(now);
    if (reading->damaged) {
        // What could be read from it is kept, in a clean file of its own;
        // a damaged file that stays where it is is not written over.
        if (setDamagedCookieFileAside(filePath_))
            self->writeLocked(std::move(text));
        else
            keepInMemoryOnly("it is damaged and could not be moved aside");
    } else if (reading->trimmed) {
        self->writeLocked(std::move(text));  // the next start need not trim it again
    } else {
        self->lastSaved_ = std::move(text);
    }
}

void HttpCookieStorage::keepInMemoryOnly(const std::string& why) const {
    memoryOnly_ = true;
    foundation::warnLine("the cookie file " + filePath_ + " cannot be read (" + why +
                         "): it is left as it is, and cookies are kept in memory only until the app quits");
}

std::string HttpCookieStorage::persistentText(double now) const {
    std::string text;
    for (const auto& c : cookies_)
        if (c.cookie.expiresDate && !c.cookie.isExpired(now)) text += cookieFileLine(c.cookie);
    return text;
}

void HttpCookieStorage::saveLaterLocked() {
    if (!filePathFn_ || memoryOnly_ || saveAsked_) return;
    saveAsked_ = true;
    if (!saver_) saver_ = std::make_unique<foundation::SerialQueue>("cookies.save");
    saver_->async([this] { save(); });
}

void HttpCookieStorage::save() {
    std::string path;
    std::optional<std::array<int64_t, 4>> known;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Changes from now on ask for a save of their own.
        saveAsked_ = false;
        if (!filePathFn_ || !loaded_ || memoryOnly_) return;
        path = filePath_;
        known = lastSavedKey_;
    }
    const double now = foundation::clock().now();
    const std::string dir = path.substr(0, path.rfind('/'));
    if (!dir.empty() && !foundation::isDirectory(dir) && foundation::createDirectories(dir)) ::chmod(dir.c_str(), 0700);
    // Waited for with nothing of the store held: requests go on meanwhile.
    CookieFolderLock folder(dir);
    // What changed stays marked, and goes into the file at the next save.
    if (folder.busy()) {
        foundation::log("the cookie file ", path, " stayed locked by another program: saved at the next change");
        return;
    }
    // What another store wrote since this one last read or wrote the file;
    // a damaged file is written over with what this store holds.
    std::optional<std::vector<HttpCookie>> theirs;
    foundation::RegularFile file = foundation::openRegularFile(path);
    if (file && !(known && *known == fileKeyOf(file.info))) {
        auto reading = readCookieFile(file.fd(), now);
        if (reading && !reading->damaged) theirs = std::move(reading->cookies);
    }
    std::string text;
    std::unordered_set<std::string> touched;
    bool removedAll = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!loaded_ || filePath_ != path) return;  // unloaded meanwhile: another file's store now
        if (theirs) mergeLocked(std::move(*theirs));
        text = persistentText(now);
        if (text == lastSaved_) {
            touched_.clear();
            removedAll_ = false;
            return;
        }
        // Changes made while the file is written stay marked for the next save.
        touched.swap(touched_);
        removedAll = std::exchange(removedAll_, false);
    }
    const bool written = writeCookieFile(path, text);
    const int error = errno;
    struct stat st {};
    const bool stated = written && ::stat(path.c_str(), &st) == 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!written) {
        // What is not written stays marked, to be kept over the file's at the next save.
        touched_.merge(touched);
        removedAll_ = removedAll_ || removedAll;
        warnNotWrittenLocked(error);
        return;
    }
    lastSavedKey_.reset();
    if (stated) lastSavedKey_ = fileKeyOf(st);
    lastSaved_ = std::move(text);
}

void HttpCookieStorage::flush() {
    foundation::SerialQueue* saver;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        saver = saver_.get();  // made once, kept while the store lives
    }
    if (saver) saver->sync([] {});
}

void HttpCookieStorage::mergeLocked(std::vector<HttpCookie> theirs) {
    lastSaved_.clear();  // another's file: written again in any case
    // Kept from here: the session cookies and the persistent ones changed
    // here; the others are as the file has them now (gone if it lost them).
    std::vector<Stored> ours;
    std::unordered_set<std::string> oursIds;
    std::unordered_map<std::string, uint64_t> lastUsed;
    for (auto& c : cookies_) {
        const std::string id = identityOf(c.cookie);
        if (c.cookie.expiresDate && !removedAll_ && !touched_.count(id)) {
            lastUsed[id] = c.lastUsed;
            continue;
        }
        oursIds.insert(id);
        ours.push_back(std::move(c));
    }
    cookies_.clear();
    for (auto& c : theirs) {
        const std::string id = identityOf(c);
        if (removedAll_ || touched_.count(id) || oursIds.count(id)) continue;
        auto used = lastUsed.find(id);
        cookies_.push_back(Stored{std::move(c), used != lastUsed.end() ? used->second : ++useCounter_});
    }
    for (auto& c : ours) cookies_.push_back(std::move(c));
}

void HttpCookieStorage::touchLocked(const HttpCookie& cookie) {
    if (cookie.expiresDate) touched_.insert(identityOf(cookie));
}

bool HttpCookieStorage::writeLocked(std::string text) {
    if (!writeCookieFile(filePath_, text)) {
        warnNotWrittenLocked(errno);
        return false;
    }
    struct stat st {};
    lastSavedKey_.reset();
    if (::stat(filePath_.c_str(), &st) == 0) lastSavedKey_ = fileKeyOf(st);
    lastSaved_ = std::move(text);
    return true;
}

void HttpCookieStorage::warnNotWrittenLocked(int error) {
    // Saving fails the same way each time (a folder the user may not write
    // in, say): one warning, not one a change.
    if (!std::exchange(toldNotWritten_, true))
        foundation::warnLine("the cookie file " + filePath_ + " cannot be written (" + std::strerror(error) +
                             "): cookies changed now are kept in memory only until a save succeeds");
}

void HttpCookieStorage::setCookies(const std::vector<HttpCookie>& cookies, const Url&) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    double now = foundation::clock().now();
    bool persistentChanged = false;
    for (const auto& c : cookies) persistentChanged |= storeLocked(c, now);
    if (persistentChanged) saveLaterLocked();
}

void HttpCookieStorage::setCookie(const HttpCookie& cookie) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    if (storeLocked(cookie, foundation::clock().now())) saveLaterLocked();
}

bool HttpCookieStorage::storeLocked(const HttpCookie& cookie, double now) {
    if (cookie.byteSize() > kMaxCookieBytes) return false;
    bool persistentGone = false;
    std::erase_if(cookies_, [&](const Stored& c) {
        if (!c.cookie.sameIdentity(cookie)) return false;
        persistentGone |= c.cookie.expiresDate.has_value();
        touchLocked(c.cookie);
        return true;
    });
    if (cookie.isExpired(now)) return persistentGone;
    touchLocked(cookie);
    cookies_.push_back(Stored{cookie, ++useCounter_});
    bool evicted = evictOver(now);
    return persistentGone || evicted || cookie.expiresDate.has_value();
}

// Keeps the new cookie's domain and the whole store within their limits.
bool HttpCookieStorage::evictOver(double now) {
    const std::string& domain = cookies_.back().cookie.domain;
    size_t inDomain = size_t(
        std::count_if(cookies_.begin(), cookies_.end(), [&](const Stored& c) { return c.cookie.domain == domain; }));
    if (inDomain <= kMaxCookiesPerDomain && cookies_.size() <= kMaxCookies) return false;
    bool persistentGone = false;
    std::erase_if(cookies_, [&](const Stored& c) {
        if (!c.cookie.isExpired(now)) return false;
        persistentGone = true;  // only persistent cookies expire
        touchLocked(c.cookie);
        return true;
    });
    auto removeLeastRecent = [&](const std::string* onlyDomain) {
        auto victim = cookies_.end();
        for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
            if (onlyDomain && it->cookie.domain != *onlyDomain) continue;
            if (victim == cookies_.end() || it->lastUsed < victim->lastUsed) victim = it;
        }
        if (victim == cookies_.end()) return;
        persistentGone |= victim->cookie.expiresDate.has_value();
        touchLocked(victim->cookie);
        cookies_.erase(victim);
    };
    const std::string kept = domain;  // `domain` refers into the vector
    inDomain = size_t(
        std::count_if(cookies_.begin(), cookies_.end(), [&](const Stored& c) { return c.cookie.domain == kept; }));
    for (; inDomain > kMaxCookiesPerDomain; --inDomain) removeLeastRecent(&kept);
    while (cookies_.size() > kMaxCookies) removeLeastRecent(nullptr);
    return persistentGone;
}

void HttpCookieStorage::deleteCookie(const HttpCookie& cookie) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    bool persistentGone = false;
    std::erase_if(cookies_, [&](const Stored& c) {
        if (!c.cookie.sameIdentity(cookie)) return false;
        persistentGone |= c.cookie.expiresDate.has_value();
        touchLocked(c.cookie);
        return true;
    });
    if (persistentGone) saveLaterLocked();
}

std::vector<HttpCookie> HttpCookieStorage::cookiesForURL(const Url& url) const {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    double now = foundation::clock().now();
    std::vector<HttpCookie> out;
    for (const auto& c : cookies_) {
        if (c.cookie.isExpired(now) || !c.cookie.matches(url)) continue;
        c.lastUsed = ++useCounter_;
        out.push_back(c.cookie);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const HttpCookie& a, const HttpCookie& b) { return a.path.size() > b.path.size(); });
    return out;
}

std::vector<HttpCookie> HttpCookieStorage::cookies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    std::vector<HttpCookie> out;
    out.reserve(cookies_.size());
    for (const auto& c : cookies_) out.push_back(c.cookie);
    return out;
}

void HttpCookieStorage::removeAllCookies() {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    cookies_.clear();
    removedAll_ = true;
    saveLaterLocked();
}

void HttpCookieStorage::unload() {
    flush();
    std::lock_guard<std::mutex> lock(mutex_);
    cookies_.clear();
    loaded_ = false;
    memoryOnly_ = false;
    toldNotWritten_ = false;
    filePath_.clear();
    lastSaved_.clear();
    lastSavedKey_.reset();
    touched_.clear();
    removedAll_ = false;
}

}  // namespace net
