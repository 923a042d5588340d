#include "lib/http/ProxySettings.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdlib>

#include "platform/foundation/Resetters.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/ThreadSafety.h"

namespace http {
namespace {

foundation::Mutex& providerMutex() {
    static auto* m = new foundation::Mutex();
    return *m;
}
ProxySettingsProvider& provider() REQUIRES(providerMutex()) {
    static auto* p = new ProxySettingsProvider();
    return *p;
}
ProxyLister& lister() REQUIRES(providerMutex()) {
    static auto* l = new ProxyLister();
    return *l;
}
[[maybe_unused]] const bool gProxySettingsRegistered =
    (foundation::registerResetter("http.proxySettings", foundation::ResetPhase::Service,
                                  [] {
                                      setSystemProxySettingsProvider(nullptr);
                                      setProxyLister(nullptr);
                                  }),
     true);

std::string env(const char* lower, const char* upper) {
    if (const char* v = std::getenv(lower); v && *v) return v;
    if (const char* v = std::getenv(upper); v && *v) return v;
    return {};
}

std::string trim(std::string s) {
    size_t a = s.find_first_not_of(" \t");
    size_t b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// A host a connection can be made to: a name or an IPv4 address of letters,
// digits, '-', '_' and '.', or an IPv6 address (given in brackets).
bool usableHost(const std::string& host, bool bracketed) {
    if (bracketed) {
        in6_addr a{};
        return inet_pton(AF_INET6, host.c_str(), &a) == 1;
    }
    if (host.empty() || host.size() > 253) return false;
    bool alphanumeric = false;
    for (char c : host) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            alphanumeric = true;
        else if (c != '-' && c != '_' && c != '.')
            return false;
    }
    return alphanumeric;
}

// A port given in digits, 1 to 65535.
std::optional<int> usablePort(const std::string& text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port <= 0 || port > 65535) return std::nullopt;
    return port;
}

// "socks5://user@host:1080/", "host:8080", "http://[::1]:3128" -> entry;
// nullopt when it names no usable host or port.
std::optional<ProxyEntry> parseProxy(const std::string& text, const std::string& defaultType) {
    std::string s = trim(text);
    if (s.empty()) return std::nullopt;
    std::string type = defaultType;
    size_t scheme = s.find("://");
    if (scheme != std::string::npos) {
        std::string name = foundation::toLower(s.substr(0, scheme));
        if (name.rfind("socks", 0) == 0)
            type = kProxyTypeSOCKS;
        else if (name == "https")
            type = kProxyTypeHTTPS;
        else if (name == "http")
            type = kProxyTypeHTTP;
        else
            return std::nullopt;
        s = s.substr(scheme + 3);
    }
    s = s.substr(0, s.find('/'));
    if (size_t at = s.rfind('@'); at != std::string::npos) s = s.substr(at + 1);
    ProxyEntry e;
    e.type = type;
    std::optional<std::string> portText;
    const bool bracketed = !s.empty() && s[0] == '[';
    if (bracketed) {
        size_t close = s.find(']');
        if (close == std::string::npos) return std::nullopt;
        e.host = s.substr(1, close - 1);
        if (close + 1 < s.size()) {
            if (s[close + 1] != ':') return std::nullopt;
            portText = s.substr(close + 2);
        }
    } else {
        size_t colon = s.rfind(':');
        e.host = s.substr(0, colon);
        if (colon != std::string::npos) portText = s.substr(colon + 1);
    }
    if (!usableHost(e.host, bracketed)) return std::nullopt;
    if (portText) {
        std::optional<int> port = usablePort(*portText);
        if (!port) return std::nullopt;
        e.port = *port;
    } else {
        e.port = type == kProxyTypeSOCKS ? 1080 : type == kProxyTypeHTTPS ? 443 : 80;
    }
    return e;
}

std::string_view trimView(std::string_view s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string_view::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// The proxy type a PAC keyword names; empty for DIRECT, nullopt for none.
std::optional<std::string> pacKeywordType(std::string_view keyword) {
    if (foundation::equalsIgnoreCase(keyword, "DIRECT")) return std::string();
    if (foundation::equalsIgnoreCase(keyword, "PROXY") || foundation::equalsIgnoreCase(keyword, "HTTP"))
        return kProxyTypeHTTP;
    if (foundation::equalsIgnoreCase(keyword, "HTTPS")) return kProxyTypeHTTPS;
    for (const char* socks : {"SOCKS", "SOCKS4", "SOCKS5"})
        if (foundation::equalsIgnoreCase(keyword, socks)) return kProxyTypeSOCKS;
    return std::nullopt;
}

bool isLoopback(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    if (host.size() > 10 && host.compare(host.size() - 10, 10, ".localhost") == 0) return true;
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) == 1) return (ntohl(a.s_addr) >> 24) == 127;
    return false;
}

