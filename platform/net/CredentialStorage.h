#pragma once
// The credential store: user names and passwords kept per protection space
// (a server's host, port, protocol and realm, or a proxy's host, port and
// realm). Session and none persistence stay in memory for the process.
//
// Credentials saved with permanent persistence go to the desktop's keychain,
// the Secret Service on the session bus (SecretServiceKeyring.h). Where no
// Secret Service answers (no session bus, nothing on it providing one) they
// go to the file <$QUENTA_HOME>/Library/Credentials/credentials instead,
// created with mode 0600 (readable by the user only); the debug log says so
// once. That file is NOT encrypted: the passwords in it are plain text,
// protected by the file's mode alone. While the file exists its credentials
// are found; once a Secret Service answers they move into it (stored there
// and read back before they leave the file), as many as fit in half of a
// call's wait, the rest at later calls; none moves out of a file that cannot
// be written (they could not be taken out of it). The file is read again
// only once it changed (its inode, size or times), into its text and an
// index of its lines by protection space, so a look-up parses only the lines
// of its own space; what this store writes is what it finds next, with no
// reading. Every change of the file (a save, a remove, a move into the
// keyring, a damaged file set aside) reads it and writes it under a lock on
// its folder that every process of the store takes, waited for within the
// call's wait: what one process saves is in what the next one reads.
//
// A keyring that is there but locked, refuses, or does not answer within the
// call's wait gives nothing for that call: a save fails with an error and
// writes no file, a lookup finds what memory and the file hold.
// Every call that may reach the keyring waits at most `wait` for it.
//
// A user whose password is both in the keyring and in the file (a file that
// could not lose its line when the keyring took a new one; one written where
// no keyring answered) counts once: the keyring's when it was saved after
// the file was last written, else the file's. Nothing older is moved into
// the keyring over a newer one. A list names each user of a space once.
//
// The file is never written over unless it was read: one that is there but
// cannot be read (its permissions, an I/O error, past kMaxCredentialFileBytes,
// or anything but a regular file at the path: a pipe, a folder, a device;
// none of them is waited on) is left as it is. Its credentials are not
// found, permanent credentials saved while no Secret Service answers are
// kept in memory for the run (kCredentialNotKeptOnDiskError), and a warning
// says why once. A symbolic link at the path is never replaced nor written
// through: it is treated alike, but the credentials of a file it leads to
// are found. A save that cannot be written (a folder that cannot be written)
// is kept for the run too, with one warning; a remove that cannot be written
// fails (kCredentialNotRemovedError), saying why. A last line with no newline
// that cannot be read is a line another writer is still appending, not
// damage: it is not found, and stays last, as it is, when the file is
// written. A file with a line that cannot be read is damaged: before anything is written or moved into the keyring
// it is set aside whole (to "credentials.damaged", then ".damaged-2", ...)
// with a warning, and its good lines go on in a clean file, which takes its
// place at once; a file another writer put at the path meanwhile (one that
// is not what the reading was kept under: its inode, size and times) is
// neither set aside nor replaced. A damaged file that cannot be set aside is left as
// it is, as an unreadable one, but its good lines are still found.

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"

namespace net {

struct ProtectionSpace {
    std::string host;
    int port = 0;
    std::string protocol;  // "http", "https"; empty for a proxy
    std::string realm;
    bool isProxy = false;
    std::string proxyType;  // "http" for an HTTP proxy
    bool operator==(const ProtectionSpace&) const = default;
};

enum class CredentialPersistence { None = 0, ForSession = 1, Permanent = 2 };

struct UrlCredential {
    std::string user;
    std::string password;
    CredentialPersistence persistence = CredentialPersistence::ForSession;
    bool operator==(const UrlCredential&) const = default;
};

// The domain of the store's errors and its codes.
inline const std::string kCredentialStorageErrorDomain = "CredentialStorageErrorDomain";
// A user, password, host or realm with a NUL byte, text that is not UTF-8,
// or more than kMaxCredentialFieldBytes.
inline constexpr int kCredentialInvalidError = 1;
// The keyring or the file did not take the credential; nothing was saved.
inline constexpr int kCredentialNotSavedError = 2;
// The keyring did not remove the credential.
inline constexpr int kCredentialNotRemovedError = 3;
// A permanent credential that no keyring took and the file could not keep
// (it is there but cannot be read, or cannot be written), or that the
// keyring took while the file keeps an older one of that user (or another
// default of the space) that cannot be taken out of it and whose time is not
// before the save (a clock set back), which look-ups would find first: it is
// kept in memory for the run only, found like the others until
// resetMemory() or the app's end.
inline constexpr int kCredentialNotKeptOnDiskError = 4;
inline constexpr size_t kMaxCredentialFieldBytes = 64 * 1024;
// The largest credential file read (or written): one past it is not read at
// all and counts as unreadable (left as it is). Far more than a real file
// holds (a credential line is some dozens of bytes), and enough for one
// credential of the largest fields.
inline constexpr size_t kMaxCredentialFileBytes = size_t(4) << 20;

class CredentialStorage {
public:
    using Wait = std::chrono::milliseconds;
    static constexpr Wait kDefaultWait{10000};

