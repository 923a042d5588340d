#include "lib/analytics/TrkTracker.h"

#include <algorithm>
#include <condition_variable>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/Resetters.h"
#include "platform/foundation/ScopedValue.h"
#include "platform/foundation/Text.h"

namespace {

constexpr size_t kMaxCustomVariableLength = 64;

// The shared tracker once made (a delegate that goes asks for it, and must
// not make it).
std::atomic<TrkTracker*> gSharedTracker{nullptr};

bool notStarted(foundation::ErrorRef* error) { return setTrkError(error, kTrkTrackerErrorDomain, kTrkNotStartedError); }
bool invalidInput(foundation::ErrorRef* error) {
    return setTrkError(error, kTrkTrackerErrorDomain, kTrkInvalidInputError);
}

// The calls to the app's delegate under way. They run without the class
// lock, so a stop or a delegate's end on another thread waits them out
// here: once a stop returns no delegate is being called, and a delegate
// that goes is not read after.
struct DelegateCalls {
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::pair<std::thread::id, const TrkTrackerDelegate*>> underWay;

    static DelegateCalls& shared() {
        static DelegateCalls* calls = new DelegateCalls();  // lives for the process
        return *calls;
    }
    // Waits until no other thread calls `delegate` (any delegate: nullptr).
    // A thread inside a delegate call of its own does not wait: the other
    // call may be waiting for it in turn. True when it had to wait.
    bool waitOut(const TrkTrackerDelegate* delegate) {
        const auto self = std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(mutex);
        auto busy = [&] {
            bool inOwnCall = false, others = false;
            for (const auto& [thread, called] : underWay) {
                if (thread == self)
                    inOwnCall = true;
                else if (!delegate || called == delegate)
                    others = true;
            }
            return others && !inOwnCall;
        };
        if (!busy()) return false;
        foundation::log("analytics: waiting for a delegate call under way on another thread");
        ended.wait(lock, [&] { return !busy(); });
        return true;
    }
};

}  // namespace

// Calls the delegate, read under the class lock that this thread holds,
// without the lock, counted as under way for its whole length.
template <class Fn>
void TrkTracker::callDelegate(TrkTrackerDelegate* delegate, Fn&& fn) {
    DelegateCalls& calls = DelegateCalls::shared();
    const auto entry = std::make_pair(std::this_thread::get_id(), static_cast<const TrkTrackerDelegate*>(delegate));
    {
        std::lock_guard<std::mutex> lock(calls.mutex);
        calls.underWay.push_back(entry);
    }
    classLock().callUnlocked([&] {
        // Ended before the class lock is taken back: a stop that waits for
        // it holds no lock.
        const foundation::OnScopeExit ended([&] {
            std::lock_guard<std::mutex> lock(calls.mutex);
            calls.underWay.erase(std::find(calls.underWay.begin(), calls.underWay.end(), entry));
            calls.ended.notify_all();
        });
        fn(*delegate);
    });
}

// ---- private state

TrkTrackerPrivate::TrkTrackerPrivate(TrkDataDispatcherDelegate* dispatcherDelegate, TrkTrackerDelegate* trackerDelegate,
                                     const std::string& accountID, const std::string& product,
                                     const std::string& version, bool anonymizeIp, unsigned sampleRate, bool dryRun,
                                     bool debug)
    : delegate(trackerDelegate) {
    hitBuilder = std::make_shared<TrkHitBuilder>();
    // Opening the store turns the events of an older file into hits, one per
    // account id: the ids must be known by then, or the events would make none.
    hitBuilder->setAccountIDs(foundation::split(accountID, ","));
    hitStore = std::make_unique<TrkPersistentHitStore>(hitBuilder);
    hitStore->setAnonymizeIp(anonymizeIp);
    hitStore->setSampleRate(sampleRate);
    hitStore->setDebug(debug);
    dataDispatcher = TrkDataDispatcher::create(dispatcherDelegate, product, version, &foundation::RunLoop::main(),
                                               &TrkTracker::classLock());
    dataDispatcher->setDryRun(dryRun);
    dataDispatcher->setDebug(debug);
    hitIdGenerator = std::make_shared<TrkAdHitIdGenerator>();
}

TrkTrackerPrivate::~TrkTrackerPrivate() {
    if (dispatchTaskTimer) dispatchTaskTimer->invalidate();
    // No callback of a running dispatch or a pending back-off reaches a
    // tracker that was stopped.
    dataDispatcher->shutdown();
    dataDispatcher.reset();
    hitStore.reset();
    TrkAdNetInfo::sharedTrkAdNetInfo().setAdHitId(0);
}

