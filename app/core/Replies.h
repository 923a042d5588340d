#pragma once
// Server replies read into small typed structs. Each reply struct has one
//   static foundation::Result<T> fromValue(const foundation::Value& value);
// that returns the struct, or an error (kReplyErrorDomain, kReplyMalformed,
// its message naming the member) when the value is not an object, a
// required member is missing, or a member has the wrong type.
// Handlers read the struct instead of walking the JSON themselves.

#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

// Never destroyed: a request thread may still read a reply while the
// process exits.
inline const std::string& kReplyErrorDomain = *new std::string("ReplyErrorDomain");
enum ReplyErrorCode : int {
    kReplyNotJson = 1,         // "the reply is not JSON"
    kReplyMalformed = 2,       // not an object, or a member missing or mistyped
    kReplyNotEnvelope = 3,     // the body is not the wrapper (Envelope.h)
    kReplyUndecipherable = 4,  // the wrapper's content does not decipher
};

// Reads the members of one reply object and keeps the first problem.
class ReplyReader {
public:
    explicit ReplyReader(const foundation::Value& value);

    // False once anything was missing or mistyped (or the value is no object).
    bool ok() const { return error_.empty(); }
    // The first problem, such as `member "sid" is missing`; empty when ok().
    const std::string& error() const { return error_; }

    // A text member: a string as it is; a number, boolean or null as the
    // platform prints it (description()). Arrays, objects, data and dates
    // are mistyped.
    std::optional<std::string> text(const char* name);
    // The same, but a missing member is no problem (nullopt).
    std::optional<std::string> optionalText(const char* name);
    // An integer member (a number or a text holding only an integer).
    std::optional<long long> integer(const char* name);
    std::optional<long long> optionalInteger(const char* name);
    // A boolean member (true/false, or the numbers 0 and 1).
    std::optional<bool> boolean(const char* name);
    std::optional<bool> optionalBoolean(const char* name);
    // A yes or no the server also spells as text ("cert", "otp"): true/false,
    // the numbers 0 and 1, or the texts "true", "false", "1" and "0"; any
    // other text is none of them.
    std::optional<bool> flag(const char* name);
    std::optional<bool> optionalFlag(const char* name);
    // An array member.
    std::optional<foundation::Array> array(const char* name);

    // What a member is used as, checked where the reply is read, so that a
    // value the app cannot use fails the reply instead of reaching the store
    // or the screen.
    // A token key: the hex text of its bytes (an even number of hex digits,
    // at least two). null, "", a number (which would lose digits), odd
    // lengths and other characters fail.
    std::optional<std::string> key(const char* name);
    // A server time in milliseconds since 1970 (a number or a text holding
    // only an integer), from the year 2001 to the year 2200: null, "",
    // fractions, negatives and times no clock shows fail.
    std::optional<long long> time(const char* name);
    // A name the app shows or hands on (an account's): a non-empty text.
    std::optional<std::string> words(const char* name);
    // The same, but a missing member is no problem (nullopt).
    std::optional<long long> optionalTime(const char* name);
    // An id the app sends back (a session's, a pending binding's): a
    // non-empty text, or an integer number as the platform prints it.
    std::optional<std::string> id(const char* name);
    // A count of things shown to the user: an integer from 0 to 2^31 - 1.
    std::optional<long long> count(const char* name);
    // A bit mask of `bits` bits: an integer from 0 below 2^bits; missing is
    // no problem (nullopt).
    std::optional<long long> optionalMask(const char* name, int bits);
    // Words the server has for the user, shown as they are: a non-empty
    // text. Anything else (missing, null, "", a number, an array, an
    // object) is no words and no problem: the screen has its own notice.
    std::optional<std::string> optionalWords(const char* name);

    // Fails the reply for a member that read but cannot be used, such as
    // `member "sid" is not a token`.
    void refuse(const char* name, const char* problem) { fail(name, problem); }

    // Hands the result back: the struct when ok(), else the problem.
    template <class T>
    foundation::Result<T> finish(T value) const {
        if (ok()) return value;
        return foundation::Error::make(kReplyErrorDomain, kReplyMalformed, error_);
    }

private:
    const foundation::Value* member(const char* name, bool required);
    void fail(const char* name, const char* problem);

    const foundation::Value& value_;
    std::string error_;
};

// The handshake's reply (command 0): the session id and the positions of
// the proof. A "sid" of "null" means the binding is gone.
struct HandshakeReply {
    std::string sid;
    std::optional<std::string> question;

    static foundation::Result<HandshakeReply> fromValue(const foundation::Value& value);
};

// The payment account of an account (command 32), asked by the bind screen
// and by the offer to turn payment verification on: "result" 202 with the
// account's "username", its token "sid" and whether the user holds a digital
// certificate ("cert"); 414 with the server's "message" (no words without a
// non-empty text); 415 when the payment service could not be asked; anything
// else: no payment account.
struct KorvexAccountReply {
    long long result = 0;
    std::optional<std::string> username;
    std::optional<long long> sid;
    bool cert = false;
    std::optional<std::string> message;

    static foundation::Result<KorvexAccountReply> fromValue(const foundation::Value& value);
};
// The notice for a command 32 result other than 202.
std::string korvexRefusalNotice(const KorvexAccountReply& reply);

// The binding reply (commands 16, 31 op 2 and 34): "result" is 202 (the
// binding screen) or "true" (the older serial synchroniser) when the server
// took the binding; then "checktime" (server time in milliseconds) and "bid"
// (the token key) follow, and a reply that took the binding without a usable
// key or time does not read (the phone could make no right code with it).
// "nick" names the account a refused device is already bound to.
struct BindReply {
    std::optional<std::string> result;
    std::optional<long long> checktime;
    std::optional<std::string> bid;
    std::optional<std::string> nick;

    // The server took the binding: the screen's 202 or the synchroniser's
    // "true". Then bid and checktime are set and usable.
    bool bound() const { return code() == 202 || accepted(); }
    bool accepted() const { return result == std::optional<std::string>("true"); }
    // The result as an integer (0 when missing or not a number).
    long long code() const;
    // The server time in whole seconds (0 without a checktime).
    long long serverSeconds() const { return checktime ? *checktime / 1000 : 0; }

    static foundation::Result<BindReply> fromValue(const foundation::Value& value);
};
