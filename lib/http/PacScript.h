#pragma once
// Runs proxy auto-configuration scripts: FindProxyForURL(url, host) with the
// usual helper functions (isPlainHostName, dnsDomainIs, localHostOrDomainIs,
// isResolvable, isInNet, dnsResolve, convert_addr, myIpAddress,
// dnsDomainLevels, shExpMatch, weekdayRange, dateRange, timeRange, alert),
// each run in a fresh engine and stopped when it takes too long.

#include <functional>
#include <optional>
#include <string>

#include "lib/http/HttpError.h"
#include "platform/foundation/Result.h"

namespace http {

class PacScript {
public:
    // The answer of FindProxyForURL, e.g. "PROXY a:8080; DIRECT"; else the
    // error (kPacEngineUnavailable ... kPacTimedOut of HttpError.h) when the script does not compile, throws, has no FindProxyForURL,
    // answers something other than text, or runs longer than
    // `timeLimitSeconds` (real time; the time its native calls, regular
    // expressions and name lookups take counts too: a lookup still on its way
    // when the time is up is left to finish on its own thread).
    static foundation::Result<std::string> findProxyForURL(const std::string& script, const std::string& url,
                                                           const std::string& host, double timeLimitSeconds);

    // Name resolution for dnsResolve / isResolvable / isInNet (an IPv4
    // address as text, or nullopt), and the address myIpAddress gives.
    // Replaceable for tests; empty functions restore the system's. The
    // resolver is called on a thread of its own.
    using Resolver = std::function<std::optional<std::string>(const std::string& host)>;
    static void setResolver(Resolver resolver);
    static void setMyIpAddress(std::function<std::string()> provider);
};

}  // namespace http
