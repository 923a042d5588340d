// Cookies, credentials before a challenge, answering 401 and 407 challenges,
// and the session stores of HttpRequest (kept by HttpSession).
#include "lib/http/HttpRequest.h"
#include "lib/http/HttpSession.h"
#include "platform/foundation/Background.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Resetters.h"
#include "platform/foundation/ScopedValue.h"
#include "platform/foundation/Text.h"

namespace http {
namespace {

foundation::RecursiveMutex& delegateAuthenticationLock() { return HttpSession::shared().delegateAuthenticationLock(); }

net::ProtectionSpace serverSpace(const std::string& host, int port, const std::string& protocol,
                                 const std::optional<std::string>& realm) {
    net::ProtectionSpace s;
    s.host = host;
    s.port = port;
    s.protocol = protocol;
    s.realm = realm.value_or("");
    return s;
}

net::ProtectionSpace proxySpace(const std::string& host, int port, const std::optional<std::string>& realm) {
    net::ProtectionSpace s;
    s.host = host;
    s.port = port;
    s.realm = realm.value_or("");
    s.isProxy = true;
    s.proxyType = "http";
    return s;
}

// Zero for no time-out.
net::CredentialStorage::Wait waitOfSeconds(double seconds) {
    if (!(seconds > 0)) return net::CredentialStorage::Wait(0);
    return std::chrono::duration_cast<net::CredentialStorage::Wait>(
        std::chrono::duration<double>(std::min(seconds, 1e6)));
}

// How long a call of the credential store may wait for the keychain: the
// given wait, else the requests' default time-out.
net::CredentialStorage::Wait keychainWait(net::CredentialStorage::Wait wait) {
    if (wait.count() > 0) return wait;
    auto byDefault = waitOfSeconds(HttpRequest::defaultTimeOutSeconds());
    return byDefault.count() > 0 ? byDefault : net::CredentialStorage::kDefaultWait;
}

// The store removes a credential only when the space has a default.
foundation::ErrorRef removeDefaultCredential(const net::ProtectionSpace& space, net::CredentialStorage::Wait wait) {
    auto& storage = net::CredentialStorage::shared();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto c = storage.defaultCredentialForProtectionSpace(space, wait);
    if (!c) return nullptr;
    auto left = std::chrono::duration_cast<net::CredentialStorage::Wait>(deadline - std::chrono::steady_clock::now());
    return storage.removeCredential(*c, space, std::max(left, net::CredentialStorage::Wait(1)));
}

HttpErrorRef failedToApplyCredentialsError(bool proxy) {
    return makeHttpError(
        kInternalErrorWhileApplyingCredentialsType,
        proxy ? "Failed to apply proxy credentials to request" : "Failed to apply credentials to request");
}

bool cookieIsSendable(const net::HttpCookie& c) {
    return net::isHttpToken(c.name) && net::isValidHeaderValue(c.value) && c.value.find(';') == std::string::npos;
}

}  // namespace

// ---- reading the response ------------------------------------------------------

void HttpRequest::readCookiesAndChallenge(const net::HttpResponseHead& head) {
    if (head.statusCode == 401) auth_.needed = 1;
    if (head.statusCode == 407) auth_.needed = 2;

    // Basic credentials sent before any challenge and accepted are remembered.
    auto user = run_.connection.username;
    auto pass = run_.connection.password;
    if (!auth_.needed && !auth_.server.handle && authenticationScheme() == net::kHttpAuthenticationSchemeBasic &&
        user && pass && run_.connection.useSessionPersistence && message_.url) {
        auto known = findSessionAuthenticationCredentials();
        // The same credentials for the same URL are kept once, not once per request.
        if (!known || !(known->url == message_.url) || known->credentials->username != *user ||
            known->credentials->password != *pass) {
            auto entry = std::make_shared<SessionCredentials>();
            entry->credentials = std::make_shared<net::Credentials>(net::Credentials{*user, *pass, std::nullopt});
            entry->url = message_.url;
            entry->authenticationScheme = net::kHttpAuthenticationSchemeBasic;
            storeAuthenticationCredentialsInSessionStore(entry);
        }
    }

    response_.cookies.clear();
    if (message_.url)
        response_.cookies =
            net::HttpCookie::cookiesWithResponseHeaderFields(head.headers.values("Set-Cookie"), *message_.url);
    if (run_.connection.useCookiePersistence && message_.url) {
        net::HttpCookieStorage::shared().setCookies(response_.cookies, *message_.url);
        for (const auto& c : response_.cookies) addSessionCookie(c);
    }
}

std::vector<net::HttpCookie> HttpRequest::requestCookies() const {
    foundation::RecursiveGuard lock(partsLock_);
    return message_.cookies;
}

void HttpRequest::setRequestCookies(std::vector<net::HttpCookie> cookies) {
    foundation::RecursiveGuard lock(partsLock_);
    message_.cookies = std::move(cookies);
}

std::vector<net::HttpCookie> HttpRequest::responseCookies() const {
    foundation::RecursiveGuard lock(partsLock_);
    return response_.cookies;
}

void HttpRequest::applyCookieHeader() {
    if (run_.connection.useCookiePersistence && message_.url) {
        for (auto& c : net::HttpCookieStorage::shared().cookiesForURL(*message_.url))
            message_.cookies.push_back(std::move(c));
    }
    // A HEAD request sends the cookies its main request sends (while it
    // goes where the main request goes).
    std::vector<net::HttpCookie> mainCookies;
    const std::vector<net::HttpCookie>* cookies = &message_.cookies;
    if (HttpRequestRef main = mainRequestForHeaders()) {
        mainCookies = main->requestCookies();
        cookies = &mainCookies;
    }
    std::string header;
    for (const auto& c : *cookies) {
        // A cookie that would break the header is not sent, nor one that
        // would make the header longer than servers take.
        if (!cookieIsSendable(c)) continue;
        size_t added = (header.empty() ? 0 : 2) + c.name.size() + 1 + c.value.size();
        if (header.size() + added > net::kMaxCookieHeaderBytes) continue;
        if (!header.empty()) header += "; ";
        header += c.name + "=" + c.value;
    }
    if (header.empty()) return;
    if (!message_.headers) message_.headers.emplace();
    (*message_.headers)["Cookie"] = header;
}

// ---- credentials before a challenge ------------------------------------------------

void HttpRequest::addBasicAuthenticationHeader(const std::string& user, const std::string& pass) {
    foundation::RecursiveGuard lock(partsLock_);
    std::string value = "Basic " + foundation::base64Encode(user + ":" + pass);
    if (!message_.headers) message_.headers.emplace();
    (*message_.headers)["Authorization"] = value;
    if (message_.httpMessage) message_.httpMessage->setHeaderField("Authorization", value);
    setAuthenticationScheme(net::kHttpAuthenticationSchemeBasic);
}

void HttpRequest::applyAuthorizationHeader() {
    if (!run_.connection.shouldPresentCredentialsBeforeChallenge || !message_.httpMessage) return;
    bool hasAuthorization = message_.headers && message_.headers->count("Authorization");
    if (!hasAuthorization) {
        auto user = run_.connection.username;
        auto pass = run_.connection.password;
        if (user && pass && authenticationScheme() == net::kHttpAuthenticationSchemeBasic) {
            addBasicAuthenticationHeader(*user, *pass);
        } else if (run_.connection.useSessionPersistence) {
            if (auto entry = findSessionAuthenticationCredentials()) {
                if (entry->authentication) {
                    if (entry->authentication->applyCredentials(*message_.httpMessage, *entry->credentials))
                        setAuthenticationScheme(entry->authenticationScheme);
                    else
                        removeAuthenticationCredentialsFromSessionStore(entry->credentials);
                } else {
                    addBasicAuthenticationHeader(entry->credentials->username, entry->credentials->password);
                }
            }
        }
    }
    if (run_.connection.useSessionPersistence) {
        if (auto entry = findSessionProxyAuthenticationCredentials()) {
            if (!entry->authentication ||
                !entry->authentication->applyCredentials(*message_.httpMessage, *entry->credentials))
                removeProxyAuthenticationCredentialsFromSessionStore(entry->credentials);
        }
    }
}

// ---- finding and applying credentials -------------------------------------------------

std::pair<std::optional<std::string>, std::optional<std::string>> HttpRequest::ownCredentials(bool proxy) {
    std::optional<std::string> user, pass;
    // A HEAD request answers a challenge with its main request's
    // credentials, as they are now, before its own (copied when it was made).
    HttpRequestRef main = listeners_.mainRequest.lock();
    auto takeMain = [&](std::optional<std::string> u, std::optional<std::string> p) {
        if (u && p) {
            user = std::move(u);
            pass = std::move(p);
        }
    };
    if (proxy) {
        if (main) takeMain(main->proxyUsername(), main->proxyPassword());
        if (!user || !pass) {
            user = proxyUsername();
            pass = proxyPassword();
        }
        if ((!user || !pass) && proxyAuthenticationScheme() == net::kHttpAuthenticationSchemeNTLM) {
            user = username();
            pass = password();
        }
        return {user, pass};
    }
    if (message_.url && !message_.url->user().empty() && !message_.url->password().empty()) {
        user = foundation::percentUnescape(message_.url->user());
        pass = foundation::percentUnescape(message_.url->password());
    }
    if ((!user || !pass) && main) takeMain(main->username(), main->password());
    if (!user || !pass) {
        user = username();
        pass = password();
    }
    return {user, pass};
}

std::optional<net::ProtectionSpace> HttpRequest::protectionSpace(bool proxy) {
    if (proxy) {
        auto host = proxyHost();
        if (!host) return std::nullopt;
        return proxySpace(*host, proxyPort(), proxyAuthenticationRealm());
    }
    if (!message_.url) return std::nullopt;
    return serverSpace(message_.url->host(), message_.url->port().value_or(0), message_.url->scheme(),
                       authenticationRealm());
}

std::optional<net::ProtectionSpace> HttpRequest::keychainSpace(bool proxy) {
    auto [user, pass] = ownCredentials(proxy);
    if ((user && pass) || !message_.url) return std::nullopt;
    // A proxy's saved credentials are always looked for; a server's with keychain persistence only.
    if (!proxy && !useKeychainPersistence()) return std::nullopt;
    return protectionSpace(proxy);
}

std::optional<net::UrlCredential> HttpRequest::keychainCredentials(bool proxy) {
    auto& call = auth_.keychain;
    if (call.answered) {
        call.answered = false;
        return std::move(call.found);
    }
    auto space = keychainSpace(proxy);
    if (!space) return std::nullopt;
    return net::CredentialStorage::shared().defaultCredentialForProtectionSpace(
        *space, keychainWait(waitOfSeconds(timeOutSeconds())));
}

void HttpRequest::callKeychainOffThread(bool isSave, std::function<std::optional<net::UrlCredential>()> call) {
    auto& pending = auth_.keychain;
    const uint64_t number = ++pending.number;
    pending.pending = true;
    pending.isSave = isSave;
    pending.answered = false;
    pending.found.reset();
    // The store may take the whole time-out: a request dropped meanwhile is
    // not kept alive for it (nor ended on this pool's thread).
    std::weak_ptr<HttpRequest> weak = weak_from_this();
    foundation::dispatchBackground([weak, number, call = std::move(call)] {
        auto found = call();
        auto self = weak.lock();
        if (!self) return;
        foundation::RecursiveGuard lock(self->partsLock_);
        // A request that no longer waits for this call (cancelled, failed)
        // hears nothing: the thread that owned it may be gone.
        auto& k = self->auth_.keychain;
        if (k.number != number || !k.pending || self->status_.state != TransferState::Authenticating) return;
        k.found = std::move(found);
        self->postTransferEvent(TransferEvent::KeychainAnswered);
    });
}

HttpRequest::ChallengeAnswer HttpRequest::answerAfterKeychain() {
    auto& call = auth_.keychain;
    call.pending = false;
    if (call.isSave) return ChallengeAnswer::newPass();
    std::optional<ChallengeAnswer> answer;
    {
        // Not taken when the session store answered first.
        const foundation::ScopedValue answering(call.answered, true);
        answer = answerWithNewCredentials(auth_.needed == 2);
    }
    return answer ? *answer : ChallengeAnswer::fail(authenticationError());
}

bool HttpRequest::saveAppliedCredentialsOffThread() {
    auto& call = auth_.keychain;
    if (!call.toSave) return false;
    const bool proxy = call.saveForProxy;
    const net::Credentials c = *call.toSave;
    call.toSave.reset();
    net::UrlCredential credential{c.username, c.password, net::CredentialPersistence::Permanent};
    const auto space = protectionSpace(proxy);
    if (!space) return false;
    const auto wait = keychainWait(waitOfSeconds(timeOutSeconds()));
    callKeychainOffThread(true, [credential, space = *space, wait]() -> std::optional<net::UrlCredential> {
        // The request goes on with the credentials it applied; only keeping
        // them failed. Kept for the run only, the store has said why once.
        auto error = net::CredentialStorage::shared().setDefaultCredential(credential, space, wait);
        if (error && !error->is(net::kCredentialStorageErrorDomain, net::kCredentialNotKeptOnDiskError))
            foundation::warnLine(error->message);
        return std::nullopt;
    });
    return true;
}

net::CredentialsRef HttpRequest::findCredentials() {
    foundation::RecursiveGuard lock(partsLock_);
    auto [user, pass] = ownCredentials(false);
    auth_.keychain.fromStore = false;
    if (!user || !pass) {
        if (auto saved = keychainCredentials(false)) {
            user = saved->user;
            pass = saved->password;
            auth_.keychain.fromStore = true;
        }
    }
    std::optional<std::string> accountDomain;
    if (auth_.server.handle && auth_.server.handle->requiresAccountDomain()) {
        auto d = domain();
        if (d && !d->empty()) {
            accountDomain = *d;
        } else if (user) {
            auto parts = foundation::split(*user, "\\");
            if (parts.size() == 2) {
                accountDomain = parts[0];
                user = parts[1];
            } else {
                accountDomain = "";
            }
        } else {
            accountDomain = "";
        }
    }
    if (!user || !pass) return nullptr;
    return std::make_shared<net::Credentials>(net::Credentials{*user, *pass, accountDomain});
}

net::CredentialsRef HttpRequest::findProxyCredentials() {
    foundation::RecursiveGuard lock(partsLock_);
    auto [user, pass] = ownCredentials(true);
    auth_.keychain.fromStore = false;
    if (!user || !pass) {
        if (auto saved = keychainCredentials(true)) {
            user = saved->user;
            pass = saved->password;
            auth_.keychain.fromStore = true;
        }
    }
    std::optional<std::string> accountDomain;
    if (auth_.proxy.handle && auth_.proxy.handle->requiresAccountDomain()) {
        auto d = proxyDomain();
        if (d && !d->empty()) {
            accountDomain = *d;
        } else if (user && foundation::split(*user, "\\").size() == 2) {
            auto parts = foundation::split(*user, "\\");
            accountDomain = parts[0];
            user = parts[1];
        } else if (auto site = domain(); site && !site->empty()) {
            accountDomain = *site;
        } else {
            accountDomain = "";
        }
    }
    if (!user || !pass) return nullptr;
    return std::make_shared<net::Credentials>(net::Credentials{*user, *pass, accountDomain});
}

// Applies credentials to the challenge in `state` and, when they fit,
// remembers them as the request's own and in the stores it uses.
bool HttpRequest::applyCredentials(bool proxy, const net::CredentialsRef& credentials) {
    const bool fromStore = std::exchange(auth_.keychain.fromStore, false);
    AuthenticationState& state = authState(proxy);
    ++state.retryCount;
    state.continued = false;
    if (!credentials || !state.handle || !message_.httpMessage) return false;
    if (!state.handle->applyCredentials(*message_.httpMessage, *credentials)) {
        removeFromSessionCredentials(proxy, credentials);
        return false;
    }
    // Kept in the credential store before the next pass, off this thread;
    // what the store itself answered is kept there already (saving it again
    // would make the request wait for the store a second time).
    if (run_.connection.useKeychainPersistence && !fromStore) {
        auth_.keychain.toSave = credentials;
        auth_.keychain.saveForProxy = proxy;
    }
    if (run_.connection.useSessionPersistence) {
        auto entry = std::make_shared<SessionCredentials>();
        entry->authentication = state.handle;
        entry->credentials = credentials;
        entry->authenticationScheme = state.handle->method();
        if (proxy) {
            entry->host = run_.connection.proxyHost.value_or("");
            entry->port = run_.connection.proxyPort;
        } else {
            entry->url = message_.url;
            entry->authenticationRealm = authenticationRealm();
        }
        HttpSession::shared().storeCredentials(proxy, std::move(entry));
    }
    state.credentials = credentials;
    return true;
}

// Applies the stored credentials of a session entry to the current challenge.
bool HttpRequest::applySessionEntry(const SessionCredentialsRef& entry, bool proxy) {
    if (!entry || !response_.lastHead) return false;
    auto& handle = authState(proxy).handle;
    if (!handle) handle = net::HttpAuthentication::createFromResponse(*response_.lastHead);
    if (!handle) return false;
    return applyCredentials(proxy, entry->credentials);
}

// ---- answering a challenge -------------------------------------------------------------

// A 401 (server) and a 407 (proxy) challenge are answered the same way, each
// on its own authentication state; they differ only in the stores and askers
// used. The steps: take the challenge; learn whether the last credentials
// were refused; retry the ones in use, or find or ask for new ones.
HttpRequest::ChallengeAnswer HttpRequest::answerChallenge(bool proxy) {
    foundation::RecursiveGuard lock(partsLock_);
    auto self = shared_from_this();
    if (HttpErrorRef error = takeChallenge(proxy)) {
        cancelLoad();
        return ChallengeAnswer::fail(std::move(error));
    }
    AuthenticationState& state = authState(proxy);
    foundation::ErrorRef problem;
    const bool challengedAgain = answeredTwice(proxy);
    if (challengedAgain || !state.handle->isValid(&problem)) {
        state.handle.reset();
        bool refused =
            challengedAgain || (problem && (problem->is(net::kNetworkDomain, net::kNetworkAuthenticationBadUserName) ||
                                            problem->is(net::kNetworkDomain, net::kNetworkAuthenticationBadPassword)));
        if (refused)
            if (auto answer = answerRefusedCredentials(proxy)) return *answer;
        cancelLoad();
        return ChallengeAnswer::fail(authenticationError());
    }
    cancelLoad();
    if (state.credentials) return retryCredentialsInUse(proxy);
    if (state.handle->requiresUserNameAndPassword())
        if (auto answer = answerWithNewCredentials(proxy)) return *answer;
    // No credentials and nobody to ask (or a challenge that needs none): the
    // request ends instead of waiting for ever.
    return ChallengeAnswer::fail(authenticationError());
}

// The challenge's handle, made from the reply; one that already answered
// learns from this new challenge whether its credentials were refused. The
// error when the reply holds no challenge the request can answer.
HttpErrorRef HttpRequest::takeChallenge(bool proxy) {
    AuthenticationState& state = authState(proxy);
    auto& handle = state.handle;
    if (handle && state.credentials && response_.lastHead) handle->updateFromResponse(*response_.lastHead);
    if (!handle) {
        if (response_.lastHead) handle = net::HttpAuthentication::createFromResponse(*response_.lastHead);
        if (!handle)
            return makeHttpError(kInternalErrorWhileApplyingCredentialsType,
                                 "Failed to get authentication object from response headers");
        foundation::MutexGuard l(propertyMutex_);
        challengeNames(proxy).scheme = handle->method();
    }
    std::optional<std::string> realm;
    if (!handle->requiresAccountDomain()) realm = handle->realm();
    foundation::MutexGuard l(propertyMutex_);
    challengeNames(proxy).realm = std::move(realm);
    return nullptr;
}

// The credentials last applied were refused: they leave the session store,
// and the request tries the store again, then asks once per rejection.
// nullopt when neither answers.
std::optional<HttpRequest::ChallengeAnswer> HttpRequest::answerRefusedCredentials(bool proxy) {
    AuthenticationState& state = authState(proxy);
    foundation::RecursiveGuard asking(delegateAuthenticationLock());
    removeFromSessionCredentials(proxy, state.credentials);
    state.credentials.reset();
    if (applyFromSessionStore(proxy)) {
        cancelLoad();
        return ChallengeAnswer::newPass();
    }
    transfer_.lastActivityTime = 0;
    // The request waits; the challenge is kept in the last response head, so
    // the socket need not wait.
    if (!askForCredentials(proxy)) return std::nullopt;
    cancelLoad();
    return ChallengeAnswer::awaitCredentials();
}

// The credentials that answered the last challenge, applied again (NTLM's
// handshake takes two rounds; a third means they were refused).
HttpRequest::ChallengeAnswer HttpRequest::retryCredentialsInUse(bool proxy) {
    AuthenticationState& state = authState(proxy);
    const bool ntlm = challengeIsNtlm(proxy);
    if (!(ntlm && state.retryCount > 1) && applyCredentials(proxy, state.credentials)) {
        state.continued = true;
        return ChallengeAnswer::newPass();
    }
    if (ntlm && state.retryCount == 2) return ChallengeAnswer::fail(authenticationError());
    return ChallengeAnswer::fail(failedToApplyCredentialsError(proxy));
}

bool HttpRequest::challengeIsNtlm(bool proxy) {
    foundation::MutexGuard l(propertyMutex_);
    return challengeNames(proxy).scheme == net::kHttpAuthenticationSchemeNTLM;
}

// The credentials in use went on once with the same handle (a Digest nonce
// gone stale) and are challenged again: the server refuses them, whatever it
// says, or it would keep the request going round for ever. NTLM's rounds are
// counted by retryCredentialsInUse().
bool HttpRequest::answeredTwice(bool proxy) {
    const AuthenticationState& state = authState(proxy);
    return state.credentials && state.continued && !challengeIsNtlm(proxy);
}

// Credentials from the session store, then from the URL, the request and the
// credential store, else asked for. nullopt when there are none and nobody to ask.
std::optional<HttpRequest::ChallengeAnswer> HttpRequest::answerWithNewCredentials(bool proxy) {
    foundation::RecursiveGuard asking(delegateAuthenticationLock());
    if (applyFromSessionStore(proxy)) return ChallengeAnswer::newPass();
    // The credential store may take up to the time-out to answer (a keyring
    // that hangs): it is asked off this thread, and the request waits in
    // Authenticating, where a cancel ends it at once.
    if (auto space = auth_.keychain.answered ? std::nullopt : keychainSpace(proxy)) {
        const auto wait = keychainWait(waitOfSeconds(timeOutSeconds()));
        callKeychainOffThread(false, [space = *space, wait] {
            return net::CredentialStorage::shared().defaultCredentialForProtectionSpace(space, wait);
        });
        return ChallengeAnswer::awaitKeychain();
    }
    if (auto credentials = proxy ? findProxyCredentials() : findCredentials()) {
        if (applyCredentials(proxy, credentials)) return ChallengeAnswer::newPass();
        return ChallengeAnswer::fail(failedToApplyCredentialsError(proxy));
    }
    if (!askForCredentials(proxy)) return std::nullopt;
    return ChallengeAnswer::awaitCredentials();
}

bool HttpRequest::applyFromSessionStore(bool proxy) {
    if (!useSessionPersistence()) return false;
    auto entry = proxy ? findSessionProxyAuthenticationCredentials() : findSessionAuthenticationCredentials();
    return entry && applySessionEntry(entry, proxy);
}

bool HttpRequest::askForCredentials(bool proxy) {
    return willAskDelegateForCredentials(proxy) || showAuthenticationDialog(proxy);
}

namespace {
foundation::Mutex gDialogMutex;
HttpRequest::AuthenticationDialogPresenter gDialogPresenter GUARDED_BY(gDialogMutex);
[[maybe_unused]] const bool gHttpRequestCredentialsRegistered =
    (foundation::registerResetter("http.dialogPresenter", foundation::ResetPhase::Service,
                                  [] { HttpRequest::setAuthenticationDialogPresenter(nullptr); }),
     true);

bool presentDialog(const HttpRequestRef& request) {
    HttpRequest::AuthenticationDialogPresenter presenter;
    {
        foundation::MutexGuard lock(gDialogMutex);
        presenter = gDialogPresenter;
    }
    if (!presenter) return false;
    // On the main thread; waiting only when already there (it then runs inline).
    foundation::performOnMainThread([presenter, request] { presenter(request); });
    return true;
}
}  // namespace

void HttpRequest::setAuthenticationDialogPresenter(AuthenticationDialogPresenter presenter) {
    foundation::MutexGuard lock(gDialogMutex);
    gDialogPresenter = std::move(presenter);
}

bool HttpRequest::showAuthenticationDialog(bool proxy) {
    const auto& c = run_.connection;
    if (transfer_.isSynchronous ||
        !(proxy ? c.shouldPresentProxyAuthenticationDialog : c.shouldPresentAuthenticationDialog))
        return false;
    return presentDialog(shared_from_this());
}

// Asks for the server's (or the proxy's) credentials on the main thread:
// the delegate, or the queue when the request has no delegate, if that one
// answers; else the block. A delegate that does not answer is not passed
// over for the queue. False when nobody is asked.
bool HttpRequest::willAskDelegateForCredentials(bool proxy) {
    if (transfer_.isSynchronous) return false;
    const Block& ownBlock = proxy ? listeners_.proxyAuthenticationNeededBlock : listeners_.authenticationNeededBlock;
    if (!answersCredentials(proxy, listeners_.delegate ? listeners_.delegate.get() : queue().get()) && !ownBlock)
        return false;
    auto self = shared_from_this();
    foundation::postToMain([self, proxy] {
        HttpRequestDelegate* asked;
        std::shared_ptr<HttpRequestDelegate> queue;
        Block block;
        {
            foundation::RecursiveGuard lock(self->partsLock_);
            asked = self->listeners_.delegate;
            if (!asked) {
                queue = self->queue();
                asked = queue.get();
            }
            block =
                proxy ? self->listeners_.proxyAuthenticationNeededBlock : self->listeners_.authenticationNeededBlock;
        }
        if (answersCredentials(proxy, asked)) {
            if (proxy)
                asked->proxyAuthenticationNeededForRequest(*self);
            else
                asked->authenticationNeededForRequest(*self);
        } else if (block) {
            block();
        }
    });
    return true;
}

bool HttpRequest::answersCredentials(bool proxy, const HttpRequestDelegate* receiver) {
    return receiver &&
           (proxy ? receiver->respondsToProxyAuthenticationNeeded() : receiver->respondsToAuthenticationNeeded());
}

int HttpRequest::authenticationNeeded() const {
    foundation::RecursiveGuard lock(partsLock_);
    return auth_.needed;
}
int HttpRequest::authenticationRetryCount() const {
    foundation::RecursiveGuard lock(partsLock_);
    return auth_.server.retryCount;
}
int HttpRequest::proxyAuthenticationRetryCount() const {
    foundation::RecursiveGuard lock(partsLock_);
    return auth_.proxy.retryCount;
}
net::CredentialsRef HttpRequest::requestCredentials() const {
    foundation::RecursiveGuard lock(partsLock_);
    return auth_.server.credentials;
}
net::CredentialsRef HttpRequest::proxyCredentials() const {
    foundation::RecursiveGuard lock(partsLock_);
    return auth_.proxy.credentials;
}

// ---- session stores ------------------------------------------------------------------

SessionCredentialsRef HttpRequest::findSessionAuthenticationCredentials() {
    std::optional<net::Url> u = url();
    if (!u) return nullptr;
    return HttpSession::shared().findServerCredentials(*u, authenticationRealm(), username(), password());
}

SessionCredentialsRef HttpRequest::findSessionProxyAuthenticationCredentials() {
    auto host = proxyHost();
    if (!host) return nullptr;
    return HttpSession::shared().findProxyCredentials(*host, proxyPort());
}

std::vector<SessionCredentialsRef> HttpRequest::sessionCredentialsStore() {
    return HttpSession::shared().credentials(false);
}

std::vector<SessionCredentialsRef> HttpRequest::sessionProxyCredentialsStore() {
    return HttpSession::shared().credentials(true);
}

void HttpRequest::storeAuthenticationCredentialsInSessionStore(SessionCredentialsRef entry) {
    HttpSession::shared().storeCredentials(false, std::move(entry));
}

void HttpRequest::storeProxyAuthenticationCredentialsInSessionStore(SessionCredentialsRef entry) {
    HttpSession::shared().storeCredentials(true, std::move(entry));
}

void HttpRequest::removeAuthenticationCredentialsFromSessionStore(const net::CredentialsRef& credentials) {
    removeFromSessionCredentials(false, credentials);
}

void HttpRequest::removeProxyAuthenticationCredentialsFromSessionStore(const net::CredentialsRef& credentials) {
    removeFromSessionCredentials(true, credentials);
}

void HttpRequest::removeFromSessionCredentials(bool proxy, const net::CredentialsRef& credentials) {
    HttpSession::shared().removeCredentials(proxy, credentials);
}

foundation::ErrorRef HttpRequest::saveCredentials(const net::UrlCredential& credential, const std::string& host,
                                                  int port, const std::string& protocol,
                                                  const std::optional<std::string>& realm,
                                                  net::CredentialStorage::Wait wait) {
    return net::CredentialStorage::shared().setDefaultCredential(credential, serverSpace(host, port, protocol, realm),
                                                                 keychainWait(wait));
}

foundation::ErrorRef HttpRequest::saveCredentials(const net::UrlCredential& credential, const std::string& proxyHost,
                                                  int port, const std::optional<std::string>& realm,
                                                  net::CredentialStorage::Wait wait) {
    return net::CredentialStorage::shared().setDefaultCredential(credential, proxySpace(proxyHost, port, realm),
                                                                 keychainWait(wait));
}

std::optional<net::UrlCredential> HttpRequest::savedCredentialsForHost(const std::string& host, int port,
                                                                       const std::string& protocol,
                                                                       const std::optional<std::string>& realm,
                                                                       net::CredentialStorage::Wait wait) {
    return net::CredentialStorage::shared().defaultCredentialForProtectionSpace(
        serverSpace(host, port, protocol, realm), keychainWait(wait));
}

std::optional<net::UrlCredential> HttpRequest::savedCredentialsForProxy(const std::string& proxyHost, int port,
                                                                        const std::string&,
                                                                        const std::optional<std::string>& realm,
                                                                        net::CredentialStorage::Wait wait) {
    return net::CredentialStorage::shared().defaultCredentialForProtectionSpace(proxySpace(proxyHost, port, realm),
                                                                                keychainWait(wait));
}

foundation::ErrorRef HttpRequest::removeCredentialsForHost(const std::string& host, int port,
                                                           const std::string& protocol,
                                                           const std::optional<std::string>& realm,
                                                           net::CredentialStorage::Wait wait) {
    return removeDefaultCredential(serverSpace(host, port, protocol, realm), keychainWait(wait));
}

foundation::ErrorRef HttpRequest::removeCredentialsForProxy(const std::string& proxyHost, int port,
                                                            const std::optional<std::string>& realm,
                                                            net::CredentialStorage::Wait wait) {
    return removeDefaultCredential(proxySpace(proxyHost, port, realm), keychainWait(wait));
}

std::vector<net::HttpCookie> HttpRequest::sessionCookies() { return HttpSession::shared().cookies(); }

void HttpRequest::setSessionCookies(std::vector<net::HttpCookie> cookies) {
    HttpSession::shared().setCookies(std::move(cookies));
}

void HttpRequest::addSessionCookie(const net::HttpCookie& cookie) { HttpSession::shared().addCookie(cookie); }

void HttpRequest::clearSession() { HttpSession::shared().clear(); }

}  // namespace http
