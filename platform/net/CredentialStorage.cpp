#include "platform/net/CredentialStorage.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/foundation/Encoding.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ParseText.h"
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

// Now, as the real-time clock counts the nanoseconds since 1970 (as a
// file's times do).
int64_t nowNs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The keyring's credentials of the space joined to the file's (`entries`,
// whose lines were saved at fileNs at the latest). A user in both counts
// once: the keyring's password when it was saved after the file was
// written, else the file's, which may be the newer (written where no
// keyring answered). So too the space's default: the keyring's when it was
// saved after the file was written, or when the file has none.
template <typename Entry, typename KeyringList>
void joinKeyring(std::vector<Entry>& entries, const KeyringList& kept, const ProtectionSpace& space, int64_t fileNs) {
    const bool fileHasDefault = std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.isDefault; });
    const auto keyringDefault = std::find_if(kept.begin(), kept.end(), [&](const auto& k) {
        return k.isDefault && (k.savedNs > fileNs || !fileHasDefault);
    });
    for (const auto& k : kept) {
        auto it =
            std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.credential.user == k.user; });
        if (it == entries.end())
            entries.push_back(Entry{space, UrlCredential{k.user, k.password, CredentialPersistence::Permanent}, false});
        else if (k.savedNs > fileNs)
            it->credential.password = k.password;
    }
    if (keyringDefault == kept.end()) return;
    for (auto& e : entries) e.isDefault = e.credential.user == keyringDefault->user;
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
std::optional<int> intField(std::string_view text) {
    if (text.empty() || !(std::isdigit(uint8_t(text[0])) || text[0] == '-')) return std::nullopt;
    return foundation::parseInteger<int>(text).value();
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

// FNV-1a over a protection space's fields, each ended by a byte that no
// UTF-8 text holds.
class SpaceHash {
public:
    void add(std::string_view field) {
        for (unsigned char c : field) hash_ = (hash_ ^ c) * kPrime;
        hash_ = (hash_ ^ 0xffu) * kPrime;
    }
    // Folded to 32 bits: a line whose hash matches is compared whole anyway.
    uint32_t value() const { return uint32_t(hash_ ^ (hash_ >> 32)); }

private:
    static constexpr uint64_t kPrime = 1099511628211ull;
    uint64_t hash_ = 14695981039346656037ull;
};

uint32_t spaceHash(const ProtectionSpace& s) {
    SpaceHash hash;
    const std::string port = std::to_string(s.port);
    for (std::string_view field :
         {std::string_view(s.host), std::string_view(port), std::string_view(s.protocol), std::string_view(s.realm),
          std::string_view(s.isProxy ? "1" : "0"), std::string_view(s.proxyType)})
        hash.add(field);
    return hash.value();
}

// Undoes a field's %XX escapes into `out`, whose memory is used again;
// false when one is malformed or the text is not UTF-8.
bool unescapeInto(std::string_view field, std::string& out) {
    out.clear();
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out.push_back(field[i]);
            continue;
        }
        const int hi = i + 1 < field.size() ? foundation::hexDigitValue(field[i + 1]) : -1;
        const int lo = i + 2 < field.size() ? foundation::hexDigitValue(field[i + 2]) : -1;
        if (hi < 0 || lo < 0) return false;
        out.push_back(char(hi * 16 + lo));
        i += 2;
    }
    return foundation::isValidUtf8(out);
}

// The field that begins the text, up to its tab (or the text's end), and
// its value: the field itself when it holds neither an escape nor a byte
// that needs looking at (NUL, or past ASCII: plain ASCII is UTF-8), or else
// its %XX escapes undone into `scratch`. nullopt when an escape is malformed
// or the value is not UTF-8. Most fields are plain: they are not copied.
std::optional<std::string_view> nextField(std::string_view text, size_t& end, std::string& scratch) {
    unsigned char special = 0;
    for (end = 0; end < text.size() && text[end] != '\t'; ++end) {
        const unsigned char c = uint8_t(text[end]);
        special |= uint8_t(c == '%' || c == 0 || c >= 0x80);
    }
    const std::string_view raw = text.substr(0, end);
    if (!special) return raw;
    if (!unescapeInto(raw, scratch)) return std::nullopt;
    return std::string_view(scratch);
}

