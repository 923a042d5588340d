#include "lib/http/HttpRedirect.h"

#include "platform/foundation/Text.h"

namespace http {

std::optional<HttpRedirect> HttpRedirect::forReply(int status, const std::string* location, const net::Url& from,
                                                   bool rfc2616Behaviour) {
    if (!location || !(status == 301 || status == 302 || status == 303 || status == 307)) return std::nullopt;
    // A Location that cannot be read as a URL leaves the reply as it is.
    std::optional<net::Url> target = from.resolve(*location);
    if (!target || (target->scheme() != "http" && target->scheme() != "https")) return std::nullopt;
    HttpRedirect redirect{*target};
    redirect.keepsMethodAndBody = status == 307 || (rfc2616Behaviour && (status == 301 || status == 302));
    redirect.crossesOrigin = !sameOrigin(*target, from);
    return redirect;
}

// A HEAD request stays one: turned into a GET it would fetch the whole body
// it only asked the size of.
std::string HttpRedirect::methodAfter(const std::string& method) const {
    return keepsMethodAndBody || method == "HEAD" ? method : "GET";
}

bool HttpRedirect::keepsHeader(std::string_view name) const {
    if (foundation::equalsIgnoreCase(name, "Cookie")) return false;
    if (crossesOrigin && foundation::equalsIgnoreCase(name, "Authorization")) return false;
    return keepsMethodAndBody || foundation::equalsIgnoreCase(name, "User-Agent") ||
           foundation::equalsIgnoreCase(name, "Accept");
}

bool sameOrigin(const net::Url& a, const net::Url& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && a.effectivePort() == b.effectivePort();
}

}  // namespace http