// ---- singleton

TrkClassLock& TrkTracker::classLock() {
    static TrkClassLock* lock = new TrkClassLock();
    return *lock;
}

TrkTrackerDelegate::~TrkTrackerDelegate() { TrkTracker::forgetDelegate(this); }

void TrkTracker::forgetDelegate(const TrkTrackerDelegate* delegate) {
    std::lock_guard<TrkClassLock> lock(classLock());
    TrkTracker* tracker = gSharedTracker.load();
    if (tracker && tracker->private_ && tracker->private_->delegate == delegate) tracker->private_->delegate = nullptr;
    // A call to it on another thread ends before it goes.
    classLock().callUnlocked([&] { DelegateCalls::shared().waitOut(delegate); });
}

TrkTracker& TrkTracker::sharedTracker() {
    std::lock_guard<TrkClassLock> lock(classLock());
    static TrkTracker* tracker = new TrkTracker();  // lives for the process
    gSharedTracker.store(tracker);
    static const bool registered =
        (foundation::registerResetter("analytics.tracker", foundation::ResetPhase::SharedObject,
                                      [] { tracker->stopTracker(); }),
         true);
    (void)registered;
    return *tracker;
}

TrkTracker::TrkTracker() {
    TrkCollectorAddress collector = trkCollectorAddress();
    setSampleRate(100);
    setProduct("AnalyticsKit");
    setVersion("1.5.1");
    setDestinationHost(collector.host);
    setDestinationPort(collector.port);
    setDestinationPathPrefix(collector.pathPrefix);
}

// ---- lifecycle

void TrkTracker::startTrackerWithAccountID(const std::string& accountID, int dispatchPeriod,
                                           TrkTrackerDelegate* delegate) {
    std::lock_guard<TrkClassLock> lock(classLock());
    if (!private_) {
        private_ = std::make_unique<TrkTrackerPrivate>(this, delegate, accountID, product_, version_, anonymizeIp_,
                                                       sampleRate_, dryRun_, debug_);
        std::lock_guard<std::mutex> destinationLock(destinationMutex_);
        TrkDataDispatcher& dispatcher = *private_->dataDispatcher;
        if (destinationHost_) {
            dispatcher.setDestinationHost(*destinationHost_);
            destinationHost_.reset();
        }
        if (destinationPort_ != 0) {
            dispatcher.setDestinationPort(destinationPort_);
            destinationPort_ = 0;
        }
        if (destinationPathPrefix_) {
            dispatcher.setDestinationPathPrefix(*destinationPathPrefix_);
            destinationPathPrefix_.reset();
        }
    }
    private_->hitStore->startNewSession();
    private_->hitBuilder->setAccountIDs(foundation::split(accountID, ","));
    private_->delegate = delegate;
    private_->dispatchPeriod = dispatchPeriod;
    if (dispatchPeriod > 0) startTimer();
}

void TrkTracker::stopTracker() {
    std::lock_guard<TrkClassLock> lock(classLock());
    if (!private_) return;
    stopTimer();
    private_.reset();
    // Nothing calls the delegate once the stop returns: a call under way on
    // another thread ends first (it may need the lock meanwhile).
    classLock().callUnlocked([] { DelegateCalls::shared().waitOut(nullptr); });
}

// ---- timer

void TrkTracker::startTimer() {
    stopTimer();
    if (!private_ || private_->dispatchPeriod <= 0) return;
    // Always on the main run loop, whichever thread asks: a worker thread's
    // loop may never run.
    private_->dispatchTaskTimer = foundation::RunLoop::main().addTimer(
        private_->dispatchPeriod, true, [this](foundation::Timer&) { dispatch(); }, foundation::kDefaultMode);
}

void TrkTracker::stopTimer() {
    if (!private_) return;
    if (private_->dispatchTaskTimer) private_->dispatchTaskTimer->invalidate();
    private_->dispatchTaskTimer.reset();
}

void TrkTracker::resetPowerSaveMode() {
    if (private_ && private_->powerSaveMode && private_->dispatchPeriod > 0) {
        startTimer();
        private_->powerSaveMode = false;
    }
}

// ---- recording

