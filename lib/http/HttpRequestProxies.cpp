// HttpRequest: choosing the proxy (caller's, system settings, or a PAC
// script fetched over HTTP or read from a file) and putting the proxy and
// TLS settings on the read stream.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

#include "lib/http/HttpRequest.h"
#include "lib/http/HttpSession.h"
#include "lib/http/PacScript.h"
#include "lib/http/ProxySettings.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/Text.h"

namespace http {
namespace {

constexpr size_t kPACReadChunk = 16384;

void changeSharedQueueLimit(int delta) { HttpSession::shared().changeSharedQueueLimit(delta); }

}  // namespace

bool HttpRequest::isPACFileRequest() const {
    foundation::RecursiveGuard lock(partsLock_);
    return pac_.isFileRequest;
}

void HttpRequest::setIsPACFileRequest(bool on) {
    foundation::RecursiveGuard lock(partsLock_);
    pac_.isFileRequest = on;
}

bool HttpRequest::configureProxies() {
    if (pac_.isFileRequest || run_.connection.proxyHost || run_.connection.proxyPort != 0) return true;
    if (!run_.connection.PACurl) {
        std::optional<std::vector<ProxyEntry>> list;
        if (auto settings = copySystemProxySettings()) list = copyProxiesForURL(*message_.url, *settings);
        if (!list) {
            stream_.stream.reset();
            failWithError(makeHttpError(kInternalErrorWhileBuildingRequestType,
                                        "Unable to obtain information on proxy servers needed for request"));
            return false;
        }
        if (list->empty()) return true;
        const ProxyEntry& first = list->front();
        if (first.type != kProxyTypeAutoConfigurationURL) {
            if (!first.host.empty()) {
                adjustSetting(&HttpConnectionSettings::proxyHost, first.host);
                adjustSetting(&HttpConnectionSettings::proxyPort, first.port);
                adjustSetting(&HttpConnectionSettings::proxyType, first.type);
            }
            return true;
        }
        adjustSetting(&HttpConnectionSettings::PACurl, first.autoConfigurationURL);
        if (!run_.connection.PACurl) return true;
    }
    fetchPACFile();
    return false;
}

void HttpRequest::fetchPACFile() {
    const net::Url pac = *run_.connection.PACurl;
    std::string scheme = foundation::toLower(pac.scheme());
    if (scheme == "file")
        readPACFileFrom(foundation::percentUnescape(pac.path()).value_or(pac.path()));
    else if (scheme == "http" || scheme == "https")
        downloadPACFile(pac);
    else
        handleTransferEvent(TransferEvent::ProxyKnown);
}

// A time-out of 0 means no limit elsewhere; a script's fetch and run are
// never left unbounded, so they get the class default then.
double HttpRequest::pacTimeLimit() const {
    return run_.connection.timeOutSeconds > 0 ? run_.connection.timeOutSeconds : defaultTimeOutSeconds();
}

void HttpRequest::stopPACFetchDeadline() {
    if (pac_.deadline) pac_.deadline->invalidate();
    pac_.deadline.reset();
}

void HttpRequest::startPACFetchDeadline() {
    std::weak_ptr<HttpRequest> weak = weak_from_this();
    pac_.deadline = foundation::RunLoop::current().performAfter(
        pacTimeLimit(),
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            foundation::RecursiveGuard lock(self->partsLock_);
            if (self->pac_.fd >= 0) {
                self->finishPACFileRead(false);  // given up: the request goes on without a proxy
                self->handleTransferEvent(TransferEvent::ProxyKnown);
            } else if (self->pac_.request) {
                // The download ends cancelled, and its end moves the request on.
                self->pac_.request->cancel();
            }
        },
        transfer_.runLoopMode);
}

// Reads a script from a file on the request's run loop, bounded in time.
void HttpRequest::readPACFileFrom(const std::string& path) {
    // Only a regular file: a pipe would hold the request until its time-out
    // waiting for a writer, a device such as /dev/zero would be read to the
    // bound for nothing. Anything else is passed over at once.
    pac_.fd = foundation::openRegularFile(path).release();
    if (pac_.fd < 0) {
        handleTransferEvent(TransferEvent::ProxyKnown);
        return;
    }
    pac_.data.clear();
    std::weak_ptr<HttpRequest> weak = weak_from_this();
    pac_.watch = foundation::RunLoop::current().watchFd(
        pac_.fd, POLLIN,
        [weak](int, short) {
            if (auto self = weak.lock()) self->readPACFile();
        },
        transfer_.runLoopMode);
    startPACFetchDeadline();
}

// Fetches a script with a request of its own: at once for a synchronous
// request, else on the shared queue ahead of the waiting requests. The
// download's time-out counts silence only; the fetch as a whole ends by the
// request's time-out (startPACFetchDeadline), however slowly the script comes.
void HttpRequest::downloadPACFile(const net::Url& pac) {
    HttpRequestRef download = requestWithURL(pac);
    download->setIsPACFileRequest(true);
    download->setTimeOutSeconds(run_.connection.timeOutSeconds);
    pac_.request = download;
    startPACFetchDeadline();
    std::weak_ptr<HttpRequest> weak = weak_from_this();
    if (transfer_.isSynchronous) {
        // Fetched from the owner's loop once this call has let go of the
        // request's lock: a cancel from another thread takes it, and ends
        // the download through that loop instead of waiting for it.
        performOnOwningThread([weak, download] {
            auto self = weak.lock();
            if (!self) return;
            {
                foundation::RecursiveGuard lock(self->partsLock_);
                if (self->pac_.request != download) return;  // cancelled meanwhile
            }
            download->startSynchronous();
            foundation::RecursiveGuard lock(self->partsLock_);
            if (self->pac_.request != download) return;
            self->stopPACFetchDeadline();
            self->pac_.request.reset();
            if (hasEnded(self->status_.state)) return;
            std::optional<std::string> script;
            if (!download->error()) script = download->responseString();
            self->goOnWithPACScript(script);
        });
        return;
    }
    HttpRequest* raw = download.get();
    auto done = [weak, raw] {
        auto self = weak.lock();
        if (!self) return;
        self->performOnOwningThread([self, raw] {
            foundation::RecursiveGuard lock(self->partsLock_);
            if (self->pac_.request.get() != raw) return;  // cancelled meanwhile
            self->finishedDownloadingPACFile(*self->pac_.request);
        });
    };
    download->setCompletionBlock(done);
    download->setFailedBlock(done);
    sharedQueue().addOperation(download, 4, {});  // high priority: ahead of waiting requests
    // The download must not wait behind the very request that needs it.
    changeSharedQueueLimit(+1);
    pac_.queueLimitRaised = true;
}