// Checks a line as entryFromLine reads it, without making its entry (so a
// file of many lines costs no memory but its index): the hash of its space,
// or nullopt when it is none of the store's lines. `scratch`: memory used again.
std::optional<uint32_t> checkLine(std::string_view line, std::string& scratch) {
    SpaceHash hash;
    for (int i = 0; i < 9; ++i) {
        size_t end = 0;
        const auto field = nextField(line, end, scratch);
        // Nine fields: eight tabs, the last field with none.
        if (!field || (end == line.size()) != (i == 8)) return std::nullopt;
        line.remove_prefix(std::min(end + 1, line.size()));
        if (i == 1) {
            const auto port = intField(*field);
            if (!port) return std::nullopt;
            char digits[16];
            const auto written = std::to_chars(digits, digits + sizeof digits, *port);
            hash.add(std::string_view(digits, size_t(written.ptr - digits)));
        } else if (i == 4 || i == 8) {
            if (*field != "0" && *field != "1") return std::nullopt;
            if (i == 4) hash.add(*field);
        } else {
            // As fieldProblem has it: its UTF-8 is checked already.
            if (field->size() > kMaxCredentialFieldBytes || field->find('\0') != std::string_view::npos)
                return std::nullopt;
            if (i < 6) hash.add(*field);
        }
    }
    return hash.value();
}

std::string megabytes(size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// An open file descriptor, closed with it.
struct Descriptor {
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

// The credential folder locked against the other processes of the store:
// an advisory lock on the folder, which each of them takes before it reads
// a file it may write, so that what one writes is in what the next reads.
// Waited for until a deadline. Where there is no folder there is no file
// to change, and nothing to lock; nor is anything locked on a folder that
// cannot be opened (nor its file read), or that takes no locks.
class FolderLock {
public:
    FolderLock(std::chrono::steady_clock::time_point deadline, bool create) : folder_(-1) {
        const std::string folder = credentialFolderPath();
        if (create && foundation::createDirectories(folder)) ::chmod(folder.c_str(), 0700);
        folder_.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        auto pause = std::chrono::microseconds(500);
        while (folder_.fd >= 0 && ::flock(folder_.fd, LOCK_EX | LOCK_NB) != 0) {
            const auto now = std::chrono::steady_clock::now();
            if (errno != EWOULDBLOCK && errno != EINTR) break;
            if (now >= deadline) {
                busy_ = true;
                break;
            }
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::microseconds(16000));
        }
    }
    // Another process held it until the deadline: nothing may be changed.
    bool busy() const { return busy_; }

private:
    Descriptor folder_;  // closed, it is unlocked
    bool busy_ = false;
};

}  // namespace

int64_t CredentialStorage::savedNs(const FileReading& file) {
    if (file.state != FileReading::State::Read) return 0;
    return int64_t(file.key.mtime) * 1000000000 + file.key.mtimeNs;
}

CredentialStorage::FileKey CredentialStorage::keyOf(const struct stat& st, bool linked) {
    return {st.st_dev,          st.st_ino,         st.st_size,         st.st_mtim.tv_sec,
            st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec, linked};
}

std::string_view CredentialStorage::lineAt(const FileReading& file, size_t line) {
    const std::string_view rest = std::string_view(file.text).substr(file.lines[line].offset);
    return rest.substr(0, rest.find('\n'));
}

CredentialStorage::Entry CredentialStorage::entryAt(const FileReading& file, size_t line) {
    return *entryFromLine<Entry>(std::string(lineAt(file, line)));
}

std::vector<size_t> CredentialStorage::linesOf(const FileReading& file, const ProtectionSpace& space) {
    std::vector<size_t> out;
    const uint32_t hash = spaceHash(space);
    for (size_t i = 0; i < file.lines.size(); ++i)
        if (file.lines[i].space == hash && entryAt(file, i).space == space) out.push_back(i);
    return out;
}

