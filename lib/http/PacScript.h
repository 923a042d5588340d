#pragma once
// Runs proxy auto-configuration scripts: FindProxyForURL(url, host) with the
// usual helper functions (isPlainHostName, dnsDomainIs, localHostOrDomainIs,
// isResolvable, isInNet, dnsResolve, convert_addr, myIpAddress,
// dnsDomainLevels, shExpMatch, weekdayRange, dateRange, timeRange, alert).
// A script comes from the network, so each runs in a process of its own (the
// program quenta-pac, lib/http/pac/), in a fresh engine with a 64 MB heap
// within a 256 MB address space, and is killed when its time is up: however
// hostile, it costs the caller no more than its time limit and its memory.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/http/HttpError.h"
#include "lib/http/pac/PacWire.h"
#include "platform/foundation/Result.h"

namespace http {

// The largest script the runner takes; a larger one cannot be run.
inline constexpr size_t kMaxPacScriptBytes = pacwire::kMaxBody;

class PacScript {
public:
    using Answer = foundation::Result<std::string>;

    // The answer of FindProxyForURL, e.g. "PROXY a:8080; DIRECT"; else the
    // error (kPacEngineUnavailable ... kPacTimedOut of HttpError.h) when the
    // runner cannot start, the script does not compile, throws (running out
    // of its heap among others), has no FindProxyForURL, answers something
    // other than text or text longer than pacwire::kMaxRunnerMessage (64 KiB),
    // or runs longer than `timeLimitSeconds` (real time, the engine's native
    // work and the name lookups included; a lookup still on its way when the
    // time is up is left to finish on its own thread). The call returns by
    // the time limit, plus the moment a kill takes. It runs the calling
    // thread's run loop in a mode of its own meanwhile (as start() below).
    static Answer findProxyForURL(const std::string& script, const std::string& url, const std::string& host,
                                  double timeLimitSeconds);

    // One script's run that holds no thread: the runner's socket is watched
    // on the calling thread's run loop, in `mode`, and `done` is called
    // there, on a later turn, once: with the answer, or the error as above
    // when the runner ends without one or the time is up. Dropping the run
    // before then stops the runner and calls nothing.
    class Run;
    using RunRef = std::shared_ptr<Run>;
    static RunRef start(const std::string& script, const std::string& url, const std::string& host,
                        double timeLimitSeconds, const std::string& mode, std::function<void(Answer)> done);

    // Name resolution for dnsResolve / isResolvable / isInNet (an IPv4
    // address as text, or nullopt), and the address myIpAddress gives.
    // Replaceable for tests; empty functions restore the system's. Both are
    // called in the caller's process (the script's asks them), the resolver
    // on a thread of its own, myIpAddress on the run's thread.
    using Resolver = std::function<std::optional<std::string>(const std::string& host)>;
    static void setResolver(Resolver resolver);
    static void setMyIpAddress(std::function<std::string()> provider);
};

}  // namespace http
