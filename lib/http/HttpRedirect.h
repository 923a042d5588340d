#pragma once
// How a reply redirects a request: the rules both clients of the library
// follow (HttpRequest, and the URL-connection operation), so that a
// redirect goes the same way whichever of them meets it.
//
// A 301, 302, 303 or 307 with a Location that reads as an http or https URL
// (relative to the request's) redirects. A 307, and a 301 or 302 under the
// RFC 2616 behaviour, go on with the request's method, body and headers (but
// its Cookie header, made again for the new URL); any other turns the request
// into a GET without a body (a HEAD request stays one), with only its
// User-Agent and Accept headers. Credentials (the Authorization header) never
// follow a redirect to another origin. A request follows at most
// HttpRequest::kRedirectLimit redirects; the next one fails it.

#include <optional>
#include <string>
#include <string_view>

#include "platform/net/Url.h"

namespace http {

struct HttpRedirect {
    net::Url target;
    bool keepsMethodAndBody = false;
    bool crossesOrigin = false;

    // The reply's redirect for a request to `from`; nullopt when it is none.
    static std::optional<HttpRedirect> forReply(int status, const std::string* location, const net::Url& from,
                                                bool rfc2616Behaviour);
    // The method the request goes on with.
    std::string methodAfter(const std::string& method) const;
    // Whether a request header of that name goes with the request to the target.
    bool keepsHeader(std::string_view name) const;
};

// Scheme, host and port alike.
bool sameOrigin(const net::Url& a, const net::Url& b);

}  // namespace http
