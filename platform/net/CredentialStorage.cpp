#include "platform/net/CredentialStorage.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/foundation/FileRead.h"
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

namespace {

// A decimal int as std::to_string writes it.
std::optional<int> intField(const std::string& text) {
    if (text.empty() || text.size() > 11) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno || end != text.c_str() + text.size() || !(std::isdigit(uint8_t(text[0])) || text[0] == '-') ||
        v < INT_MIN || v > INT_MAX)
        return std::nullopt;
    return int(v);
}

std::optional<bool> flagField(const std::string& text) {
    if (text == "0" || text == "1") return text == "1";
    return std::nullopt;
}

// One line as saveFile writes it; nullopt for anything else.
template <typename Entry>
std::optional<Entry> entryFromLine(const std::string& line) {
    auto f = foundation::split(line, "\t");
    if (f.size() != 9) return std::nullopt;
    std::vector<std::string> v;
    for (const auto& x : f) {
        auto u = foundation::percentUnescape(x);
        if (!u) return std::nullopt;
        v.push_back(std::move(*u));
    }
    auto port = intField(v[1]);
    auto isProxy = flagField(v[4]);
    auto isDefault = flagField(v[8]);
    if (!port || !isProxy || !isDefault) return std::nullopt;
    Entry e;
    e.space = ProtectionSpace{v[0], *port, v[2], v[3], *isProxy, v[5]};
    e.credential = UrlCredential{v[6], v[7], CredentialPersistence::Permanent};
    e.isDefault = *isDefault;
    // What the store would not have kept is none of its lines.
    if (checkFields(e.credential, e.space)) return std::nullopt;
    return e;
}

// The file's lines as saveFile writes them.
template <typename Entry>
std::string fileText(const std::vector<Entry>& entries) {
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
    return text;
}

std::string credentialFolderPath() { return foundation::joinPath(foundation::homeDir(), "Library/Credentials"); }

// A new file beside `path` holding the text (mode 0600, on the disk); its
// name, or nullopt (errno set).
std::optional<std::string> writeBeside(const std::string& path, const std::string& text) {
    std::string name = path.substr(0, path.rfind('/') + 1) + ".credentials.XXXXXX";
    int fd = ::mkstemp(name.data());
    if (fd < 0) return std::nullopt;
    bool ok = ::fchmod(fd, 0600) == 0;
    for (size_t written = 0; ok && written < text.size();) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        written += ok ? size_t(n) : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    int saved = errno;
    ::close(fd);
    if (ok) return name;
    ::unlink(name.c_str());
    errno = saved;
    return std::nullopt;
}

bool sameFile(const std::string& path, dev_t dev, ino_t ino) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

}  // namespace

// Opened without blocking and read only when it is a regular file: a pipe
// at the path (no writer would ever come) or a device cannot hold up a call
// past its deadline, nor be taken for an empty file. Nor can a huge file (a
// sparse one costs no disk): it is not read past the bound. What was read
// is kept with the file's identity (device, inode, size and times): an
// unchanged file is neither read nor parsed again.
std::shared_ptr<const CredentialStorage::FileReading> CredentialStorage::readFile() const {
    auto out = std::make_shared<FileReading>();
    const std::string path = storeFilePath();
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP) {
        // A symbolic link: what it leads to is read, but it is never written over.
        out->linked = true;
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) {
        if (errno != ENOENT || out->linked)
            out->state = FileReading::State::Unreadable, out->why = std::strerror(errno);
        return out;
    }
    struct stat st {};
    out->state = FileReading::State::Unreadable;
    if (::fstat(fd, &st) != 0) {
        out->why = std::strerror(errno);
        ::close(fd);
        return out;
    }
    const FileKey key{st.st_dev,          st.st_ino,         st.st_size,         st.st_mtim.tv_sec,
                      st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec, out->linked};
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        if (lastRead_ && lastReadKey_ == key) {
            ::close(fd);
            return lastRead_;
        }
    }
    out->dev = st.st_dev, out->ino = st.st_ino;
    foundation::RegularFile file = foundation::adoptRegularFile(fd);
    foundation::FileContents text = foundation::readRegularFile(file, kMaxCredentialFileBytes);
    if (!text) out->why = text.why;
    if (text) {
        out->state = FileReading::State::Read;
        std::string_view rest(text.bytes);
        while (!rest.empty()) {
            size_t end = std::min(rest.find('\n'), rest.size());
            std::string_view line = rest.substr(0, end);
            rest.remove_prefix(std::min(end + 1, rest.size()));
            if (line.empty()) continue;
            // Nine fields or none of the store's lines, before anything is made of it.
            auto e = std::count(line.begin(), line.end(), '\t') == 8 ? entryFromLine<Entry>(std::string(line))
                                                                     : std::nullopt;
            if (e)
                out->entries.push_back(std::move(*e));
            else
                out->damaged = true;
        }
    }
    std::lock_guard<std::mutex> lock(readMutex_);
    lastReadKey_ = key;
    lastRead_ = out;
    return out;
}

