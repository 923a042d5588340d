#pragma once
// Errors of the HTTP client library: the foundation's error value in the one
// domain kHttpRequestErrorDomain, with the error underneath (a stream error, a
// zlib error, a file error) as its underlying error. The request's own codes
// come first; the download cache's and the PAC scripts' follow them.

#include <cstdint>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/net/NetError.h"

namespace http {

inline const std::string kHttpRequestErrorDomain = "HttpRequestErrorDomain";

// Codes of kHttpRequestErrorDomain.
enum HttpErrorCode : int {
    kConnectionFailureErrorType = 1,
    kRequestTimedOutErrorType = 2,
    kAuthenticationErrorType = 3,
    kRequestCancelledErrorType = 4,
    kUnableToCreateRequestErrorType = 5,
    kInternalErrorWhileBuildingRequestType = 6,
    kInternalErrorWhileApplyingCredentialsType = 7,
    kFileManagementError = 8,
    kTooMuchRedirectionErrorType = 9,
    kUnhandledExceptionError = 10,
    kCompressionError = 11,
    // The decoded reply body went past the request's maxResponseBodySize.
    kResponseTooLargeErrorType = 12,
    // The download cache's folders cannot be made, read or emptied
    // (HttpDownloadCache); the message is the reason.
    kFileExistsAtCachePath = 13,
    kFailedToCreateCacheDirectory = 14,
    kFailedToTraverseCacheDirectory = 15,
    kFailedToRemoveCacheFile = 16,
    // Why a PAC script gave no answer (PacScript).
    kPacEngineUnavailable = 17,  // "the script engine could not start"
    kPacScriptFailed = 18,       // it does not compile, or FindProxyForURL throws
    kPacNoEntryPoint = 19,       // "the script has no FindProxyForURL"
    kPacAnswerNotText = 20,      // "FindProxyForURL gave no text"
    kPacTimedOut = 21,           // "the script ran too long"
};

using HttpError = foundation::Error;
using HttpErrorRef = foundation::ErrorRef;

// An error of kHttpRequestErrorDomain.
HttpErrorRef makeHttpError(int code, std::string message, HttpErrorRef underlying = nullptr);
// A stream-layer error as an underlying error (domain "POSIX", "Network" or
// "TLS"); null when there is no error.
HttpErrorRef httpErrorFromStream(const net::StreamError& error);

// The shared error objects: the same object every time.
HttpErrorRef requestTimedOutError();        // 2 "The request timed out"
HttpErrorRef authenticationError();         // 3 "Authentication needed"
HttpErrorRef requestCancelledError();       // 4 "The request was cancelled"
HttpErrorRef unableToCreateRequestError();  // 5 "Unable to create request (bad url?)"
HttpErrorRef tooMuchRedirectionError();     // 9 "The request failed because it redirected too many times"
// 3 "Authentication needed by the proxy at HOST:PORT": a proxy refused the
// tunnel and its challenge cannot be answered (a new object each time).
HttpErrorRef proxyAuthenticationError(const std::string& host, int port);
// 12 "The response body is larger than the limit of N bytes" (a new object each time).
HttpErrorRef responseTooLargeError(uint64_t limit);

}  // namespace http