bool TrkTracker::validateEvent(const TrkEvent& event, foundation::ErrorRef* error) {
    if (!event.category()) return invalidInput(error);
    if (*event.category() == kTrkPageviewCategory) {
        if (!event.pagePath()) return invalidInput(error);
    } else if (!event.action()) {
        return invalidInput(error);
    }
    unsigned before = private_->eventsAccepted++;
    if (before < kTrkMaxEventsPerSession) return true;
    return setTrkError(error, kTrkTrackerErrorDomain, kTrkEventsPerSessionLimitError);
}

foundation::Result<TrkEvent> TrkTracker::createEventWithPagePath(const TrkText& pagePath, const TrkText& category,
                                                                 const TrkText& action, const TrkText& label,
                                                                 int value) {
    TrkEvent event(pagePath, category, action, label, value);
    foundation::ErrorRef error;
    bool ok = validateEvent(event, &error);
    if (ok) {
        event.setUseServerTime(private_->useServerTime);
        if (category != kTrkTransactionCategory && category != kTrkItemCategory) {
            event.setCustomVariableBuffer(std::move(private_->customVars));
            private_->customVars.reset();
            event.setAdHitId(private_->hitIdGenerator ? private_->hitIdGenerator->adHitId() : 0);
            ok = private_->hitStore->persistEvent(event, &error);
        }
    }
    resetPowerSaveMode();
    if (!ok) return error;
    return event;
}

bool TrkTracker::trackPageview(const TrkText& pageURL, foundation::ErrorRef* error) {
    std::lock_guard<TrkClassLock> lock(classLock());
    if (!private_) return notStarted(error);
    if (!pageURL) return invalidInput(error);
    std::string path = *pageURL;
    if (path.empty() || path[0] != '/') path = "/" + path;
    private_->lastPagePath = path;
    if (TrkOptOut::isOptOutAppPresent()) return true;
    return createEventWithPagePath(path, kTrkPageviewCategory, std::nullopt, std::nullopt, 0).reportTo(error);
}

bool TrkTracker::trackEvent(const TrkText& category, const TrkText& action, const TrkText& label, int value,
                            foundation::ErrorRef* error) {
    std::lock_guard<TrkClassLock> lock(classLock());
    if (!private_) return notStarted(error);
    if (TrkOptOut::isOptOutAppPresent()) return true;
    return createEventWithPagePath(private_->lastPagePath, category, action, label, value).reportTo(error);
}

bool TrkTracker::setCustomVariableAtIndex(unsigned index, const TrkText& name, const TrkText& value, int scope,
                                          foundation::ErrorRef* error) {
    std::lock_guard<TrkClassLock> lock(classLock());
    if (!private_) return notStarted(error);
    if (index < 1 || index > kTrkMaxCustomVariables || !name ||
        foundation::utf16Length(*name) > kMaxCustomVariableLength || !value ||
        foundation::utf16Length(*value) > kMaxCustomVariableLength || scope < 1 || scope > 3) {
        return invalidInput(error);
    }
    if (!private_->customVars) private_->customVars = std::make_shared<TrkCustomVariableBuffer>();
    return private_->customVars->addCustomVariable(TrkCustomVariable(index, *name, *value, scope));
}

bool TrkTracker::setCustomVariableAtIndex(unsigned index, const TrkText& name, const TrkText& value,
                                          foundation::ErrorRef* error) {
    return setCustomVariableAtIndex(index, name, value, 3, error);
}

TrkText TrkTracker::getVisitorCustomVarAtIndex(unsigned index) {
    std::lock_guard<TrkClassLock> lock(classLock());
    if (!private_) {
        foundation::log("Error: getVisitorCustomVarAtIndex called when tracker is not started");
        return std::nullopt;
    }
    if (index < 1 || index > kTrkMaxCustomVariables) {
        foundation::log("Error: index must be between 1 and kTrkMaxCustomVariables");
        return std::nullopt;
    }
    return private_->hitStore->visitorCustomVarAtIndex(index);
}

bool TrkTracker::addTransaction(const TrkText& orderID, double totalPrice, const TrkText& storeName, double totalTax,
                                double shippingCost, foundation::ErrorRef* error) {
    std::lock_guard<TrkClassLock> lock(classLock());
    if (!private_) return notStarted(error);
    if (!orderID || orderID->empty()) return invalidInput(error);
    private_->transactionQueue.insert_or_assign(
        *orderID, TrkTransaction(*orderID, storeName, totalPrice, totalTax, shippingCost));
    return true;
}