std::vector<CredentialStorage::Fate> CredentialStorage::fatesFor(const FileReading& file, const ProtectionSpace& space,
                                                                 const std::string* user, bool clearDefault,
                                                                 bool& changed) {
    std::vector<Fate> fates(file.lines.size(), Fate::Keep);
    changed = false;
    for (size_t i : linesOf(file, space)) {
        const Entry e = entryAt(file, i);
        if (user && e.credential.user == *user)
            fates[i] = Fate::Drop;
        else if (clearDefault && e.isDefault)
            fates[i] = Fate::NotDefault;
        changed = changed || fates[i] != Fate::Keep;
    }
    return fates;
}

std::shared_ptr<CredentialStorage::FileReading> CredentialStorage::rewritten(const FileReading& file,
                                                                             const std::vector<Fate>& fates,
                                                                             const std::vector<Entry>& added) {
    auto out = std::make_shared<FileReading>();
    out->state = FileReading::State::Read;
    out->text.reserve(file.text.size() + 256);
    out->lines.reserve(file.lines.size() + added.size());
    auto append = [&](std::string_view line, uint32_t space) {
        out->lines.push_back({uint32_t(out->text.size()), space});
        out->text.append(line);
        out->text.push_back('\n');
    };
    for (size_t i = 0; i < file.lines.size(); ++i) {
        if (fates[i] == Fate::Drop) continue;
        const std::string_view line = lineAt(file, i);
        if (fates[i] == Fate::NotDefault)
            append(std::string(line.substr(0, line.rfind('\t'))) + "\t0", file.lines[i].space);
        else
            append(line, file.lines[i].space);
    }
    for (const Entry& e : added) {
        std::string line = fileText(std::vector<Entry>{e});
        line.pop_back();
        append(line, spaceHash(e.space));
    }
    if (file.tornAt != std::string::npos) {
        out->tornAt = out->text.size();
        out->text.append(file.text, file.tornAt);
    }
    return out;
}

// One pass over the text: the index of its good lines, whether it has
// others, and a last line with no newline that is none yet.
void CredentialStorage::indexLines(FileReading& file) {
    std::string field;
    const std::string_view text(file.text);
    // The index is made once at its size: grown line by line, a file of
    // short lines would have it copied over and over.
    file.lines.reserve(size_t(std::count(text.begin(), text.end(), '\n')) + 1);
    for (size_t at = 0; at < text.size();) {
        const size_t newline = text.find('\n', at);
        const size_t end = newline == std::string_view::npos ? text.size() : newline;
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        if (auto space = checkLine(line, field))
            file.lines.push_back({uint32_t(line.data() - text.data()), *space});
        else if (newline == std::string_view::npos)
            file.tornAt = size_t(line.data() - text.data());
        else
            file.damaged = true;
    }
}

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
    const FileKey key = keyOf(st, out->linked);
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        if (lastRead_ && lastReadKey_ == key) {
            ::close(fd);
            return lastRead_;
        }
    }
    out->key = key;
    const std::string tooLarge = "it is larger than " + megabytes(kMaxCredentialFileBytes);
    // Read through the one reader of files others can write to; it takes the descriptor.
    foundation::RegularFile file = foundation::adoptRegularFile(fd);
    foundation::FileContents text;
    if (!file)
        out->why = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
    else if (!(text = foundation::readRegularFile(file, kMaxCredentialFileBytes)))
        out->why = text.error == EFBIG ? tooLarge : text.why;
    if (text) {
        out->state = FileReading::State::Read;
        out->text = std::move(text.bytes);
        indexLines(*out);
    }
    std::lock_guard<std::mutex> lock(readMutex_);
    lastReadKey_ = key;
    lastRead_ = out;
    return out;
}

