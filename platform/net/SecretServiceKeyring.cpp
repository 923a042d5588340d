#include "platform/net/SecretServiceKeyring.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/foundation/Background.h"
#include "platform/foundation/ParseText.h"

namespace net {
namespace {

const SecretSchema& credentialSchema() {
    static const SecretSchema schema = {"org.quenta.Credential",
                                        SECRET_SCHEMA_NONE,
                                        {{"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
                                         {"protocol", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"realm", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"proxy", SECRET_SCHEMA_ATTRIBUTE_BOOLEAN},
                                         {"proxy-type", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"default", SECRET_SCHEMA_ATTRIBUTE_BOOLEAN},
                                         {"saved", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return schema;
}

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GRef = std::unique_ptr<T, GObjectUnref>;

struct AttributesUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, AttributesUnref>;

// Cancels what is under way once the deadline passes: libsecret's calls wait
// on the bus until their cancellable fires.
class CancelAtDeadline {
public:
    explicit CancelAtDeadline(SecretServiceKeyring::Deadline deadline) : cancellable_(g_cancellable_new()) {
        watcher_ = std::thread([this, deadline] {
            foundation::setThreadName("net.keyring");
            std::unique_lock<std::mutex> lock(mutex_);
            if (!finished_.wait_until(lock, deadline, [this] { return done_; })) g_cancellable_cancel(cancellable_);
        });
    }
    ~CancelAtDeadline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        finished_.notify_all();
        watcher_.join();
        g_object_unref(cancellable_);
    }
    CancelAtDeadline(const CancelAtDeadline&) = delete;
    CancelAtDeadline& operator=(const CancelAtDeadline&) = delete;

    GCancellable* get() const { return cancellable_; }
    bool fired() const { return g_cancellable_is_cancelled(cancellable_); }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread watcher_;
};

bool meansNoService(const GError* error) {
    if (error->domain != G_DBUS_ERROR) return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
            return true;
        default:
            return false;
    }
}

KeyringReply refusedReply(std::string why) { return KeyringReply{KeyringStatus::Failed, std::move(why)}; }

// Takes the error (freeing it) and tells what it means for the call.
KeyringReply replyFor(GError* error, const CancelAtDeadline& cancel, const std::string& doing) {
    std::string message = error ? error->message : "unknown error";
    KeyringReply reply;
    if (cancel.fired() || (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)))
        reply = refusedReply("the Secret Service did not answer in time (" + doing + ")");
    else if (error && meansNoService(error))
        reply = KeyringReply{KeyringStatus::NoService, "no Secret Service on the session bus: " + message};
    else
        reply = refusedReply("the Secret Service refused (" + doing + "): " + message);
    if (error) g_error_free(error);
    return reply;
}

// The Secret Service on the current session bus. A bus that is gone leaves
// libsecret's shared service on a closed connection: it is dropped and made
// again on the new one.
KeyringReply connectToService(GRef<SecretService>& out, const CancelAtDeadline& cancel) {
    GError* error = nullptr;
    GRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, cancel.get(), &error));
    if (!bus) {
        if (cancel.fired()) return replyFor(error, cancel, "reaching the session bus");
        KeyringReply reply{KeyringStatus::NoService, std::string("no session bus: ") + error->message};
        g_error_free(error);
        return reply;
    }
    // The bus going away must not end the program.
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    for (int attempt = 0; attempt < 2; ++attempt) {
        out.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancel.get(), &error));
        if (!out) return replyFor(error, cancel, "opening a session");
        if (g_dbus_proxy_get_connection(G_DBUS_PROXY(out.get())) == bus.get()) return {};
        out.reset();
        secret_service_disconnect();
    }
    return refusedReply("the Secret Service stays on a closed bus connection");
}

void setAttribute(GHashTable* table, const char* name, const std::string& value) {
    g_hash_table_replace(table, g_strdup(name), g_strdup(value.c_str()));
}

Attributes spaceAttributes(const ProtectionSpace& space) {
    Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    setAttribute(table.get(), "host", space.host);
    setAttribute(table.get(), "port", std::to_string(space.port));
    setAttribute(table.get(), "protocol", space.protocol);
    setAttribute(table.get(), "realm", space.realm);
    setAttribute(table.get(), "proxy", space.isProxy ? "true" : "false");
    setAttribute(table.get(), "proxy-type", space.proxyType);
    return table;
}

struct FoundItem {
    GRef<SecretItem> item;
    std::string user;
    std::string password;
    bool isDefault = false;
    // When the password was saved, in nanoseconds of the real-time clock:
    // the item's "saved" attribute, or (an item saved before there was one)
    // the start of the second the keyring last changed it.
    int64_t savedNs = 0;
    std::string savedAttribute;  // as the item has it; empty when it has none
};

