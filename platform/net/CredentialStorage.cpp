#include "platform/net/CredentialStorage.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Resetters.h"
#include "platform/foundation/Text.h"
#include "platform/net/SecretServiceKeyring.h"

namespace net {
namespace {

// One credential a line: nine fields separated by tabs, each percent-escaped
// so no tab, newline or percent sign of a value can break the line.
std::string esc(const std::string& s) { return foundation::percentEscape(s, "-._~@:/!$&'()*+,;=?"); }

foundation::ErrorRef storageError(int code, std::string message) {
    return foundation::Error::make(kCredentialStorageErrorDomain, code, std::move(message));
}

// Why a field cannot be kept (the keyring takes UTF-8 text without NUL
// bytes, and the file reads back UTF-8 only); nullopt when it can.
std::optional<std::string> fieldProblem(const std::string& name, const std::string& value) {
    if (value.size() > kMaxCredentialFieldBytes)
        return name + " is longer than " + std::to_string(kMaxCredentialFieldBytes) + " bytes";
    if (value.find('\0') != std::string::npos) return name + " holds a NUL byte";
    if (!foundation::isValidUtf8(value)) return name + " is not UTF-8 text";
    return std::nullopt;
}

foundation::ErrorRef checkFields(const UrlCredential& c, const ProtectionSpace& s) {
    const std::pair<const char*, const std::string*> fields[] = {
        {"the user name", &c.user}, {"the password", &c.password}, {"the host", &s.host},
        {"the realm", &s.realm},    {"the protocol", &s.protocol}, {"the proxy type", &s.proxyType}};
    for (const auto& [name, value] : fields)
        if (auto problem = fieldProblem(name, *value))
            return storageError(kCredentialInvalidError, "Credential not kept: " + *problem);
    return nullptr;
}

std::chrono::steady_clock::time_point deadlineAfter(CredentialStorage::Wait wait) {
    return std::chrono::steady_clock::now() + (wait.count() > 0 ? wait : CredentialStorage::kDefaultWait);
}

// Makes the credential the default of its space in the list, replacing that user's entry.
template <typename List>
void placeDefault(List& list, const UrlCredential& credential, const ProtectionSpace& space) {
    for (auto& e : list)
        if (e.space == space) e.isDefault = false;
    std::erase_if(list, [&](const auto& e) { return e.space == space && e.credential.user == credential.user; });
    list.push_back({space, credential, true});
}

}  // namespace

void CredentialStorage::DeadlineMutex::lock() {
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait(lock, [this] { return !held_; });
    held_ = true;
}

bool CredentialStorage::DeadlineMutex::try_lock_until(Deadline deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!released_.wait_until(lock, deadline, [this] { return !held_; })) return false;
    held_ = true;
    return true;
}

void CredentialStorage::DeadlineMutex::unlock() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
    }
    released_.notify_one();
}

CredentialStorage& CredentialStorage::shared() {
    static CredentialStorage* storage = [] {
        auto* s = new CredentialStorage();
        // What a case kept for its session is forgotten; the file stays with its home folder.
        foundation::registerResetter("net.credentials", foundation::ResetPhase::Service, [s] { s->resetMemory(); });
        return s;
    }();
    return *storage;
}

std::string CredentialStorage::storeFilePath() {
    return foundation::joinPath(foundation::joinPath(foundation::homeDir(), "Library/Credentials"), "credentials");
}

std::vector<CredentialStorage::Entry> CredentialStorage::loadFile() const {
    std::vector<Entry> out;
    auto text = foundation::readFile(storeFilePath());
    if (!text) return out;
    for (const std::string& line : foundation::split(*text, "\n")) {
        auto f = foundation::split(line, "\t");
        if (f.size() != 9) continue;
        std::vector<std::string> v;
        for (const auto& x : f) {
            auto u = foundation::percentUnescape(x);
            if (!u) break;
            v.push_back(*u);
        }
        if (v.size() != 9) continue;
        Entry e;
        e.space.host = v[0];
        e.space.port = std::atoi(v[1].c_str());
        e.space.protocol = v[2];
        e.space.realm = v[3];
        e.space.isProxy = v[4] == "1";
        e.space.proxyType = v[5];
        e.credential.user = v[6];
        e.credential.password = v[7];
        e.credential.persistence = CredentialPersistence::Permanent;
        e.isDefault = v[8] == "1";
        out.push_back(std::move(e));
    }
    return out;
}

