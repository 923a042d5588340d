#pragma once
// The one object through which the app records analytics: page views,
// events, custom variables, e-commerce transactions and items, campaign
// referrers; and the dispatch of the stored hits to the collector.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "lib/analytics/TrkDataDispatcher.h"
#include "lib/analytics/TrkError.h"
#include "lib/analytics/TrkHitBuilder.h"
#include "lib/analytics/TrkModels.h"
#include "lib/analytics/TrkPersistentHitStore.h"
#include "lib/analytics/TrkUtils.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/RunLoop.h"

inline constexpr unsigned kTrkMaxEventsPerSession = 500;

class TrkTracker;

class TrkTrackerDelegate {
public:
    // The tracker is not its owner: a delegate that goes is forgotten by it.
    virtual ~TrkTrackerDelegate();
    // The collector confirmed this hit.
    virtual void hitDispatched(const std::string& hitString) { (void)hitString; }
    // A dispatch ended: hits confirmed, and hits stored at its start that were not.
    virtual void trackerDispatchDidComplete(TrkTracker& tracker, unsigned eventsDispatched,
                                            unsigned eventsFailedDispatch) {
        (void)tracker, (void)eventsDispatched, (void)eventsFailedDispatch;
    }
};

// What exists only while the tracker is started.
class TrkTrackerPrivate {
public:
    // accountID: the ids the hit builder starts with (see startTrackerWithAccountID).
    TrkTrackerPrivate(TrkDataDispatcherDelegate* dispatcherDelegate, TrkTrackerDelegate* trackerDelegate,
                      const std::string& accountID, const std::string& product, const std::string& version,
                      bool anonymizeIp, unsigned sampleRate, bool dryRun, bool debug);
    ~TrkTrackerPrivate();

    int dispatchPeriod = -1;
    foundation::TimerRef dispatchTaskTimer;
    TrkTrackerDelegate* delegate = nullptr;
    unsigned eventsAccepted = 0;
    unsigned hitsDispatched = 0;
    unsigned hitsBeingDispatched = 0;
    std::shared_ptr<TrkHitBuilder> hitBuilder;
    std::unique_ptr<TrkPersistentHitStore> hitStore;
    std::shared_ptr<TrkDataDispatcher> dataDispatcher;
    std::shared_ptr<TrkCustomVariableBuffer> customVars;
    bool powerSaveMode = false;
    bool useServerTime = false;
    std::map<std::string, TrkTransaction> transactionQueue;
    std::map<std::string, std::map<std::string, TrkItem>> itemQueue;
    std::shared_ptr<TrkAdHitIdGenerator> hitIdGenerator;
    TrkText lastPagePath;
    // Hits the collector confirmed that the store could not delete yet: they
    // are deleted again before each dispatch and never sent again.
    std::set<uint64_t> confirmedKept;
};

class TrkTracker : public TrkDataDispatcherDelegate {
public:
    static TrkTracker& sharedTracker();
    TrkTracker(const TrkTracker&) = delete;
    TrkTracker& operator=(const TrkTracker&) = delete;

    // accountID may hold several ids separated by ","; every event becomes one
    // hit per id. A positive period starts the repeating dispatch timer on the
    // main run loop.
    void startTrackerWithAccountID(const std::string& accountID, int dispatchPeriod, TrkTrackerDelegate* delegate);
    // Once it returns no delegate call is under way (one on another thread
    // is waited out), unless it was called from inside a delegate call.
    void stopTracker();