// The real-time clock's nanoseconds, as a file's times count them.
int64_t nanoseconds(guint64 seconds) {
    return seconds > guint64(INT64_MAX / 1000000000) ? INT64_MAX : int64_t(seconds) * 1000000000;
}

// The items whose attributes include those given, with their secrets.
KeyringReply search(SecretService* service, GHashTable* attributes, const CancelAtDeadline& cancel,
                    std::vector<FoundItem>& out) {
    GError* error = nullptr;
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS);
    GList* items = secret_service_search_sync(service, &credentialSchema(), attributes, flags, cancel.get(), &error);
    if (error) return replyFor(error, cancel, "searching");
    KeyringReply reply;
    for (GList* at = items; at; at = at->next) {
        GRef<SecretItem> item(SECRET_ITEM(at->data));
        at->data = nullptr;
        if (secret_item_get_locked(item.get())) {
            reply = refusedReply("the keyring is locked");
            continue;
        }
        FoundItem found;
        Attributes attrs(secret_item_get_attributes(item.get()));
        auto* user = static_cast<const char*>(g_hash_table_lookup(attrs.get(), "user"));
        auto* isDefault = static_cast<const char*>(g_hash_table_lookup(attrs.get(), "default"));
        auto* saved = static_cast<const char*>(g_hash_table_lookup(attrs.get(), "saved"));
        SecretValue* value = secret_item_get_secret(item.get());
        if (!user || !value) {
            if (value) secret_value_unref(value);
            continue;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        found.password.assign(bytes, length);
        secret_value_unref(value);
        found.user = user;
        found.isDefault = isDefault && std::string(isDefault) == "true";
        found.savedNs = nanoseconds(secret_item_get_modified(item.get()));
        if (saved) {
            found.savedAttribute = saved;
            if (auto ns = foundation::parseInteger<int64_t>(found.savedAttribute)) found.savedNs = *ns;
        }
        found.item = std::move(item);
        out.push_back(std::move(found));
    }
    g_list_free(items);
    return reply;
}

KeyringReply setDefaultAttribute(const FoundItem& found, const ProtectionSpace& space, bool isDefault,
                                 const CancelAtDeadline& cancel) {
    Attributes attrs = spaceAttributes(space);
    setAttribute(attrs.get(), "user", found.user);
    setAttribute(attrs.get(), "default", isDefault ? "true" : "false");
    // The password stays as it was saved, and so does when.
    if (!found.savedAttribute.empty()) setAttribute(attrs.get(), "saved", found.savedAttribute);
    GError* error = nullptr;
    if (!secret_item_set_attributes_sync(found.item.get(), &credentialSchema(), attrs.get(), cancel.get(), &error))
        return replyFor(error, cancel, "changing an item");
    return {};
}

KeyringReply deleteItem(const FoundItem& found, const CancelAtDeadline& cancel) {
    GError* error = nullptr;
    if (!secret_item_delete_sync(found.item.get(), cancel.get(), &error)) return replyFor(error, cancel, "deleting");
    return {};
}

// The default collection, unlocked: where new items go without a prompt.
KeyringReply checkDefaultCollection(SecretService* service, const CancelAtDeadline& cancel) {
    GError* error = nullptr;
    GRef<SecretCollection> collection(secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                       SECRET_COLLECTION_NONE, cancel.get(), &error));
    if (error) return replyFor(error, cancel, "finding the default keyring");
    if (!collection) return refusedReply("the Secret Service has no default keyring");
    if (secret_collection_get_locked(collection.get())) return refusedReply("the keyring is locked");
    return {};
}

KeyringReply storeItem(SecretService* service, const ProtectionSpace& space, const std::string& user,
                       const std::string& password, bool isDefault, int64_t savedNs, const CancelAtDeadline& cancel) {
    Attributes attrs = spaceAttributes(space);
    setAttribute(attrs.get(), "user", user);
    setAttribute(attrs.get(), "default", isDefault ? "true" : "false");
    setAttribute(attrs.get(), "saved", std::to_string(savedNs));
    std::string label = "Quenta: " + user + (space.isProxy ? " for proxy " : " for ") + space.host + ":" +
                        std::to_string(space.port) + (space.realm.empty() ? "" : " (" + space.realm + ")");
    SecretValue* value = secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
    GError* error = nullptr;
    gboolean stored = secret_service_store_sync(service, &credentialSchema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                                label.c_str(), value, cancel.get(), &error);
    secret_value_unref(value);
    if (!stored) return replyFor(error, cancel, "storing");
    return {};
}

}  // namespace

