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

// What a command does to what the server holds.
enum class CommandEffect {
    // It only reads: a reply that is lost changes nothing.
    Reads,
    // It changes what the server holds: when its request went out and no
    // readable reply came back, the server may well have done it, so a screen
    // does not report such an outcome as a failure (ScreenCommand's
    // onOutcomeUnknown).
    Changes,
};

// The operation field of a command whose operations all have one effect.
inline constexpr int kAnyOperation = -1;

// A command as a screen sends it: the command, and its operation where the
// command's operations differ in effect (the lock's "type", the text-message
// binding's first field).
struct CommandUse {
    ServerCommand command = ServerCommand::Handshake;
    int operation = kAnyOperation;
};

// The catalogue: each command's effect, an operation's own row before the
// command's row for any operation.
struct CommandEffectRow {
    ServerCommand command;
    int operation;
    CommandEffect effect;
};
inline constexpr CommandEffectRow kCommandEffects[] = {
    {ServerCommand::Handshake, kAnyOperation, CommandEffect::Reads},
    {ServerCommand::Lock, 0, CommandEffect::Reads},  // the lock types; 1 and 2 close and open the lock
    {ServerCommand::Lock, kAnyOperation, CommandEffect::Changes},
    {ServerCommand::ProtectionStatus, kAnyOperation, CommandEffect::Reads},
    {ServerCommand::ProtectionChange, kAnyOperation, CommandEffect::Changes},
    {ServerCommand::SecurityLog, kAnyOperation, CommandEffect::Reads},
    {ServerCommand::AccountData, kAnyOperation, CommandEffect::Reads},
    {ServerCommand::ChangePassword, kAnyOperation, CommandEffect::Changes},
    {ServerCommand::BindSerial, kAnyOperation, CommandEffect::Changes},
    {ServerCommand::SafePhone, kAnyOperation, CommandEffect::Changes},
    {ServerCommand::SecurityLogEdit, kAnyOperation, CommandEffect::Changes},  // read marks, deletions
    {ServerCommand::LetGo, kAnyOperation, CommandEffect::Changes},
    {ServerCommand::ServerTime, kAnyOperation, CommandEffect::Reads},
    {ServerCommand::PendingLogins, kAnyOperation, CommandEffect::Reads},
    {ServerCommand::StartPinTime, kAnyOperation, CommandEffect::Reads},
    {ServerCommand::Advert, kAnyOperation, CommandEffect::Reads},
    {ServerCommand::LogOut, kAnyOperation, CommandEffect::Changes},
    {ServerCommand::NewFeatures, kAnyOperation, CommandEffect::Reads},
    {ServerCommand::ForgottenPin, kAnyOperation, CommandEffect::Reads},
    {ServerCommand::CheckIn, kAnyOperation, CommandEffect::Changes},
    {ServerCommand::Suggestion, kAnyOperation, CommandEffect::Changes},
    {ServerCommand::TextMessageBinding, 0, CommandEffect::Reads},  // the look-up
    {ServerCommand::TextMessageBinding, 1, CommandEffect::Reads},  // the poll; 2 binds
    {ServerCommand::TextMessageBinding, kAnyOperation, CommandEffect::Changes},
    {ServerCommand::PaymentAccount, kAnyOperation, CommandEffect::Reads},
    {ServerCommand::PaymentHandBack, kAnyOperation, CommandEffect::Changes},
    {ServerCommand::PaymentBinding, kAnyOperation, CommandEffect::Changes},
};

// The effect of a command as sent: the row of its operation, else the
// command's row for any operation. A command without a row counts as one
// that changes what the server holds, which asks the most of a screen.
constexpr CommandEffect effectOf(CommandUse use) {
    if (use.operation != kAnyOperation)
        for (const CommandEffectRow& row : kCommandEffects)
            if (row.command == use.command && row.operation == use.operation) return row.effect;
    for (const CommandEffectRow& row : kCommandEffects)
        if (row.command == use.command && row.operation == kAnyOperation) return row.effect;
    return CommandEffect::Changes;
}