// The damaged file that was read is kept whole under the first free name of
// "credentials.damaged", "-2", ... and the clean text takes its place; the
// path names one of the two at every moment. Another file put at the path
// meanwhile is neither set aside nor written over: Changed.
CredentialStorage::SetAside CredentialStorage::setAside(const FileReading& file, std::string& copy) const {
    const std::string path = storeFilePath();
    if (!foundation::mayWriteAt(path)) {
        errno = EACCES;
        return SetAside::Failed;
    }
    for (int n = 1;; ++n) {
        copy = n == 1 ? path + ".damaged" : path + ".damaged-" + std::to_string(n);
        if (::link(path.c_str(), copy.c_str()) == 0) break;
        if (errno != EEXIST) return SetAside::Failed;
    }
    if (!sameFile(copy, file.dev, file.ino)) {
        ::unlink(copy.c_str());
        return SetAside::Changed;
    }
    auto clean = writeBeside(path, fileText(file.entries));
    if (!clean) {
        int saved = errno;
        ::unlink(copy.c_str());
        errno = saved;
        return SetAside::Failed;
    }
    if (::renameat2(AT_FDCWD, clean->c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
        // A file system without exchange: the clean file simply replaces it.
        bool replaced = (errno == EINVAL || errno == ENOSYS) && ::rename(clean->c_str(), path.c_str()) == 0;
        int saved = errno;
        if (!replaced) ::unlink(clean->c_str()), ::unlink(copy.c_str());
        errno = saved;
        return replaced ? SetAside::Done : SetAside::Failed;
    }
    // The temporary name now holds what was at the path.
    if (sameFile(*clean, file.dev, file.ino)) {
        ::unlink(clean->c_str());
        return SetAside::Done;
    }
    // Another writer's file was there: it goes back, and the damaged one stays set aside.
    ::renameat2(AT_FDCWD, clean->c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
    ::unlink(clean->c_str());
    return SetAside::Changed;
}

std::shared_ptr<const CredentialStorage::FileReading> CredentialStorage::loadFileToChange() const {
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto file = readFile();
        if (file->linked) {
            noteNotWrittenOver(
                "is a symbolic link" + (file->state == FileReading::State::Read ? "" : " (" + file->why + ")"),
                file->state == FileReading::State::Read);
            return nullptr;
        }
        if (file->state == FileReading::State::Unreadable) {
            noteNotWrittenOver("cannot be read (" + file->why + ")");
            return nullptr;
        }
        if (!file->damaged) return file;
        // Nothing of a damaged file is lost: the whole of it stays beside the
        // clean one that goes on with its good lines.
        std::string copy;
        switch (setAside(*file, copy)) {
            case SetAside::Done:
                foundation::warnLine("the credential file " + storeFilePath() +
                                     " has lines that cannot be read: it was set aside whole as " + copy +
                                     ", and its other credentials are kept");
                return file;
            case SetAside::Changed:
                continue;  // read again what is there now
            case SetAside::Failed:
                noteNotWrittenOver("cannot be read (it has lines that cannot be read, and it could not be set aside: " +
                                       std::string(std::strerror(errno)) + ")",
                                   true);
                return nullptr;
        }
    }
    noteNotWrittenOver("cannot be read (another program kept changing it)", true);
    return nullptr;
}

void CredentialStorage::noteNotWrittenOver(const std::string& what, bool goodLinesFound) const {
    if (toldUnreadable_.exchange(true)) return;
    foundation::warnLine(
        "the credential file " + storeFilePath() + " " + what + ": it is left as it is, " +
        (goodLinesFound ? "its readable credentials are found but not changed" : "its credentials are not found") +
        ", and permanent credentials saved while no keyring answers are kept in memory only until "
        "the app quits");
}

// What this store writes is read anew: a new file may come to have the
// identity of one gone (its inode number taken again, its size and times
// alike within the clock's tick).
void CredentialStorage::forgetReading() const {
    std::lock_guard<std::mutex> lock(readMutex_);
    lastRead_.reset();
}

void CredentialStorage::removeFile() const {
    forgetReading();
    foundation::removeItem(storeFilePath());
}

bool CredentialStorage::saveFile(const std::vector<Entry>& entries) const {
    forgetReading();
    std::string text = fileText(entries);
    if (text.size() > kMaxCredentialFileBytes) return false;  // it would not be read back
    std::string dir = credentialFolderPath();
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

// Moves the file's credentials into the keyring, each stored there, read
// back, and only then taken out of the file (rewritten whole, or removed
// once empty), until `until`: what is left, or does not make it, stays in
// the file for a later call.
std::optional<std::vector<CredentialStorage::Entry>> CredentialStorage::moveFileToKeyring(
    const std::vector<Entry>& file, Deadline until) const {
    if (file.empty()) return std::nullopt;
    std::vector<Entry> kept;
    size_t next = 0;
    for (; next < file.size() && std::chrono::steady_clock::now() < until; ++next) {
        const Entry& e = file[next];
        auto reply = SecretServiceKeyring::put(e.space, e.credential.user, e.credential.password, e.isDefault, until);
        if (reply.status == KeyringStatus::NoService) {
            noteNoService(reply.why);
            return std::nullopt;
        }
        bool moved = false;
        std::vector<KeyringCredential> there;
        if (reply.done() && SecretServiceKeyring::list(e.space, there, until).done())
            moved = std::any_of(there.begin(), there.end(), [&](const KeyringCredential& k) {
                return k.user == e.credential.user && k.password == e.credential.password;
            });
        if (!moved) kept.push_back(e);
    }
    kept.insert(kept.end(), file.begin() + long(next), file.end());
    if (kept.size() == file.size()) return std::nullopt;
    if (kept.empty())
        removeFile();
    else
        saveFile(kept);
    return kept;
}

namespace {

// Half of what is left of a call's time: moving the file's credentials into
// the keyring leaves the other half to the call's own answer.
std::chrono::steady_clock::time_point halfwayTo(std::chrono::steady_clock::time_point deadline) {
    auto now = std::chrono::steady_clock::now();
    return deadline > now ? now + (deadline - now) / 2 : deadline;
}

}  // namespace

std::vector<CredentialStorage::Entry> CredentialStorage::permanentEntries(const ProtectionSpace& space,
                                                                          Deadline deadline) const {
    std::unique_lock<DeadlineMutex> permanent(permanentMutex_, deadline);
    // nullptr: a file that must not be written over, nor moved out of.
    auto file = permanent.owns_lock() ? loadFileToChange() : nullptr;
    const bool mayMove = file != nullptr;
    // The file is replaced whole, never written in place: it reads whole without the lock too.
    if (!file) file = readFile();
    // The file as read answers: what moved from it is in the keyring now, read back there.
    std::vector<Entry> out;
    for (const auto& e : file->entries)
        if (e.space == space) out.push_back(e);
    if (!permanent.owns_lock()) return out;
    if (mayMove) moveFileToKeyring(file->entries, halfwayTo(deadline));
    if (std::chrono::steady_clock::now() >= deadline) return out;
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

foundation::ErrorRef CredentialStorage::keepForRun(const UrlCredential& credential, const ProtectionSpace& space,
                                                   const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    placeDefault(memory_, credential, space);
    return storageError(kCredentialNotKeptOnDiskError, "Credential kept for this run only: " + storeFilePath() + why);
}

foundation::ErrorRef CredentialStorage::savePermanent(const UrlCredential& credential, const ProtectionSpace& space,
                                                      Deadline deadline) {
    std::unique_lock<DeadlineMutex> permanent(permanentMutex_, deadline);
    if (!permanent.owns_lock())
        return storageError(kCredentialNotSavedError, "Credential not saved: the credential store stayed busy");
    // nullopt: a file that must not be written over.
    std::optional<std::vector<Entry>> file;
    if (auto reading = loadFileToChange()) {
        file = moveFileToKeyring(reading->entries, halfwayTo(deadline));
        if (!file) file = reading->entries;
    }
    auto reply = SecretServiceKeyring::put(space, credential.user, credential.password, true, deadline);
    if (reply.status == KeyringStatus::Failed)
        return storageError(kCredentialNotSavedError, "Credential not saved: " + reply.why);
    if (reply.done()) {
        if (!file) return nullptr;
        // What the file still has of that user, or as the space's default, is older than the keyring's now.
        size_t before = file->size();
        std::erase_if(*file, [&](const Entry& e) { return e.space == space && e.credential.user == credential.user; });
        bool changed = file->size() != before;
        for (auto& e : *file)
            if (e.space == space && e.isDefault) e.isDefault = false, changed = true;
        if (changed && file->empty())
            removeFile();
        else if (changed)
            saveFile(*file);
        return nullptr;
    }
    noteNoService(reply.why);
    // Writing would lose what the file holds: the credential lives for the run.
    if (!file) return keepForRun(credential, space, " is not written over");
    placeDefault(*file, credential, space);
    if (saveFile(*file)) return nullptr;
    // Its folder cannot be written (or the disk is full): nothing is lost for the run.
    if (!toldNotWritten_.exchange(true))
        foundation::warnLine("the credential file " + storeFilePath() + " cannot be written (" + std::strerror(errno) +
                             "): permanent credentials saved while no keyring answers are kept in memory only "
                             "until the app quits");
    return keepForRun(credential, space, " cannot be written");
}

foundation::ErrorRef CredentialStorage::setDefaultCredential(const UrlCredential& credential,
                                                             const ProtectionSpace& space, Wait wait) {
    if (auto bad = checkFields(credential, space)) return bad;
    const Deadline deadline = deadlineAfter(wait);
    if (credential.persistence == CredentialPersistence::Permanent) {
        // Kept in memory for the run (kCredentialNotKeptOnDiskError), or not at all.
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
    if (auto file = loadFileToChange()) {
        auto isDefaultHere = [&](const Entry& e) { return e.space == space && e.isDefault; };
        if (std::any_of(file->entries.begin(), file->entries.end(), isDefaultHere)) {
            std::vector<Entry> entries = file->entries;
            for (auto& e : entries)
                if (isDefaultHere(e)) e.isDefault = false;
            saveFile(entries);
        }
    }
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
    auto file = loadFileToChange();
    if (file) {
        std::vector<Entry> entries = file->entries;
        if (std::erase_if(entries,
                          [&](const Entry& e) { return e.space == space && e.credential.user == credential.user; }))
            saveFile(entries);
    }
    auto reply = SecretServiceKeyring::remove(space, credential.user, deadline);
    if (reply.status == KeyringStatus::NoService) noteNoService(reply.why);
    if (reply.status == KeyringStatus::Failed)
        return storageError(kCredentialNotRemovedError, "Credential not removed from the keyring: " + reply.why);
    if (!file)
        return storageError(kCredentialNotRemovedError,
                            "Credential not removed from " + storeFilePath() + ": the file cannot be read");
    return nullptr;
}

void CredentialStorage::resetMemory() {
    std::lock_guard<std::mutex> lock(mutex_);
    memory_.clear();
    toldUnreadable_ = false;
    toldNotWritten_ = false;
}

}  // namespace net