KeyringReply SecretServiceKeyring::list(const ProtectionSpace& space, std::vector<KeyringCredential>& out,
                                        Deadline deadline) {
    out.clear();
    CancelAtDeadline cancel(deadline);
    GRef<SecretService> service;
    if (auto r = connectToService(service, cancel); !r.done()) return r;
    Attributes attrs = spaceAttributes(space);
    std::vector<FoundItem> found;
    if (auto r = search(service.get(), attrs.get(), cancel, found); !r.done()) return r;
    // The newest first: of two items of one user, and of two defaults, it counts.
    std::stable_sort(found.begin(), found.end(),
                     [](const FoundItem& a, const FoundItem& b) { return a.savedNs > b.savedNs; });
    bool haveDefault = false;
    for (const auto& f : found) {
        if (std::any_of(out.begin(), out.end(), [&](const KeyringCredential& c) { return c.user == f.user; })) continue;
        bool isDefault = f.isDefault && !haveDefault;
        haveDefault = haveDefault || isDefault;
        out.push_back(KeyringCredential{f.user, f.password, isDefault, f.savedNs});
    }
    std::stable_partition(out.begin(), out.end(), [](const KeyringCredential& c) { return c.isDefault; });
    return {};
}

KeyringReply SecretServiceKeyring::put(const ProtectionSpace& space, const std::string& user,
                                       const std::string& password, bool makeDefault, int64_t savedNs,
                                       Deadline deadline, PutIf condition) {
    CancelAtDeadline cancel(deadline);
    GRef<SecretService> service;
    if (auto r = connectToService(service, cancel); !r.done()) return r;
    if (auto r = checkDefaultCollection(service.get(), cancel); !r.done()) return r;
    Attributes attrs = spaceAttributes(space);
    std::vector<FoundItem> before;
    if (auto r = search(service.get(), attrs.get(), cancel, before); !r.done()) return r;
    if (condition == PutIf::NoNewer && std::any_of(before.begin(), before.end(), [&](const FoundItem& f) {
            return f.user == user && f.savedNs > savedNs;
        })) {
        KeyringReply kept;
        kept.keptNewer = true;
        return kept;
    }
    // Nor does an older password take the default from one saved after it.
    if (condition == PutIf::NoNewer && makeDefault &&
        std::any_of(before.begin(), before.end(),
                    [&](const FoundItem& f) { return f.user != user && f.isDefault && f.savedNs > savedNs; }))
        makeDefault = false;
    // Each save is an item of its own (its time differs): the user's
    // earlier ones go once it is stored. One with the very same attributes
    // (the same line of a file moved again) was replaced in place: it stays.
    if (auto r = storeItem(service.get(), space, user, password, makeDefault, savedNs, cancel); !r.done()) return r;
    const std::string savedText = std::to_string(savedNs);
    for (const auto& f : before) {
        if (f.user == user && !(f.savedAttribute == savedText && f.isDefault == makeDefault))
            deleteItem(f, cancel);
        else if (f.user != user && makeDefault && f.isDefault)
            setDefaultAttribute(f, space, false, cancel);
    }
    return {};
}

KeyringReply SecretServiceKeyring::remove(const ProtectionSpace& space, const std::string& user, Deadline deadline) {
    CancelAtDeadline cancel(deadline);
    GRef<SecretService> service;
    if (auto r = connectToService(service, cancel); !r.done()) return r;
    Attributes attrs = spaceAttributes(space);
    setAttribute(attrs.get(), "user", user);
    std::vector<FoundItem> found;
    if (auto r = search(service.get(), attrs.get(), cancel, found); !r.done()) return r;
    for (const auto& f : found)
        if (auto r = deleteItem(f, cancel); !r.done()) return r;
    return {};
}

KeyringReply SecretServiceKeyring::clearDefault(const ProtectionSpace& space, Deadline deadline) {
    CancelAtDeadline cancel(deadline);
    GRef<SecretService> service;
    if (auto r = connectToService(service, cancel); !r.done()) return r;
    Attributes attrs = spaceAttributes(space);
    setAttribute(attrs.get(), "default", "true");
    std::vector<FoundItem> found;
    if (auto r = search(service.get(), attrs.get(), cancel, found); !r.done()) return r;
    for (const auto& f : found)
        if (auto r = setDefaultAttribute(f, space, false, cancel); !r.done()) return r;
    return {};
}

}  // namespace net
