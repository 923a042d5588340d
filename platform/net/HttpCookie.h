#pragma once
// Cookies: made from the "Set-Cookie" fields of a response for the URL that
// answered, matched against later URLs by domain, path, Secure and expiry,
// and kept in one process-wide store. The shared store keeps its persistent
// cookies (those with an expiry date) in <home>/Library/Cookies/cookies
// (mode 0600), read when the store is first used; session cookies live for
// the process only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/net/Url.h"

namespace net {

struct HttpCookie {
    std::string name;
    std::string value;
    std::string domain;  // lower case, without a leading dot
    std::string path;
    bool hostOnly = true;  // no Domain attribute: sent to that very host only
    bool secure = false;
    bool httpOnly = false;
    std::optional<double> expiresDate;  // seconds since 1970; none: a session cookie

    // Same name, domain and path: the same cookie (a newer one replaces it).
    bool sameIdentity(const HttpCookie& o) const { return name == o.name && domain == o.domain && path == o.path; }
    // What the cookie measures against kMaxCookieBytes: its name, value and
    // attributes together, the attributes being the domain and path it keeps
    // (its date and flags are a few bytes whatever they say).
    size_t byteSize() const { return name.size() + value.size() + domain.size() + path.size(); }
    bool operator==(const HttpCookie&) const = default;

    // The cookies of the "Set-Cookie" values of a response from `url`. A value
    // that is malformed, or whose Domain does not cover the URL's host, is
    // left out. An expiry in the past (Max-Age 0, an old Expires) gives a
    // cookie with that past date: storing it deletes the stored one.
    static std::vector<HttpCookie> cookiesWithResponseHeaderFields(const std::vector<std::string>& setCookieValues,
                                                                   const Url& url);
    // Whether the cookie goes with a request to `url` (domain, path, Secure).
    bool matches(const Url& url) const;
    bool isExpired(double now) const { return expiresDate && *expiresDate <= now; }
};

// A cookie date ("Sun, 06 Nov 1994 08:49:37 GMT" and the other forms servers
// send) as seconds since 1970; nullopt when it cannot be read.
std::optional<double> parseCookieDate(const std::string& text);

// The store's limits: a cookie's bytes (HttpCookie::byteSize), the cookies of
// one domain, all cookies; and the longest Cookie header a request sends.
inline constexpr size_t kMaxCookieBytes = 4096;
inline constexpr size_t kMaxCookiesPerDomain = 50;
inline constexpr size_t kMaxCookies = 3000;
inline constexpr size_t kMaxCookieHeaderBytes = 8192;
// The cookie file's bounds: its longest line (a cookie at kMaxCookieBytes,
// every byte escaped, with its flags and expiry) and the most of it read
// (kMaxCookies such lines). Anything longer is none of the store's.
inline constexpr size_t kMaxCookieFileLineBytes = 3 * kMaxCookieBytes + 128;
inline constexpr size_t kMaxCookieFileBytes = kMaxCookies * kMaxCookieFileLineBytes;

class HttpCookieStorage {
public:
    // A store in memory only.
    HttpCookieStorage() = default;
    // A store whose persistent cookies are kept in the file `filePath()`
    // names, asked when the store is first used (and again after unload()).
    // Unexpired cookies of the file are loaded then, by the same limits as
    // stored ones (the later of two lines counting as the more recently
    // used), in time and memory that grow with what is kept, not with the
    // file; what was dropped is written back at once. A file with lines that
    // cannot be read, or longer than kMaxCookieFileBytes, is damaged: it is
    // moved aside (to "cookies.damaged", then ".damaged-2", ...) with a log
    // line, and what could be read from it is written to a clean file. The
    // file is written again (atomically) whenever the set of persistent
    // cookies changes. A file that is there but cannot be opened or read
    // (its permissions, an I/O error, a pipe or a folder at the path), or a
    // damaged one that cannot be moved aside, is never written over: the
    // store keeps its cookies in memory only until unload(), and a warning
    // says why once. A save that cannot be written (a folder the user may
    // not write in, a full disk) leaves the file as it was; a warning says so
    // once, and the next change tries again. Stores of several programs may
    // share the file (the app allows one program per data folder, but a
    // tool or a helper process may open the same store): each save takes a
    // lock on the file's folder that they all take, reads the file again
    // when another wrote it since, and keeps what the other stored or
    // removed except the cookies this store itself changed meanwhile.
    // A change is made in memory at once and saved afterwards, on a thread
    // of the store's own: the caller (the request thread among them) waits
    // neither for the file nor for another program, and changes made close
    // together are saved at once. The save waits for the folder's lock with
    // nothing of the store held, a short while only (a program that keeps it
    // holds no request here): it is then left to the next change, which
    // writes what this one changed too.
    // Between saves a store answers from what it holds.
    explicit HttpCookieStorage(std::function<std::string()> filePath);
    // Makes the save still to come first (flush()).
    ~HttpCookieStorage();
    HttpCookieStorage(const HttpCookieStorage&) = delete;
    HttpCookieStorage& operator=(const HttpCookieStorage&) = delete;