bool excluded(const std::string& host, const std::string& noProxy) {
    size_t start = 0;
    while (start <= noProxy.size()) {
        size_t comma = noProxy.find(',', start);
        std::string item = foundation::toLower(trim(noProxy.substr(start, comma - start)));
        start = comma == std::string::npos ? noProxy.size() + 1 : comma + 1;
        if (item.empty()) continue;
        if (item == "*") return true;
        if (item[0] != '[' && std::count(item.begin(), item.end(), ':') == 1) item = item.substr(0, item.find(':'));
        if (item[0] == '.') item = item.substr(1);
        if (item[0] == '*' && item.size() > 1 && item[1] == '.') item = item.substr(2);
        if (host == item) return true;
        if (host.size() > item.size() && host.compare(host.size() - item.size(), item.size(), item) == 0 &&
            host[host.size() - item.size() - 1] == '.')
            return true;
    }
    return false;
}

std::optional<std::vector<ProxyEntry>> defaultProxiesForURL(const net::Url& url, const SystemProxySettings& s) {
    std::vector<ProxyEntry> direct{ProxyEntry{}};
    if (isLoopback(url.host()) || excluded(url.host(), s.noProxy)) return direct;
    if (!s.pacURL.empty()) {
        if (auto pac = net::Url::parse(s.pacURL)) {
            ProxyEntry e;
            e.type = kProxyTypeAutoConfigurationURL;
            e.autoConfigurationURL = pac;
            return std::vector<ProxyEntry>{e};
        }
    }
    std::string chosen = url.scheme() == "https" ? s.httpsProxy : s.httpProxy;
    if (chosen.empty()) chosen = s.allProxy;
    if (auto e = parseProxy(chosen, kProxyTypeHTTP)) {
        // An HTTP proxy serves https URLs through a tunnel.
        if (e->type == kProxyTypeHTTP && url.scheme() == "https") e->type = kProxyTypeHTTPS;
        return std::vector<ProxyEntry>{*e};
    }
    return direct;
}

}  // namespace

SystemProxySettings SystemProxySettings::fromEnvironment() {
    SystemProxySettings s;
    s.httpProxy = env("http_proxy", "HTTP_PROXY");
    s.httpsProxy = env("https_proxy", "HTTPS_PROXY");
    s.allProxy = env("all_proxy", "ALL_PROXY");
    s.noProxy = env("no_proxy", "NO_PROXY");
    s.pacURL = env("QUENTA_PAC_URL", "QUENTA_PAC_URL");
    return s;
}

void setSystemProxySettingsProvider(ProxySettingsProvider p) {
    foundation::MutexGuard lock(providerMutex());
    provider() = std::move(p);
}

std::optional<SystemProxySettings> copySystemProxySettings() {
    ProxySettingsProvider p;
    {
        foundation::MutexGuard lock(providerMutex());
        p = provider();
    }
    if (p) return p();
    return SystemProxySettings::fromEnvironment();
}

void setProxyLister(ProxyLister l) {
    foundation::MutexGuard lock(providerMutex());
    lister() = std::move(l);
}

std::optional<std::vector<ProxyEntry>> copyProxiesForURL(const net::Url& url, const SystemProxySettings& settings) {
    ProxyLister l;
    {
        foundation::MutexGuard lock(providerMutex());
        l = lister();
    }
    if (l) return l(url, settings);
    return defaultProxiesForURL(url, settings);
}

// One pass over the answer, each entry read once; it stops at the last entry
// it keeps.
std::vector<ProxyEntry> proxiesFromPACAnswer(std::string_view answer) {
    std::vector<ProxyEntry> out;
    size_t start = 0;
    while (start < answer.size() && out.size() < kMaxPACAnswerEntries) {
        size_t semi = answer.find(';', start);
        if (semi == std::string_view::npos) semi = answer.size();
        std::string_view item = trimView(answer.substr(start, semi - start));
        start = semi + 1;
        if (item.empty()) continue;
        const size_t space = item.find_first_of(" \t");
        std::optional<std::string> type = pacKeywordType(item.substr(0, space));
        if (!type) continue;
        if (type->empty()) {
            out.push_back(ProxyEntry{});
            continue;
        }
        std::string_view where = space == std::string_view::npos ? std::string_view() : item.substr(space);
        if (auto e = parseProxy(std::string(where), *type)) {
            e->type = *type;
            out.push_back(std::move(*e));
        }
    }
    return out;
}

}  // namespace http