void HttpRequest::finishedDownloadingPACFile(HttpRequest& pacRequest) {
    std::optional<std::string> script;
    if (!pacRequest.error()) script = pacRequest.responseString();
    stopPACFetchDeadline();
    if (pac_.queueLimitRaised) {
        pac_.queueLimitRaised = false;
        changeSharedQueueLimit(-1);
    }
    pac_.request.reset();
    goOnWithPACScript(script);
}

// No more than the runner takes is read: a file that goes on past that (a
// device that never ends, a huge file) is a script too large to run, and
// the request goes on without it at once.
void HttpRequest::readPACFile() {
    foundation::RecursiveGuard lock(partsLock_);
    if (pac_.fd < 0) return;
    uint8_t buf[kPACReadChunk];
    ssize_t n = ::read(pac_.fd, buf, std::min(sizeof buf, kMaxPacScriptBytes + 1 - pac_.data.size()));
    if (n > 0) {
        pac_.data.insert(pac_.data.end(), buf, buf + n);
        if (pac_.data.size() <= kMaxPacScriptBytes) return;
        finishPACFileRead(false);
        handleTransferEvent(TransferEvent::ProxyKnown);
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    goOnWithPACScript(finishPACFileRead(n == 0));
}

std::optional<std::string> HttpRequest::finishPACFileRead(bool ended) {
    stopPACFetchDeadline();
    if (pac_.watch) pac_.watch->cancel();
    pac_.watch.reset();
    if (pac_.fd >= 0) ::close(pac_.fd);
    pac_.fd = -1;
    std::optional<std::string> script;
    if (ended) {
        script = decodeText(pac_.data, kUTF8StringEncoding);
        if (!script) script = decodeText(pac_.data, kISOLatin1StringEncoding);
    }
    pac_.data.clear();
    return script;
}

// The script runs in its runner while the thread serves other requests; the
// run's end comes back as an event, which the state decides on (a request
// cancelled meanwhile has dropped the run, and hears nothing).
void HttpRequest::goOnWithPACScript(const std::optional<std::string>& script) {
    if (!script || !message_.url) {
        handleTransferEvent(TransferEvent::ProxyKnown);
        return;
    }
    std::weak_ptr<HttpRequest> weak = weak_from_this();
    pac_.answer.reset();
    pac_.run = PacScript::start(*script, message_.url->absoluteString(), message_.url->host(), pacTimeLimit(),
                                transfer_.runLoopMode, [weak](PacScript::Answer answer) {
                                    auto self = weak.lock();
                                    if (!self) return;
                                    foundation::RecursiveGuard lock(self->partsLock_);
                                    self->pac_.answer = std::move(answer);
                                    self->handleTransferEvent(TransferEvent::PacScriptAnswered);
                                });
}

void HttpRequest::takePACAnswer() {
    pac_.run.reset();
    std::optional<PacScript::Answer> answer = std::exchange(pac_.answer, std::nullopt);
    if (!answer || !*answer) return;  // the script could not be run: direct
    auto entries = proxiesFromPACAnswer(**answer);
    if (entries.empty() || entries.front().host.empty()) return;
    adjustSetting(&HttpConnectionSettings::proxyHost, entries.front().host);
    adjustSetting(&HttpConnectionSettings::proxyPort, entries.front().port);
    adjustSetting(&HttpConnectionSettings::proxyType, entries.front().type);
}

void HttpRequest::applyStreamSettings(net::HttpReadStream& stream) {
    if (foundation::toLower(message_.url->scheme()) == "https") {
        net::SslSettings ssl;
        if (!run_.connection.validatesSecureCertificate) {
            ssl.allowsExpiredCertificates = true;
            ssl.allowsAnyRoot = true;
            ssl.validatesCertificateChain = false;
            ssl.peerName.emplace();  // no name check
        }
        if (settings_.connection.clientCertificateIdentity) {
            // The identity's settings replace the whole record: checks are on again.
            ssl = net::SslSettings{};
            ssl.identity = settings_.connection.clientCertificateIdentity;
            ssl.certificates = settings_.connection.clientCertificates;
        }
        stream.setSslSettings(ssl);
    }
    std::optional<std::string> host = run_.connection.proxyHost;
    int port = run_.connection.proxyPort;
    if (host && !host->empty() && port != 0) {
        std::string type = run_.connection.proxyType.value_or(kProxyTypeHTTP);
        if (type == kProxyTypeSOCKS) {
            stream.setSocksProxy({*host, port});
        } else if (foundation::toLower(message_.url->scheme()) == "https") {
            stream.setHttpProxy({"", 0, *host, port});
        } else {
            stream.setHttpProxy({*host, port, "", 0});
        }
    }
}

}  // namespace http
