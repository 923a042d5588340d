#pragma once
// Permanent credentials in the desktop's keychain: the Secret Service on the
// session bus (a keyring daemon), reached through libsecret. Each credential
// is one item of the schema "org.quenta.Credential", its attributes naming
// the protection space (host, port, protocol, realm, proxy, proxy-type), the
// user, whether it is the space's default and when it was saved ("saved",
// nanoseconds of the real-time clock: what tells it from an older password
// the credential file may still hold); the password is the item's secret.
// Items go to the keyring's default collection.
//
// Every call is bounded by a deadline: what the service has not answered by
// then is cancelled and reported as Failed. Nothing here prompts: a locked
// keyring, or one with no default collection, is reported as Failed too.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/CredentialStorage.h"

namespace net {

enum class KeyringStatus {
    Done,
    NoService,  // no session bus, or nothing on it provides the Secret Service
    Failed,     // the service is there but refused, is locked, or did not answer in time
};

struct KeyringReply {
    KeyringStatus status = KeyringStatus::Done;
    std::string why;  // for NoService and Failed: what happened, for people
    // put() with PutIf::NoNewer: the keyring kept the user's newer password
    // and stored nothing (Done).
    bool keptNewer = false;
    bool done() const { return status == KeyringStatus::Done; }
};

struct KeyringCredential {
    std::string user;
    std::string password;
    bool isDefault = false;
    // When the password was saved, in nanoseconds since 1970 of the real-time
    // clock (as a file's times); an item saved before the keyring kept it
    // counts from the start of the second the keyring last changed it.
    int64_t savedNs = 0;
};

class SecretServiceKeyring {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    // The credentials of the space, one per user, the default (at most one)
    // first. Where an interrupted save left two items of one user, or two
    // defaults, the one saved last counts.
    static KeyringReply list(const ProtectionSpace& space, std::vector<KeyringCredential>& out, Deadline deadline);
    // Saves the user's password in the space, replacing what the keyring had
    // for that user, with the time it was saved (savedNs, as
    // KeyringCredential has it). With makeDefault it becomes the space's
    // default and any other default of the space stops being one. Done once
    // the item is stored; what is tidied after that cannot undo it. With
    // PutIf::NoNewer a password of the user saved after savedNs stays, and
    // nothing is stored (keptNewer); nor does the space's default saved
    // after savedNs stop being one.
    enum class PutIf { Always, NoNewer };
    static KeyringReply put(const ProtectionSpace& space, const std::string& user, const std::string& password,
                            bool makeDefault, int64_t savedNs, Deadline deadline, PutIf condition = PutIf::Always);
    // Removes the user's credential from the space.
    static KeyringReply remove(const ProtectionSpace& space, const std::string& user, Deadline deadline);
    // The space keeps its credentials but has no default any more.
    static KeyringReply clearDefault(const ProtectionSpace& space, Deadline deadline);
};

}  // namespace net
