#include "lib/http/ConnectionFailure.h"

#include "platform/net/HttpResponseParser.h"
#include "platform/net/TransportStages.h"

namespace http {

std::string connectionFailureReason(const net::StreamError& underlying) {
    std::string reason = "A connection failure occurred";
    if (underlying.isTls() && underlying.code >= net::kTlsRangeFirst && underlying.code <= net::kTlsRangeLast)
        reason +=
            ": SSL problem (Possible causes may include a bad/expired/self-signed certificate, clock set to "
            "wrong date)";
    // The head's bounds are this side's, not the network's fault: named as
    // the body's is. A NUL byte is named too: a reason of its own, where the
    // other faults of a head say only that it is not HTTP.
    if (underlying.isNetwork(net::kNetworkBadServerResponse) &&
        (underlying.message == net::kResponseHeadTooLargeMessage ||
         underlying.message == net::kResponseHeadTooManyFieldsMessage ||
         underlying.message == net::kResponseTooManyInterimHeadsMessage ||
         underlying.message == net::kResponseHeadNulByteMessage))
        reason += ": " + underlying.message;
    // A proxy that would not open the tunnel is named with its status.
    if (underlying.isNetwork(net::kNetworkCannotConnect) &&
        underlying.message.rfind(net::kProxyRefusedTunnelMessage, 0) == 0)
        reason += ": " + underlying.message;
    return reason;
}

}  // namespace http