// The damaged file that was read is kept whole under the first free name of
// "credentials.damaged", "-2", ... and the clean text takes its place; the
// path names one of the two at every moment. Another file put at the path
// meanwhile is neither set aside nor written over: Changed. The file is the
// one read when it is still what the reading was kept under (its inode, and
// its size and times: a file system may give a new file the inode number of
// one gone), and held open from then on, so that its inode is not another's.
CredentialStorage::SetAside CredentialStorage::setAside(const FileReading& file, std::string& copy) const {
    const std::string path = storeFilePath();
    if (!foundation::mayWriteAt(path)) {
        errno = EACCES;
        return SetAside::Failed;
    }
    Descriptor read(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (read.fd < 0 || ::fstat(read.fd, &st) != 0 || keyOf(st, false) != file.key) return SetAside::Changed;
    for (int n = 1;; ++n) {
        copy = n == 1 ? path + ".damaged" : path + ".damaged-" + std::to_string(n);
        if (::link(path.c_str(), copy.c_str()) == 0) break;
        if (errno != EEXIST) return SetAside::Failed;
    }
    if (!sameFile(copy, st.st_dev, st.st_ino)) {
        ::unlink(copy.c_str());
        return SetAside::Changed;
    }
    auto clean = writeBeside(path, rewritten(file, std::vector<Fate>(file.lines.size(), Fate::Keep))->text);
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
    if (sameFile(*clean, st.st_dev, st.st_ino)) {
        ::unlink(clean->c_str());
        return SetAside::Done;
    }
    // Another writer's file was there: it goes back, and the damaged one stays set aside.
    ::renameat2(AT_FDCWD, clean->c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
    ::unlink(clean->c_str());
    return SetAside::Changed;
}

std::shared_ptr<const CredentialStorage::FileReading> CredentialStorage::loadFileToChange(std::string& why) const {
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto file = readFile();
        if (file->linked) {
            why = "is a symbolic link" + (file->state == FileReading::State::Read ? "" : " (" + file->why + ")");
            noteNotWrittenOver(why, file->state == FileReading::State::Read);
            return nullptr;
        }
        if (file->state == FileReading::State::Unreadable) {
            why = "cannot be read (" + file->why + ")";
            noteNotWrittenOver(why);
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
                why = "cannot be read (it has lines that cannot be read, and it could not be set aside: " +
                      std::string(std::strerror(errno)) + ")";
                noteNotWrittenOver(why, true);
                return nullptr;
        }
    }
    why = "cannot be read (another program kept changing it)";
    noteNotWrittenOver(why, true);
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

// What another writer put at the path is read anew: a new file may come to
// have the identity of one gone (its inode number taken again, its size and
// times alike within the clock's tick).
void CredentialStorage::forgetReading() const {
    std::lock_guard<std::mutex> lock(readMutex_);
    lastRead_.reset();
}

bool CredentialStorage::removeFile() const {
    forgetReading();
    const std::string path = storeFilePath();
    if (!foundation::mayWriteAt(path)) {
        errno = EACCES;
        return false;
    }
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// Written beside and renamed over the file, under the folder's lock: the
// file as written is what the next look-up finds, with no reading of it.
bool CredentialStorage::saveFile(const std::shared_ptr<FileReading>& next, std::string& why) const {
    if (next->lines.empty() && next->tornAt == std::string::npos) {
        if (removeFile()) return true;
        why = std::strerror(errno);
        return false;
    }
    // Refused, the file stays as it was read: nothing to read again.
    if (next->text.size() > kMaxCredentialFileBytes) {
        why = "it would be larger than " + megabytes(kMaxCredentialFileBytes) + ", past what is read";
        return false;
    }
    forgetReading();
    const std::string path = storeFilePath();
    const std::string dir = credentialFolderPath();
    std::optional<std::string> temporary;
    if (!foundation::mayWriteAt(path)) {
        errno = EACCES;
    } else if (foundation::createDirectories(dir)) {
        ::chmod(dir.c_str(), 0700);  // a folder of another owner stays as it is
        temporary = writeBeside(path, next->text);
    }
    if (!temporary || ::rename(temporary->c_str(), path.c_str()) != 0) {
        why = std::strerror(errno);
        if (temporary) ::unlink(temporary->c_str());
        return false;
    }
    Descriptor folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd >= 0) ::fsync(folder.fd);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) == next->text.size()) {
        next->key = keyOf(st, false);
        std::lock_guard<std::mutex> lock(readMutex_);
        lastReadKey_ = next->key;
        lastRead_ = next;
    }
    return true;
}

void CredentialStorage::noteNoService(const std::string& why) const {
    if (toldNoService_.exchange(true)) return;
    foundation::log("Credentials: ", why, "; permanent credentials are kept in ", storeFilePath(),
                    " (plain text, mode 0600, not encrypted)");
}

