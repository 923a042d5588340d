#pragma once
// Takes the steps of a road in the app, and draws the next step at random
// from what the app shows: a tap on what is visible and enabled, typing into
// the field in focus, the bar's back button, the background, a memory
// warning, a restart, a wait, a fault of the server's next answer to a
// command or a store that can write no more.

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/app/roads/RoadsApp.h"
#include "tests/app/roads/Steps.h"
#include "tests/support/FileSizeLimit.h"

namespace roads {

class Walker {
public:
    explicit Walker(RoadsApp& app) : app_(app) {}

    // Takes the step; false when what it acts on is not shown (the step
    // then does nothing, as a person's tap on nothing).
    bool take(const Step& step);
    // A step drawn for the app as it stands.
    Step draw(std::mt19937_64& rng);
    // The store can write again (a round's end).
    void storeWritable() { full_.reset(); }
    bool storeRefuses() const { return full_ != nullptr; }
    // Every text typed so far, and each field's whole text after typing.
    const std::vector<std::string>& typed() const { return typed_; }
    // The fault kind the server's next answer to the command was scripted
    // with (the server takes its scripts in order), "none" when nothing
    // was; taken off as the request is seen.
    std::string takeArmed(int command);

private:
    bool tapStep(const Step& step);
    bool switchStep(const std::string& rest);
    bool scanStep(const std::string& text);
    bool fillStep(bool submit);
    bool faultStep(const std::string& rest);
    bool keyStep(const Step& step);
    bool lifeStep(const Step& step);
    bool scriptMutation(int command, std::mt19937_64* rng, const std::string& which);
    Step drawTap(std::mt19937_64& rng);
    Step drawFault(std::mt19937_64& rng);
    Step drawTyping(std::mt19937_64& rng);
    std::optional<Step> drawServerSide(std::mt19937_64& rng);

    RoadsApp& app_;
    std::unique_ptr<testsupport::FileSizeLimit> full_;
    std::vector<std::string> typed_;
    std::map<int, std::deque<std::string>> armed_;
};

}  // namespace roads
