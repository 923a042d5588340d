#pragma once
// The security server's commands: each one's number, as a payload carries it
// ("<number>;<fields>", or "service": "<number>" in a JSON payload), under
// one name. The payloads take a ServerCommand, so a number is spelled here
// and nowhere else.

enum class ServerCommand : int {
    Handshake = 0,            // the sid and the question a signed command answers
    Lock = 10,                // the lock types; the account lock's hours on or off
    ProtectionStatus = 11,    // which protections are on, and the lock
    ProtectionChange = 12,    // one protection on or off
    SecurityLog = 13,         // the security log's events
    AccountData = 14,         // the account's data: operation 0 person centre, 1 main screen, 2 badge
    ChangePassword = 15,      // a new password for the account
    BindSerial = 16,          // binding with the serial code
    SafePhone = 17,           // the safe phone: remote de-registration (operations 0, 2, 3), push (1)
    SecurityLogEdit = 18,     // log events marked read (operation 0) or one deleted (1)
    LetGo = 19,               // lets a pending login through
    ServerTime = 20,          // the server's time, bare, for the calibration
    PendingLogins = 21,       // the logins waiting for approval
    StartPinTime = 22,        // the server's time for the start PIN
    Advert = 23,              // the advert, past the version the store has
    LogOut = 24,              // de-registers this phone from the account
    NewFeatures = 25,         // what is new in this version
    ForgottenPin = 26,        // checks the phone and password for a forgotten PIN
    CheckIn = 27,             // the daily check-in
    Suggestion = 28,          // the user's suggestion
    TextMessageBinding = 31,  // binding by text message: operations 0 look-up, 1 poll, 2 bind
    PaymentAccount = 32,      // the payment client's account, by name
    PaymentHandBack = 33,     // a token the payment client hands back
    PaymentBinding = 34,      // binding with the payment client's account
};

// The number a payload writes.
constexpr int commandNumber(ServerCommand command) { return static_cast<int>(command); }