bool TrkTracker::addItem(const TrkText& orderID, const TrkText& itemSKU, double itemPrice, int itemCount,
                         const TrkText& itemName, const TrkText& itemCategory, foundation::ErrorRef* error) {
    std::lock_guard<TrkClassLock> lock(classLock());
    if (!private_) return notStarted(error);
    if (!orderID || orderID->empty() || !itemSKU || itemSKU->empty()) return invalidInput(error);
    if (!private_->transactionQueue.count(*orderID)) {
        private_->transactionQueue.insert_or_assign(*orderID, TrkTransaction(*orderID, std::nullopt, 0, 0, 0));
    }
    private_->itemQueue[*orderID].insert_or_assign(
        *itemSKU, TrkItem(*orderID, *itemSKU, itemName, itemCategory, itemPrice, itemCount));
    return true;
}

bool TrkTracker::trackTransactions(foundation::ErrorRef* error) {
    std::lock_guard<TrkClassLock> lock(classLock());
    if (!private_) return notStarted(error);
    bool ok = true;
    if (!TrkOptOut::isOptOutAppPresent()) {
        for (const auto& [orderID, transaction] : private_->transactionQueue) {
            foundation::Result<TrkEvent> event =
                createEventWithPagePath(std::nullopt, kTrkTransactionCategory, std::string(), std::string(), -1);
            if (!event.reportTo(error)) {
                ok = false;
                break;
            }
            event->setTransaction(transaction);
            if (!private_->hitStore->persistEvent(*event, error)) {
                ok = false;
                break;
            }
            auto items = private_->itemQueue.find(orderID);
            if (items == private_->itemQueue.end()) continue;
            for (const auto& [sku, item] : items->second) {
                foundation::Result<TrkEvent> itemEvent =
                    createEventWithPagePath(std::nullopt, kTrkItemCategory, std::string(), std::string(), -1);
                if (!itemEvent.reportTo(error)) {
                    ok = false;
                    break;
                }
                itemEvent->setItem(item);
                if (!private_->hitStore->persistEvent(*itemEvent, error)) {
                    ok = false;
                    break;
                }
            }
            if (!ok) break;
        }
    }
    private_->transactionQueue.clear();
    private_->itemQueue.clear();
    return ok;
}

bool TrkTracker::clearTransactions(foundation::ErrorRef* error) {
    std::lock_guard<TrkClassLock> lock(classLock());
    if (!private_) return notStarted(error);
    private_->transactionQueue.clear();
    private_->itemQueue.clear();
    return true;
}

bool TrkTracker::setReferrer(const TrkText& referrer, foundation::ErrorRef* error) {
    std::lock_guard<TrkClassLock> lock(classLock());
    if (!private_ || !private_->hitStore) return notStarted(error);
    return private_->hitStore->setReferrer(referrer, error);
}

// ---- dispatch

bool TrkTracker::dispatch() {
    if (debug_) foundation::log("dispatch called");
    std::lock_guard<TrkClassLock> lock(classLock());
    return dispatch(false, 0);
}

bool TrkTracker::dispatchSynchronous(double timeoutSeconds) {
    if (debug_) foundation::log("synchronous dispatch called");
    std::lock_guard<TrkClassLock> lock(classLock());
    return dispatch(true, timeoutSeconds);
}