bool CredentialStorage::saveFile(const std::vector<Entry>& entries) const {
    std::string text;
    for (const auto& e : entries) {
        const std::string fields[9] = {e.space.host,      std::to_string(e.space.port), e.space.protocol,
                                       e.space.realm,     e.space.isProxy ? "1" : "0",  e.space.proxyType,
                                       e.credential.user, e.credential.password,        e.isDefault ? "1" : "0"};
        for (int i = 0; i < 9; ++i) {
            if (i) text.push_back('\t');
            text.append(esc(fields[i]));
        }
        text.push_back('\n');
    }
    std::string dir = foundation::joinPath(foundation::homeDir(), "Library/Credentials");
    if (!foundation::createDirectories(dir)) return false;
    ::chmod(dir.c_str(), 0700);
    if (!foundation::writeFileAtomically(storeFilePath(), text, 0600)) return false;
    return ::chmod(storeFilePath().c_str(), 0600) == 0;
}

void CredentialStorage::noteNoService(const std::string& why) const {
    if (toldNoService_.exchange(true)) return;
    foundation::log("Credentials: ", why, "; permanent credentials are kept in ", storeFilePath(),
                    " (plain text, mode 0600, not encrypted)");
}

// Moves each credential of the file into the keyring: stored there, read
// back, and only then taken out of the file (rewritten whole, or removed
// once empty). What does not make it stays in the file.
void CredentialStorage::moveFileToKeyring(Deadline deadline) const {
    auto file = loadFile();
    if (file.empty()) return;
    std::vector<Entry> kept;
    for (const auto& e : file) {
        auto reply =
            SecretServiceKeyring::put(e.space, e.credential.user, e.credential.password, e.isDefault, deadline);
        if (reply.status == KeyringStatus::NoService) {
            noteNoService(reply.why);
            return;
        }
        bool moved = false;
        std::vector<KeyringCredential> there;
        if (reply.done() && SecretServiceKeyring::list(e.space, there, deadline).done())
            moved = std::any_of(there.begin(), there.end(), [&](const KeyringCredential& k) {
                return k.user == e.credential.user && k.password == e.credential.password;
            });
        if (!moved) kept.push_back(e);
    }
    if (kept.size() == file.size()) return;
    if (kept.empty())
        foundation::removeItem(storeFilePath());
    else
        saveFile(kept);
}

std::vector<CredentialStorage::Entry> CredentialStorage::permanentEntries(const ProtectionSpace& space,
                                                                          Deadline deadline) const {
    std::vector<Entry> out;
    std::unique_lock<DeadlineMutex> permanent(permanentMutex_, deadline);
    if (permanent.owns_lock() && foundation::fileExists(storeFilePath())) moveFileToKeyring(deadline);
    // The file is replaced whole, never written in place: it reads whole without the lock too.
    for (auto& e : loadFile())
        if (e.space == space) out.push_back(std::move(e));
    if (!permanent.owns_lock()) return out;
    std::vector<KeyringCredential> kept;
    auto reply = SecretServiceKeyring::list(space, kept, deadline);
    if (reply.status == KeyringStatus::NoService) noteNoService(reply.why);
    bool haveDefault = std::any_of(out.begin(), out.end(), [](const Entry& e) { return e.isDefault; });
    for (auto& k : kept) {
        if (std::any_of(out.begin(), out.end(), [&](const Entry& e) { return e.credential.user == k.user; })) continue;
        out.push_back(Entry{space, UrlCredential{k.user, k.password, CredentialPersistence::Permanent},
                            k.isDefault && !haveDefault});
    }
    return out;
}