    // The app's store, kept in sharedFilePath() of the home current at its first use.
    static HttpCookieStorage& shared();
    static std::string sharedFilePath();

    // Stores the cookies (each replaces a stored one of the same name, domain
    // and path; an expired one only removes it). A cookie of more than
    // kMaxCookieBytes (name, value, domain and path) is not stored. When a domain
    // holds more than kMaxCookiesPerDomain cookies, or the store more than
    // kMaxCookies, expired cookies go first, then the least recently used
    // (stored or sent) of that domain, or of the whole store.
    void setCookies(const std::vector<HttpCookie>& cookies, const Url& url);
    void setCookie(const HttpCookie& cookie);
    void deleteCookie(const HttpCookie& cookie);
    // Unexpired cookies for the URL, longer paths first, then in storing
    // order. They count as used now.
    std::vector<HttpCookie> cookiesForURL(const Url& url) const;
    std::vector<HttpCookie> cookies() const;
    void removeAllCookies();
    // Returns once the changes made before it are saved, or their save has
    // failed or was left to the next change (the app's end calls it for the
    // shared store).
    void flush();
    // Forgets what is in memory without touching the file, once what was
    // changed is saved; the next use loads the file again (for a new home
    // between test cases).
    void unload();

private:
    struct Stored {
        HttpCookie cookie;
        mutable uint64_t lastUsed = 0;
    };
    // Each returns whether a persistent cookie went.
    bool storeLocked(const HttpCookie& cookie, double now);
    bool evictOver(double now);
    void loadLocked() const;
    // The file cannot be read: it is left alone and nothing is saved.
    void keepInMemoryOnly(const std::string& why) const;
    // The persistent cookies as the file holds them.
    std::string persistentText(double now) const;
    // Asks the saver for a save, unless one is asked for already.
    void saveLaterLocked();
    // The saver's work: writes the file when the persistent cookies differ
    // from it, under the folder's lock, holding the store's mutex only to
    // read and merge, never while it waits or writes.
    void save();
    bool writeLocked(std::string text);
    // Says once that the file cannot be written, and why.
    void warnNotWrittenLocked(int error);
    // Takes in what another store wrote to the file since this one last
    // read or wrote it (read under the folder's lock).
    void mergeLocked(std::vector<HttpCookie> theirs);
    // Marks a persistent cookie's identity as changed here since the last save.
    void touchLocked(const HttpCookie& cookie);

    mutable std::mutex mutex_;
    std::vector<Stored> cookies_;
    mutable uint64_t useCounter_ = 0;
    std::function<std::string()> filePathFn_;  // empty: memory only
    mutable bool loaded_ = false;
    mutable bool memoryOnly_ = false;  // the file is there but cannot be read
    bool toldNotWritten_ = false;      // a save failed, and a warning said so
    mutable std::string filePath_;     // the file loaded from and saved to
    std::string lastSaved_;            // the file's text as last read or written
    // What identified the file as last read or written (device, inode, size,
    // modification time): another writer's file differs.
    std::optional<std::array<int64_t, 4>> lastSavedKey_;
    // The persistent cookies changed here since the last save (by name,
    // domain and path), and whether all were removed.
    std::unordered_set<std::string> touched_;
    bool removedAll_ = false;
    bool saveAsked_ = false;  // a save is queued and has not begun
    // The saves' own thread, made at the first save; ends with the store.
    std::unique_ptr<foundation::SerialQueue> saver_;
};

}  // namespace net