bool TrkTracker::dispatch(bool synchronous, double timeoutSeconds) {
    std::lock_guard<TrkClassLock> lock(classLock());
    if (!private_) {
        if (debug_) foundation::log("...while tracker is not active");
        return false;
    }
    if (private_->hitsBeingDispatched != 0 || private_->dataDispatcher->isDispatching()) {
        if (debug_) foundation::log("...dispatcher was busy");
        return false;
    }
    // Confirmed hits the store kept are deleted first, and those it keeps
    // still are neither counted nor sent.
    std::set<uint64_t>& kept = private_->confirmedKept;
    for (auto it = kept.begin(); it != kept.end();) {
        it = private_->hitStore->deleteHit(*it) ? kept.erase(it) : std::next(it);
    }
    const unsigned stored = private_->hitStore->storedHits();
    private_->hitsBeingDispatched = stored > kept.size() ? stored - static_cast<unsigned>(kept.size()) : 0;
    if (private_->hitsBeingDispatched == 0) {
        if (debug_) foundation::log("...nothing to dispatch");
        stopTimer();
        private_->powerSaveMode = true;
        return false;
    }
    private_->hitsDispatched = 0;
    std::vector<TrkHit> hits = private_->hitStore->peekHits(-1);
    if (!kept.empty()) {
        hits.erase(std::remove_if(hits.begin(), hits.end(), [&](const TrkHit& h) { return kept.count(h.hitId()); }),
                   hits.end());
    }
    if (debug_) foundation::log("dispatching ", hits.size(), " hits");
    if (synchronous) {
        auto dispatcher = private_->dataDispatcher;
        bool result = dispatcher->dispatchHitsSynchronously(hits, timeoutSeconds);
        // The delegate, called without the lock, may have let another thread
        // stop the tracker and start it again, or started a dispatch on the
        // run loop that is still counted as running.
        if (private_ && private_->dataDispatcher == dispatcher && !dispatcher->isDispatching())
            private_->hitsBeingDispatched = 0;
        return result;
    }
    auto dispatcher = private_->dataDispatcher;
    dispatcher->dispatchHits(hits);
    return true;
}

bool TrkTracker::isOwnDispatcher(const TrkDataDispatcher& dispatcher) const {
    return private_ && private_->dataDispatcher.get() == &dispatcher;
}

void TrkTracker::dataDispatcherDispatched(TrkDataDispatcher& dispatcher, const TrkHit& hit) {
    std::lock_guard<TrkClassLock> lock(classLock());
    if (!isOwnDispatcher(dispatcher)) return;
    if (!private_->hitStore->deleteHit(hit.hitId())) private_->confirmedKept.insert(hit.hitId());
    ++private_->hitsDispatched;
    // The dispatcher, and a dispatch called by the app, hold the class lock
    // here: the app's delegate is called without it.
    if (TrkTrackerDelegate* delegate = private_->delegate)
        callDelegate(delegate, [&](TrkTrackerDelegate& d) { d.hitDispatched(hit.hitString()); });
}

void TrkTracker::dataDispatcherDidComplete(TrkDataDispatcher& dispatcher) {
    std::lock_guard<TrkClassLock> lock(classLock());
    if (!isOwnDispatcher(dispatcher)) return;
    const unsigned being = private_->hitsBeingDispatched;
    const unsigned dispatched = private_->hitsDispatched;
    const unsigned failed = being > dispatched ? being - dispatched : 0;
    private_->hitsBeingDispatched = 0;
    if (TrkTrackerDelegate* delegate = private_->delegate)
        callDelegate(delegate, [&](TrkTrackerDelegate& d) { d.trackerDispatchDidComplete(*this, dispatched, failed); });
}

// ---- settings

int TrkTracker::dispatchPeriod() const {
    std::lock_guard<TrkClassLock> lock(classLock());
    return private_ ? private_->dispatchPeriod : 0;
}

void TrkTracker::setDispatchPeriod(int period) {
    std::lock_guard<TrkClassLock> lock(classLock());
    if (!private_) return;
    if (private_->dispatchPeriod > 0) stopTimer();
    private_->dispatchPeriod = period;
    if (period > 0) startTimer();
}

std::string TrkTracker::product() const {
    std::lock_guard<TrkClassLock> lock(classLock());
    return product_;
}

void TrkTracker::setProduct(std::string v) {
    std::lock_guard<TrkClassLock> lock(classLock());
    product_ = std::move(v);
}

std::string TrkTracker::version() const {
    std::lock_guard<TrkClassLock> lock(classLock());
    return version_;
}

void TrkTracker::setVersion(std::string v) {
    std::lock_guard<TrkClassLock> lock(classLock());
    version_ = std::move(v);
}

void TrkTracker::setDebug(bool v) {
    debug_ = v;
    std::lock_guard<TrkClassLock> lock(classLock());
    if (private_) {
        private_->hitStore->setDebug(v);
        private_->dataDispatcher->setDebug(v);
    }
}

void TrkTracker::setDryRun(bool v) {
    dryRun_ = v;
    std::lock_guard<TrkClassLock> lock(classLock());
    if (private_) private_->dataDispatcher->setDryRun(v);
}

void TrkTracker::setAnonymizeIp(bool v) {
    anonymizeIp_ = v;
    std::lock_guard<TrkClassLock> lock(classLock());
    if (private_) private_->hitStore->setAnonymizeIp(v);
}