    static CredentialStorage& shared();

    // Makes the credential the default of the space (adding it if new).
    // nullptr when saved; kCredentialNotKeptOnDiskError when saved for the run
    // only; else what kept it from being saved (nothing was).
    foundation::ErrorRef setDefaultCredential(const UrlCredential& credential, const ProtectionSpace& space,
                                              Wait wait = kDefaultWait);
    std::optional<UrlCredential> defaultCredentialForProtectionSpace(const ProtectionSpace& space,
                                                                     Wait wait = kDefaultWait) const;
    std::vector<UrlCredential> credentialsForProtectionSpace(const ProtectionSpace& space,
                                                             Wait wait = kDefaultWait) const;
    // Removes the credential of that user from the space (memory, file and
    // keyring). nullptr when it is gone from all of them; else
    // kCredentialNotRemovedError, saying why (a file that cannot be read or
    // written, or a symbolic link, may still hold it).
    foundation::ErrorRef removeCredential(const UrlCredential& credential, const ProtectionSpace& space,
                                          Wait wait = kDefaultWait);
    // Forgets what is in memory (the file and keyring stay, and the warnings
    // about the file may be given again); for tests and log-out.
    void resetMemory();

    // Where permanent credentials are written when no Secret Service answers.
    static std::string storeFilePath();

private:
    struct Entry {
        ProtectionSpace space;
        UrlCredential credential;
        bool isDefault = false;
    };
    using Deadline = std::chrono::steady_clock::time_point;
    // What identifies a file's contents without reading it.
    struct FileKey {
        dev_t dev;
        ino_t ino;
        off_t size;
        time_t mtime;
        long mtimeNs;
        time_t ctime;
        long ctimeNs;
        bool linked;
        bool operator==(const FileKey&) const = default;
    };
    static FileKey keyOf(const struct stat& st, bool linked);
    // A good line of a file's text: where it begins (it ends at its newline
    // or the text's end), and the hash of its protection space (a look-up
    // parses only the lines of its own). Small: a file of short lines has
    // one for every few dozen bytes.
    struct Line {
        uint32_t offset;
        uint32_t space;
    };
    // What a read of the file found: its text and the index of its good
    // lines, and whether it was there, could be read, and had lines that
    // could not.
    struct FileReading {
        enum class State { Missing, Unreadable, Read } state = State::Missing;
        std::string why;  // Unreadable: what kept it from being read
        std::string text;
        std::vector<Line> lines;
        // A last line with no newline yet that cannot be read: a line another
        // writer is still appending, not damage; kept last, as it is, when the
        // file is written.
        size_t tornAt = std::string::npos;
        bool damaged = false;
        bool linked = false;  // a symbolic link is at the path (never written over)
        FileKey key{};        // the file read
    };
    // What becomes of a good line when the file is written again.
    enum class Fate : uint8_t { Keep, Drop, NotDefault };
    // The file as it is now (for reading only: its good credentials).
    std::shared_ptr<const FileReading> readFile() const;
    // The file for a call that may write it or move its credentials into
    // the keyring (under permanentMutex_): a damaged file set aside first;
    // nullptr, after a warning, when the file must not be written over.
    // `why` tells what keeps it from being written.
    std::shared_ptr<const FileReading> loadFileToChange(std::string& why) const;
    enum class SetAside { Done, Changed, Failed };
    // Sets the damaged file that was read aside (its copy's name in `copy`)
    // and puts its good lines in its place; Changed when another file is
    // at the path now, Failed (errno set) when it cannot be done.
    SetAside setAside(const FileReading& file, std::string& copy) const;
    static void indexLines(FileReading& file);
    // When the file's lines were saved at the latest (its modification time,
    // in nanoseconds since 1970); 0 when none was read.
    static int64_t savedNs(const FileReading& file);
    // What becomes of the file's lines when `user` (if given) leaves the
    // space, and with clearDefault its default stops being one; `changed`
    // when a line does not stay as it is.
    static std::vector<Fate> fatesFor(const FileReading& file, const ProtectionSpace& space, const std::string* user,
                                      bool clearDefault, bool& changed);
    // The text of a good line, without its newline.
    static std::string_view lineAt(const FileReading& file, size_t line);
    // The entry of a good line.
    static Entry entryAt(const FileReading& file, size_t line);
    // The indexes of the good lines of the space.
    static std::vector<size_t> linesOf(const FileReading& file, const ProtectionSpace& space);
    // The file's good lines as `fates` says (one per line), then `added`;
    // a torn last line stays last.
    static std::shared_ptr<FileReading> rewritten(const FileReading& file, const std::vector<Fate>& fates,
                                                  const std::vector<Entry>& added = {});
    // Writes the file (or removes it once it holds nothing); false, with
    // `why`, when it cannot be. What is written is what the next look-up finds.
    bool saveFile(const std::shared_ptr<FileReading>& next, std::string& why) const;
    bool removeFile() const;
    void forgetReading() const;
    // Warns once that the file is left as it is: it `what` ("cannot be read
    // (...)", "is a symbolic link"); goodLinesFound: its good lines are still found.
    void noteNotWrittenOver(const std::string& what, bool goodLinesFound = false) const;
    // The permanent credentials of the space: the file's, then the keyring's
    // (a user in both counts once, the newer of the two). Moves the file's
    // credentials into the keyring first, in half the time left, when it
    // answers; the rest move at later calls.
    std::vector<Entry> permanentEntries(const ProtectionSpace& space, Deadline deadline) const;
    // Moves the file's credentials into the keyring until `until`; what stays
    // in the file, or nullptr when it stays as it was.
    std::shared_ptr<const FileReading> moveFileToKeyring(const FileReading& file, Deadline until) const;
    // Takes the user's credential of the space out of the file: why the file
    // may still hold it, or nothing when it does not.
    std::string removeFromFile(const UrlCredential& credential, const ProtectionSpace& space, Deadline deadline) const;
    foundation::ErrorRef savePermanent(const UrlCredential& credential, const ProtectionSpace& space,
                                       Deadline deadline);
    // Keeps a permanent credential in memory for the run: kCredentialNotKeptOnDiskError, the file `why`.
    foundation::ErrorRef keepForRun(const UrlCredential& credential, const ProtectionSpace& space,
                                    const std::string& why);
    void noteNoService(const std::string& why) const;

    // A lock taken with a deadline, out of a mutex and a condition variable:
    // what std::timed_mutex does, in calls that ThreadSanitizer follows (it
    // cannot see a timed_mutex locked with a deadline of the steady clock).
    // For std::unique_lock.
    class DeadlineMutex {
    public:
        void lock();
        bool try_lock_until(Deadline deadline);
        void unlock();

    private:
        std::mutex mutex_;
        std::condition_variable released_;
        bool held_ = false;
    };

    mutable std::mutex mutex_;  // memory_
    std::vector<Entry> memory_;
    // The file and the keyring, one call at a time; taken with the call's deadline.
    mutable DeadlineMutex permanentMutex_;
    mutable std::atomic<bool> toldNoService_{false};
    mutable std::atomic<bool> toldUnreadable_{false};
    mutable std::atomic<bool> toldNotWritten_{false};
    // The last reading of the file and what identified it.
    mutable std::mutex readMutex_;
    mutable std::shared_ptr<const FileReading> lastRead_;
    mutable FileKey lastReadKey_{};
    // A file whose moved credentials could not be taken out of it (its
    // folder cannot be written): they are not moved again (under permanentMutex_).
    mutable std::optional<FileKey> notMovable_;
};

}  // namespace net