    bool trackPageview(const TrkText& pageURL, foundation::ErrorRef* error = nullptr);
    bool trackEvent(const TrkText& category, const TrkText& action, const TrkText& label, int value,
                    foundation::ErrorRef* error = nullptr);
    bool setCustomVariableAtIndex(unsigned index, const TrkText& name, const TrkText& value, int scope,
                                  foundation::ErrorRef* error = nullptr);
    bool setCustomVariableAtIndex(unsigned index, const TrkText& name, const TrkText& value,
                                  foundation::ErrorRef* error = nullptr);
    TrkText getVisitorCustomVarAtIndex(unsigned index);
    bool addTransaction(const TrkText& orderID, double totalPrice, const TrkText& storeName, double totalTax,
                        double shippingCost, foundation::ErrorRef* error = nullptr);
    bool addItem(const TrkText& orderID, const TrkText& itemSKU, double itemPrice, int itemCount,
                 const TrkText& itemName, const TrkText& itemCategory, foundation::ErrorRef* error = nullptr);
    bool trackTransactions(foundation::ErrorRef* error = nullptr);
    bool clearTransactions(foundation::ErrorRef* error = nullptr);
    bool setReferrer(const TrkText& referrer, foundation::ErrorRef* error = nullptr);

    // Sends the stored hits now; false when not started, busy or nothing is stored.
    bool dispatch();
    bool dispatchSynchronous(double timeoutSeconds);
    bool dispatch(bool synchronous, double timeoutSeconds);

    int dispatchPeriod() const;
    void setDispatchPeriod(int period);
    // The settings may be read and changed from any thread.
    bool debug() const { return debug_; }
    void setDebug(bool v);
    bool dryRun() const { return dryRun_; }
    void setDryRun(bool v);
    bool anonymizeIp() const { return anonymizeIp_; }
    void setAnonymizeIp(bool v);
    unsigned sampleRate() const { return sampleRate_; }
    void setSampleRate(unsigned rate);
    void setUseServerTime(bool v);
    std::string product() const;
    void setProduct(std::string v);
    std::string version() const;
    void setVersion(std::string v);

    TrkText destinationHost();
    void setDestinationHost(const TrkText& host);
    int destinationPort();
    void setDestinationPort(int port);
    TrkText destinationPathPrefix();
    void setDestinationPathPrefix(const TrkText& prefix);

    void setHitIdGenerator(std::shared_ptr<TrkAdHitIdGenerator> generator);
    std::shared_ptr<TrkDataDispatcher> getDispatcher();
    TrkPersistentHitStore* persistentHitStore();
    TrkText accountIDForAdNet();
    TrkText sessionIDForAds();
    TrkText visitorIDForAds();

    // Read-outs of the running state (nothing when not started).
    TrkText lastPagePath();
    bool powerSaveMode();
    bool isDispatchTimerRunning();

    // Dispatcher callbacks.
    void dataDispatcherDispatched(TrkDataDispatcher& dispatcher, const TrkHit& hit) override;
    void dataDispatcherDidComplete(TrkDataDispatcher& dispatcher) override;

    // The class lock: a recursive lock every recording call holds.
    static TrkClassLock& classLock();
    // A delegate going away: the running tracker no longer calls it.
    static void forgetDelegate(const TrkTrackerDelegate* delegate);

private:
    TrkTracker();
    // The event, validated and (unless it belongs to a transaction) stored.
    foundation::Result<TrkEvent> createEventWithPagePath(const TrkText& pagePath, const TrkText& category,
                                                         const TrkText& action, const TrkText& label, int value);
    bool validateEvent(const TrkEvent& event, foundation::ErrorRef* error = nullptr);
    void startTimer();
    void stopTimer();
    void resetPowerSaveMode();
    bool isOwnDispatcher(const TrkDataDispatcher& dispatcher) const;
    template <class Fn>
    void callDelegate(TrkTrackerDelegate* delegate, Fn&& fn);

    std::unique_ptr<TrkTrackerPrivate> private_;
    std::atomic<bool> debug_{false};
    std::atomic<bool> dryRun_{false};
    std::atomic<bool> anonymizeIp_{false};
    std::atomic<unsigned> sampleRate_{100};
    std::string product_;  // under the class lock, as the private object
    std::string version_;
    // Held after the class lock, which guards the private object the
    // destination is handed to.
    std::mutex destinationMutex_;
    TrkText destinationHost_;
    int destinationPort_ = 0;
    TrkText destinationPathPrefix_;
};