void TrkTracker::setSampleRate(unsigned rate) {
    if (rate > 100) {
        foundation::log(
            foundation::format("Invalid sample rate: %d (should be between 0 and 100)", static_cast<int>(rate)));
        return;
    }
    sampleRate_ = rate;
    std::lock_guard<TrkClassLock> lock(classLock());
    if (private_) private_->hitStore->setSampleRate(rate);
}

void TrkTracker::setUseServerTime(bool v) {
    std::lock_guard<TrkClassLock> lock(classLock());
    if (private_) private_->useServerTime = v;
}

TrkText TrkTracker::destinationHost() {
    std::lock_guard<TrkClassLock> classLockGuard(classLock());
    std::lock_guard<std::mutex> lock(destinationMutex_);
    if (private_) return private_->dataDispatcher->destinationHost();
    return destinationHost_;
}

void TrkTracker::setDestinationHost(const TrkText& host) {
    std::lock_guard<TrkClassLock> classLockGuard(classLock());
    std::lock_guard<std::mutex> lock(destinationMutex_);
    if (private_) {
        private_->dataDispatcher->setDestinationHost(host.value_or(""));
    } else {
        destinationHost_ = host;
    }
}

int TrkTracker::destinationPort() {
    std::lock_guard<TrkClassLock> classLockGuard(classLock());
    std::lock_guard<std::mutex> lock(destinationMutex_);
    if (private_) return private_->dataDispatcher->destinationPort();
    return destinationPort_;
}

void TrkTracker::setDestinationPort(int port) {
    std::lock_guard<TrkClassLock> classLockGuard(classLock());
    std::lock_guard<std::mutex> lock(destinationMutex_);
    if (private_) {
        private_->dataDispatcher->setDestinationPort(port);
    } else {
        destinationPort_ = port;
    }
}

TrkText TrkTracker::destinationPathPrefix() {
    std::lock_guard<TrkClassLock> classLockGuard(classLock());
    std::lock_guard<std::mutex> lock(destinationMutex_);
    if (private_) return private_->dataDispatcher->destinationPathPrefix();
    return destinationPathPrefix_;
}

void TrkTracker::setDestinationPathPrefix(const TrkText& prefix) {
    std::lock_guard<TrkClassLock> classLockGuard(classLock());
    std::lock_guard<std::mutex> lock(destinationMutex_);
    if (private_) {
        private_->dataDispatcher->setDestinationPathPrefix(prefix.value_or(""));
    } else {
        destinationPathPrefix_ = prefix;
    }
}

void TrkTracker::setHitIdGenerator(std::shared_ptr<TrkAdHitIdGenerator> generator) {
    std::lock_guard<TrkClassLock> lock(classLock());
    if (private_) private_->hitIdGenerator = std::move(generator);
}

std::shared_ptr<TrkDataDispatcher> TrkTracker::getDispatcher() {
    std::lock_guard<TrkClassLock> lock(classLock());
    return private_ ? private_->dataDispatcher : nullptr;
}

TrkPersistentHitStore* TrkTracker::persistentHitStore() {
    std::lock_guard<TrkClassLock> lock(classLock());
    return private_ ? private_->hitStore.get() : nullptr;
}

TrkText TrkTracker::accountIDForAdNet() {
    std::lock_guard<TrkClassLock> lock(classLock());
    if (!private_ || private_->hitBuilder->accountIDs().empty()) return std::nullopt;
    return private_->hitBuilder->accountIDs().front();
}

TrkText TrkTracker::sessionIDForAds() {
    std::lock_guard<TrkClassLock> lock(classLock());
    return private_ ? private_->hitStore->sessionIDForAds() : std::nullopt;
}

TrkText TrkTracker::visitorIDForAds() {
    std::lock_guard<TrkClassLock> lock(classLock());
    return private_ ? private_->hitStore->visitorIDForAds() : std::nullopt;
}

TrkText TrkTracker::lastPagePath() {
    std::lock_guard<TrkClassLock> lock(classLock());
    return private_ ? private_->lastPagePath : std::nullopt;
}

bool TrkTracker::powerSaveMode() {
    std::lock_guard<TrkClassLock> lock(classLock());
    return private_ && private_->powerSaveMode;
}

bool TrkTracker::isDispatchTimerRunning() {
    std::lock_guard<TrkClassLock> lock(classLock());
    return private_ && private_->dispatchTaskTimer && private_->dispatchTaskTimer->isValid();
}
