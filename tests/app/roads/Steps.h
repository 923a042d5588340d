#pragma once
// A road through the app is a list of steps, one a line, each a word and
// what it acts on:
//   tap TEXT              the frontmost visible view showing TEXT
//   label LABEL           the frontmost visible view with that accessibility label
//   at X Y                a window point
//   swipe X Y             a finger across the row at the window point, right to left
//   scroll X Y DY         a finger from the point DY points up (down when negative)
//   switch TITLE on|off   the on or off half of the switch in the row titled TITLE
//   type TEXT             keys typed (the rest of the line, spaces and all)
//   clear                 the focused field emptied
//   return                the Return key
//   back                  the bar's back button
//   background            the app to the background and back
//   memory                a memory warning
//   restart               the app closed and started again on its data folder
//   wait SECONDS          the clock moved on
//   fault COMMAND KIND    the server's next answer to the command goes wrong
//                         (KIND: see kFaultKinds)
//   store refuse|ok       the store's files can grow no more (a full disk), or can again
//   server NAME JSON      a control of the test server (account state set up)
//   url URL               another app opens the app with URL
//   fill [submit]         every empty shown field given what the test server
//                         knows for what it asks (phone, password, serial,
//                         the account's name on an alert); with "submit",
//                         then the first button below the last field
//   scan TEXT             on the bind screen, the QR road with the camera
//                         showing TEXT as a QR code
//   unbound               (before the first start) the phone starts unbound
//   seed KEY VALUE        (before the first start) a store row written
// A failing road is printed in this form, and the corpus keeps it so.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace roads {

struct Step {
    std::string word;
    std::string rest;
    std::string text() const { return rest.empty() ? word : word + " " + rest; }
    static Step parse(const std::string& line);
};

using Road = std::vector<Step>;

// The ways a reply goes wrong. "-applied": the server made the change first.
inline const std::vector<std::string> kFaultKinds = {
    "drop-applied",       // the connection closes without an answer
    "late-applied",       // held past the request's time-out
    "garbled-applied",    // content that is not whole blocks
    "http500-applied",    // an error page
    "http500",            // an error page, nothing changed
    "busy",               // a page that is not JSON, nothing changed
    "handshake-refused",  // the handshake's reply cannot be read ("10")
    "yes-other-id",       // a yes naming another protection (command 12)
    "yes-no-id",          // a yes naming none
    "mutate",             // a field of the real answer replaced (see Faults.cpp)
};

// One entry of the corpus: a seed to walk, or a road to replay.
struct CorpusEntry {
    std::string name;
    std::optional<uint64_t> seed;
    Road road;
};

// Reads the corpus: "seed N [name]" lines, and "road NAME" ... "end" blocks
// of steps; "#" starts a comment line.
std::vector<CorpusEntry> readCorpus(const std::string& path);
// Appends an entry (a failing seed's road) to the file.
void appendToCorpus(const std::string& path, const CorpusEntry& entry);

}  // namespace roads