// Moves the file's credentials into the keyring, each stored there, read
// back, and only then taken out of the file (rewritten whole, or removed
// once empty), until `until`: what is left, or does not make it, stays in
// the file for a later call. Nothing moves out of a file that cannot be
// written: its credentials would be moved again at every call, and one
// removed from the keyring would come back into it.
std::shared_ptr<const CredentialStorage::FileReading> CredentialStorage::moveFileToKeyring(const FileReading& file,
                                                                                           Deadline until) const {
    if (file.lines.empty() || (notMovable_ && *notMovable_ == file.key)) return nullptr;
    if (::faccessat(AT_FDCWD, credentialFolderPath().c_str(), W_OK, AT_EACCESS) != 0) return nullptr;
    std::vector<Fate> fates(file.lines.size(), Fate::Keep);
    bool movedAny = false;
    for (size_t next = 0; next < file.lines.size() && std::chrono::steady_clock::now() < until; ++next) {
        const Entry e = entryAt(file, next);
        // A line is as old as the file at most: a password the keyring got
        // after that (while the file could not lose the line) stays there,
        // and the line goes.
        auto reply = SecretServiceKeyring::put(e.space, e.credential.user, e.credential.password, e.isDefault,
                                               savedNs(file), until, SecretServiceKeyring::PutIf::NoNewer);
        if (reply.status == KeyringStatus::NoService) {
            noteNoService(reply.why);
            return nullptr;
        }
        if (reply.done() && reply.keptNewer) {
            fates[next] = Fate::Drop, movedAny = true;
            continue;
        }
        std::vector<KeyringCredential> there;
        if (reply.done() && SecretServiceKeyring::list(e.space, there, until).done() &&
            std::any_of(there.begin(), there.end(), [&](const KeyringCredential& k) {
                return k.user == e.credential.user && k.password == e.credential.password;
            }))
            fates[next] = Fate::Drop, movedAny = true;
    }
    if (!movedAny) return nullptr;
    auto rest = rewritten(file, fates);
    std::string why;
    if (saveFile(rest, why)) return rest;
    notMovable_ = file.key;
    return nullptr;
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
    // A look-up waits for no other process: while another holds the folder,
    // the file is read as it stands, and nothing moves out of it this time.
    std::optional<FolderLock> folder;
    if (permanent.owns_lock()) folder.emplace(std::chrono::steady_clock::now(), false);
    // nullptr: a file that must not be written over, nor moved out of.
    std::string why;
    auto file = folder && !folder->busy() ? loadFileToChange(why) : nullptr;
    const bool mayMove = file != nullptr;
    // The file is replaced whole, never written in place: it reads whole without the lock too.
    if (!file) file = readFile();
    // The file as read answers: what moved from it is in the keyring now, read back there.
    std::vector<Entry> out;
    for (size_t line : linesOf(*file, space)) out.push_back(entryAt(*file, line));
    if (!permanent.owns_lock()) return out;
    if (mayMove) moveFileToKeyring(*file, halfwayTo(deadline));
    folder.reset();
    if (std::chrono::steady_clock::now() >= deadline) return out;
    std::vector<KeyringCredential> kept;
    auto reply = SecretServiceKeyring::list(space, kept, deadline);
    if (reply.status == KeyringStatus::NoService) noteNoService(reply.why);
    joinKeyring(out, kept, space, savedNs(*file));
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
    std::optional<FolderLock> folder;
    if (permanent.owns_lock()) folder.emplace(deadline, true);
    if (!folder || folder->busy())
        return storageError(kCredentialNotSavedError, "Credential not saved: the credential store stayed busy");
    // nullptr: a file that must not be written over.
    std::string why;
    auto file = loadFileToChange(why);
    if (file)
        if (auto rest = moveFileToKeyring(*file, halfwayTo(deadline))) file = rest;
    const int64_t saved = nowNs();
    auto reply = SecretServiceKeyring::put(space, credential.user, credential.password, true, saved, deadline);
    if (reply.status == KeyringStatus::Failed)
        return storageError(kCredentialNotSavedError, "Credential not saved: " + reply.why);
    bool changed = false;
    if (reply.done()) {
        // What the file still has of that user, or as the space's default, is
        // older than the keyring's now: it is taken out.
        auto seen = file ? file : readFile();
        auto fates = fatesFor(*seen, space, &credential.user, true, changed);
        if (!changed || (file && saveFile(rewritten(*file, fates), why))) return nullptr;
        // It stays (a symbolic link, a folder that cannot be written), older
        // than the keyring's save: the keyring's is found over it, in every
        // run, and a file written again later comes first. Only a file whose
        // time is not before the save (a clock set back) keeps its line
        // first: the new one is found over it for the run.
        if (savedNs(*readFile()) < saved) return nullptr;
        std::lock_guard<std::mutex> lock(mutex_);
        placeDefault(memory_, credential, space);
        return storageError(kCredentialNotKeptOnDiskError,
                            "Credential saved in the keyring but found for this run only: the credential file " +
                                storeFilePath() + " keeps an older one and " +
                                (file ? "cannot be written (" + why + ")" : why));
    }
    noteNoService(reply.why);
    // Writing would lose what the file holds: the credential lives for the run.
    if (!file) return keepForRun(credential, space, " is not written over");
    auto next = rewritten(*file, fatesFor(*file, space, &credential.user, true, changed), {{space, credential, true}});
    if (saveFile(next, why)) return nullptr;
    // Its folder cannot be written, the disk is full, or it would be too large: nothing is lost for the run.
    if (!toldNotWritten_.exchange(true))
        foundation::warnLine("the credential file " + storeFilePath() + " cannot be written (" + why +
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
    std::optional<FolderLock> folder(std::in_place, deadline, false);
    std::string why;
    if (auto file = folder->busy() ? nullptr : loadFileToChange(why)) {
        bool changed = false;
        auto fates = fatesFor(*file, space, nullptr, true, changed);
        if (changed) saveFile(rewritten(*file, fates), why);
    }
    folder.reset();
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
    // One credential a user: what memory holds is what look-ups find first.
    const size_t inMemory = out.size();
    for (auto& e : permanentEntries(space, deadlineAfter(wait)))
        if (std::none_of(out.begin(), out.begin() + long(inMemory),
                         [&](const UrlCredential& c) { return c.user == e.credential.user; }))
            out.push_back(std::move(e.credential));
    return out;
}

// Why the file may still hold the user's credential of the space after a
// remove: empty when it does not.
std::string CredentialStorage::removeFromFile(const UrlCredential& credential, const ProtectionSpace& space,
                                              Deadline deadline) const {
    FolderLock folder(deadline, false);
    if (folder.busy()) return "the credential store stayed busy";
    std::string why;
    auto file = loadFileToChange(why);
    if (!file) {
        // A file that is left as it is, but can be read, may not hold it.
        auto seen = readFile();
        const auto lines = linesOf(*seen, space);
        const bool holds =
            seen->state != FileReading::State::Read || std::any_of(lines.begin(), lines.end(), [&](size_t line) {
                return entryAt(*seen, line).credential.user == credential.user;
            });
        return holds ? "the credential file " + storeFilePath() + " " + why : "";
    }
    bool changed = false;
    auto fates = fatesFor(*file, space, &credential.user, false, changed);
    if (!changed || saveFile(rewritten(*file, fates), why)) return "";
    return "the credential file " + storeFilePath() + " cannot be written (" + why + ")";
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
    const std::string stillInFile = removeFromFile(credential, space, deadline);
    // The call's wait ran out on the file (another process held the store
    // all along): that is what failed, and the keyring is not asked, which
    // could only answer that it did not in time.
    if (!stillInFile.empty() && std::chrono::steady_clock::now() >= deadline)
        return storageError(kCredentialNotRemovedError, "Credential not removed: " + stillInFile);
    auto reply = SecretServiceKeyring::remove(space, credential.user, deadline);
    if (reply.status == KeyringStatus::NoService) noteNoService(reply.why);
    if (reply.status == KeyringStatus::Failed)
        return storageError(kCredentialNotRemovedError, "Credential not removed from the keyring: " + reply.why);
    if (!stillInFile.empty()) return storageError(kCredentialNotRemovedError, "Credential not removed: " + stillInFile);
    return nullptr;
}

void CredentialStorage::resetMemory() {
    std::lock_guard<std::mutex> lock(mutex_);
    memory_.clear();
    toldUnreadable_ = false;
    toldNotWritten_ = false;
}

}  // namespace net
