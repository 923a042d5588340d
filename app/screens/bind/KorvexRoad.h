#pragma once
// The bind screen's payment road: the user names the account, its payment
// account is looked up (command 32), the payment service's client app is
// called with it (or its installation offered), and when the app hands a
// token back the phone binds with it (command 34, after a first-bind
// handshake).

#include <string>

#include "app/screens/bind/BindOutcome.h"

class BindViewController;

class KorvexRoad {
public:
    KorvexRoad(BindViewController& screen, BindOutcome& outcome);

    // The user-defaults key of the mark that the binding with a handed-back
    // token (command 34) is out: set before it goes, gone once it has ended
    // whichever way. A program closed meanwhile finds it at the next start.
    static constexpr const char* kBindOutKey = "korvexbindout";

    void registerCommands();
    // The road's button: asks for the account's name.
    void start();
    // The name was given: its payment account is looked up.
    void nameGiven(const std::string& name);
    // The user's answers to calling the app and to installing it.
    void handOffAnswered(int buttonIndex);
    void installAnswered(int buttonIndex);
    // Looks whether the app has handed back (on every appearance). While a
    // binding is under way the hand-back is left stored, to be read once the
    // binding has ended. A binding with a handed-back token that a closed
    // program left out ends as one whose outcome is not known.
    void handBackCheck();
    // The binding's overlay is gone: a hand-back that came meanwhile is read
    // now, unless the phone got bound (or may have been).
    void bindEnded();

private:
    void handleAccount(const CommandReply& reply);
    bool bindUnderWay() const;

    BindViewController& screen_;
    BindOutcome& outcome_;
    std::string korvexCount_, kvToken_;
    // A hand-back came while the binding was under way.
    bool handBackWaits_ = false;
    // The binding ended without a readable reply: the server may have bound
    // the phone.
    bool bindOutcomeUnknown_ = false;
    // Command 34 went out from this screen and has not ended.
    bool bindOut_ = false;
};