foundation::ErrorRef CredentialStorage::savePermanent(const UrlCredential& credential, const ProtectionSpace& space,
                                                      Deadline deadline) {
    std::unique_lock<DeadlineMutex> permanent(permanentMutex_, deadline);
    if (!permanent.owns_lock())
        return storageError(kCredentialNotSavedError, "Credential not saved: the credential store stayed busy");
    if (foundation::fileExists(storeFilePath())) moveFileToKeyring(deadline);
    auto reply = SecretServiceKeyring::put(space, credential.user, credential.password, true, deadline);
    if (reply.status == KeyringStatus::Failed)
        return storageError(kCredentialNotSavedError, "Credential not saved: " + reply.why);
    auto file = loadFile();
    if (reply.done()) {
        // What the file still has of that user, or as the space's default, is older than the keyring's now.
        size_t before = file.size();
        std::erase_if(file, [&](const Entry& e) { return e.space == space && e.credential.user == credential.user; });
        bool changed = file.size() != before;
        for (auto& e : file)
            if (e.space == space && e.isDefault) e.isDefault = false, changed = true;
        if (changed) file.empty() ? foundation::removeItem(storeFilePath()) : saveFile(file);
        return nullptr;
    }
    noteNoService(reply.why);
    placeDefault(file, credential, space);
    if (!saveFile(file))
        return storageError(kCredentialNotSavedError, "Credential not saved: cannot write " + storeFilePath());
    return nullptr;
}

foundation::ErrorRef CredentialStorage::setDefaultCredential(const UrlCredential& credential,
                                                             const ProtectionSpace& space, Wait wait) {
    if (auto bad = checkFields(credential, space)) return bad;
    const Deadline deadline = deadlineAfter(wait);
    if (credential.persistence == CredentialPersistence::Permanent) {
        if (auto error = savePermanent(credential, space, deadline)) return error;
        // A permanent credential replaces one of the same user kept in memory.
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(memory_,
                      [&](const Entry& e) { return e.space == space && e.credential.user == credential.user; });
        for (auto& e : memory_)
            if (e.space == space) e.isDefault = false;
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        placeDefault(memory_, credential, space);
    }
    // The permanent default of the space stops being one.
    std::unique_lock<DeadlineMutex> permanent(permanentMutex_, deadline);
    if (!permanent.owns_lock()) return nullptr;
    auto file = loadFile();
    bool changed = false;
    for (auto& e : file)
        if (e.space == space && e.isDefault) e.isDefault = false, changed = true;
    if (changed) saveFile(file);
    auto reply = SecretServiceKeyring::clearDefault(space, deadline);
    if (reply.status == KeyringStatus::NoService) noteNoService(reply.why);
    return nullptr;
}

std::optional<UrlCredential> CredentialStorage::defaultCredentialForProtectionSpace(const ProtectionSpace& space,
                                                                                    Wait wait) const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& e : memory_)
            if (e.space == space && e.isDefault) return e.credential;
    }
    // Nothing with such a space could have been kept.
    if (checkFields(UrlCredential{}, space)) return std::nullopt;
    for (auto& e : permanentEntries(space, deadlineAfter(wait)))
        if (e.isDefault) return std::move(e.credential);
    return std::nullopt;
}

std::vector<UrlCredential> CredentialStorage::credentialsForProtectionSpace(const ProtectionSpace& space,
                                                                            Wait wait) const {
    std::vector<UrlCredential> out;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& e : memory_)
            if (e.space == space) out.push_back(e.credential);
    }
    if (checkFields(UrlCredential{}, space)) return out;
    for (auto& e : permanentEntries(space, deadlineAfter(wait))) out.push_back(std::move(e.credential));
    return out;
}

foundation::ErrorRef CredentialStorage::removeCredential(const UrlCredential& credential, const ProtectionSpace& space,
                                                         Wait wait) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(memory_,
                      [&](const Entry& e) { return e.space == space && e.credential.user == credential.user; });
    }
    if (checkFields(UrlCredential{credential.user, "", credential.persistence}, space)) return nullptr;
    const Deadline deadline = deadlineAfter(wait);
    std::unique_lock<DeadlineMutex> permanent(permanentMutex_, deadline);
    if (!permanent.owns_lock())
        return storageError(kCredentialNotRemovedError, "Credential not removed: the credential store stayed busy");
    auto file = loadFile();
    size_t before = file.size();
    std::erase_if(file, [&](const Entry& e) { return e.space == space && e.credential.user == credential.user; });
    if (file.size() != before) saveFile(file);
    auto reply = SecretServiceKeyring::remove(space, credential.user, deadline);
    if (reply.status == KeyringStatus::NoService) noteNoService(reply.why);
    if (reply.status == KeyringStatus::Failed)
        return storageError(kCredentialNotRemovedError, "Credential not removed from the keyring: " + reply.why);
    return nullptr;
}

void CredentialStorage::resetMemory() {
    std::lock_guard<std::mutex> lock(mutex_);
    memory_.clear();
}

}  // namespace net
