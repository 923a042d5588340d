#include "tests/app/roads/Walker.h"

#include <cmath>
#include <vector>

#include "app/core/StoreKeys.h"
#include "app/screens/bind/BindViewController.h"
#include "app/start/KAVOAppDelegate.h"
#include "lib/json/JsonParser.h"
#include "lib/json/JsonWriter.h"
#include "lib/kit/KAVOCustomCells.h"
#include "lib/kit/SwSegmentedControl.h"
#include "lib/reader/ScanCaptureReader.h"
#include "lib/reader/ScanReaderView.h"
#include "lib/reader/ScanReaderViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Capture.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/app/roads/Facts.h"
#include "tests/app/roads/ViewReading.h"
#include "tests/support/TestSupport.h"
#include "tests/support/reader/QrPicture.h"

namespace roads {

namespace {

using foundation::Value;

size_t pick(std::mt19937_64& rng, size_t n) { return n ? size_t(rng() % n) : 0; }

template <class T>
const T& pickOf(std::mt19937_64& rng, const std::vector<T>& items) {
    return items[pick(rng, items.size())];
}

// What a tap may land on: an enabled control, a table row, a view that
// recognises gestures or carries an accessibility label.
bool tappable(ui::View* v) {
    if (auto* c = dynamic_cast<ui::Control*>(v)) return c->isEnabled();
    if (dynamic_cast<ui::TableViewCell*>(v)) return true;
    if (!ui::gestureRecognizers(*v).empty()) return true;
    return !v->accessibilityLabel().empty();
}

void collectTappable(ui::View* v, std::vector<ui::View*>& out) {
    if (!shownItself(*v) || !v->isUserInteractionEnabled()) return;
    if (tappable(v)) out.push_back(v);
    for (const auto& s : v->subviews()) collectTappable(s.get(), out);
}

void collectScrollers(ui::View* v, std::vector<ui::View*>& out) {
    if (!shownItself(*v) || !v->isUserInteractionEnabled()) return;
    if (auto* s = dynamic_cast<ui::ScrollView*>(v); s && v->bounds().height() > 200) out.push_back(v);
    for (const auto& s : v->subviews()) collectScrollers(s.get(), out);
}

// Whether a tap at the view's centre reaches it (nothing covers it).
bool reachable(shell::Driver& driver, ui::View* v) {
    const ui::Rect r = v->convertRectToView(v->bounds(), nullptr);
    const ui::Point centre{r.origin.x + r.width() / 2, r.origin.y + r.height() / 2};
    if (!driver.window().bounds().containsPoint(centre)) return false;
    ui::View* hit = driver.window().hitTest(centre, nullptr);
    return hit && (hit == v || hit->isDescendantOfView(v));
}

// The step that taps the view, named as a person would find it again.
Step describeTap(shell::Driver& driver, ui::View* v, std::mt19937_64& rng) {
    if (dynamic_cast<SwSegmentedControl*>(v)) {
        if (auto title = rowTitleOf(*v)) return {"switch", *title + (rng() % 2 ? " on" : " off")};
    }
    const std::string text = textOf(*v);
    if (!text.empty()) {
        ui::View* found = driver.findByText(text);
        if (found && (found == v || found->isDescendantOfView(v) || v->isDescendantOfView(found))) return {"tap", text};
    }
    if (!v->accessibilityLabel().empty() && driver.findByAccessibilityLabel(v->accessibilityLabel()) == v)
        return {"label", v->accessibilityLabel()};
    const ui::Rect r = v->convertRectToView(v->bounds(), nullptr);
    return {"at",
            std::to_string(int(r.origin.x + r.width() / 2)) + " " + std::to_string(int(r.origin.y + r.height() / 2))};
}

const std::vector<std::string> kTypings = {
    "",       "1234",      "4321",  "13900001111", "13812345678",
    "abc123", "pass;word", "a,b;c", "测试 文本",   "12345678901234567890123456789012345678901234567890",
    "Q3T7K9", "0000",      " ",
};

// What the test server knows, so that a road gets past the checks: the
// account's serial and name (the bindings), the safe phone's pair the
// set-ups give it (SafePhoneSetUp in test_roads.cpp), a start PIN, a
// password of a length the server takes.
const std::vector<std::string> kKnownTypings = {
    "Q3T7K9", "demo@quenta.test", "13900001111", "123456", "abc123", "1234", "13812345678",
};

// The known value for a field, by what it asks for (its placeholder); a
// field without one on an alert asks for the account's name (the SMS and
// payment bindings). "" when none is known.
std::string knownValueFor(const ui::TextField& field) {
    const std::string& asks = field.placeholder();
    if (asks.find("手机") != std::string::npos) return "13900001111";
    if (asks.find("密码") != std::string::npos) return "123456";
    if (asks.find("序列号") != std::string::npos) return "Q3T7K9";
    for (ui::View* v = field.superview(); v; v = v->superview())
        if (dynamic_cast<ui::AlertView*>(v)) return asks.empty() ? "demo@quenta.test" : "";
    return "";
}

// The payment client's hand-back of the token the test server's payment
// service issues (its default), as the client app opens this app with it.
const std::string kPaymentHandBack =
    "kavocenter://nimbra/?%7B%22memo%22%3A%7B%22ResultStatus%22%3A9000%2C%22result%22%3A%22"
    "token%3D%5C%22kvtoken-demo-0001%5C%22%22%7D%7D";

// The commands the app sends, for the server's faults.
const std::vector<int> kCommands = {0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 24, 26, 27, 28, 31, 32, 33, 34};
// The commands whose answers the mutation knows the shape of.
const std::vector<int> kMutable = {11, 13, 21};
const std::vector<std::string> kMutations = {"null", "\"\"", "[]", "{}", "true", "-1", "3000000000", "\"abc\"", "gone"};

}  // namespace

bool Walker::take(const Step& step) {
    const std::string& w = step.word;
    if (w == "tap" || w == "label" || w == "at" || w == "swipe" || w == "scroll") return tapStep(step);
    if (w == "switch") return switchStep(step.rest);
    if (w == "scan") return scanStep(step.rest);
    if (w == "fill") return fillStep(step.rest == "submit");
    if (w == "fault") return faultStep(step.rest);
    if (w == "type" || w == "clear" || w == "return" || w == "back") return keyStep(step);
    return lifeStep(step);
}

bool Walker::tapStep(const Step& step) {
    shell::Driver& d = app_.driver();
    if (step.word == "tap") {
        // Of the views showing the text, the frontmost a tap reaches that
        // acts (a button, a row) before a caption.
        std::vector<ui::View*> all = d.findAllByText(step.rest);
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            for (ui::View* v = *it; v; v = v->superview())
                if (tappable(v) && reachable(d, v)) return d.tap(v) != nullptr;
        return d.tapText(step.rest) != nullptr;
    }
    if (step.word == "label") return d.tapAccessibilityLabel(step.rest) != nullptr;
    double x = 0, y = 0;
    if (std::sscanf(step.rest.c_str(), "%lf %lf", &x, &y) != 2) return false;
    if (step.word == "swipe") return d.drag(ui::Point{x + 60, y}, ui::Point{x - 60, y}) != nullptr;
    if (step.word == "scroll") {
        // "scroll X Y DY": a finger from the point DY points up (down when negative).
        double dy = 0;
        if (std::sscanf(step.rest.c_str(), "%*lf %*lf %lf", &dy) != 1) return false;
        d.drag(ui::Point{x, y}, ui::Point{x, y - dy}, 12);
        d.advance(2);  // the table comes to rest
        return true;
    }
    return d.tap(ui::Point{x, y}) != nullptr;
}

bool Walker::switchStep(const std::string& rest) {
    const size_t space = rest.rfind(' ');
    if (space == std::string::npos) return false;
    const std::string title = rest.substr(0, space);
    const bool on = rest.substr(space + 1) == "on";
    SwSegmentedControl* control = switchInRow(app_.driver().window(), title);
    if (!control) return false;
    const ui::Rect r = control->convertRectToView(control->bounds(), nullptr);
    app_.driver().tap(ui::Point{r.origin.x + r.width() * (on ? 0.25 : 0.75), r.origin.y + r.height() / 2});
    return true;
}

// The bind screen's QR road, its camera a feed of one picture: the text as
// a QR code. One frame goes through the reader, its result on the main thread.
bool Walker::scanStep(const std::string& text) {
    auto* bind = dynamic_cast<BindViewController*>(shownScreenNamed(app_.driver().window(), "BindViewController"));
    if (!bind || bind->qrReader()) return false;
    const std::string path = testsupport::tempDir("roads-qr") + "/code.png";
    if (!readertest::qrPicture(text, 480, 640).image->writePNG(path)) return false;
    media::FileFeedDevice::Options options;
    options.framesPerSecond = 0;
    std::shared_ptr<media::FileFeedDevice> feed = media::FileFeedDevice::open({path}, options).valueOr(nullptr);
    if (!feed) return false;
    media::CaptureDevice::setDefaultDevice(feed);
    if (!app_.driver().tapText("扫描二维码绑定")) return false;
    ScanReaderViewController* reader = bind->qrReader();
    if (!reader) return false;
    app_.driver().advance(0.3);  // the camera starts on the turn after the appearance
    if (!feed->pushFrame()) return false;
    reader->readerView()->captureReader()->captureOutput()->waitUntilIdle();
    app_.driver().settle();
    return true;
}

// Every empty shown field that asks for something the server knows is
// given it, as a person fills a form in.
bool Walker::fillStep(bool submit) {
    shell::Driver& d = app_.driver();
    bool filled = false;
    for (ui::TextField* field : visibleFields(d.window())) {
        const std::string value = knownValueFor(*field);
        if (!field->text().empty() || value.empty()) continue;
        const ui::Rect r = field->convertRectToView(field->bounds(), nullptr);
        d.tap(ui::Point{r.origin.x + r.width() / 2, r.origin.y + r.height() / 2});
        if (focusedField(d.window()) != field) continue;
        d.type(value);
        typed_.push_back(value);
        typed_.push_back(field->text());
        filled = true;
    }
    if (!filled || !submit) return filled;
    // Then the first button below the form's last field, as a person sends it.
    double below = 0;
    for (ui::TextField* field : visibleFields(d.window()))
        below = std::max(below, field->convertRectToView(field->bounds(), nullptr).maxY());
    std::vector<ui::View*> all;
    collectTappable(&d.window(), all);
    ui::View* button = nullptr;
    double top = 1e9;
    for (ui::View* v : all) {
        const double y = v->convertRectToView(v->bounds(), nullptr).origin.y;
        if (dynamic_cast<ui::Button*>(v) && y >= below && y < top && reachable(d, v)) {
            button = v;
            top = y;
        }
    }
    if (button) d.tap(button);
    return true;
}

bool Walker::keyStep(const Step& step) {
    shell::Driver& d = app_.driver();
    if (step.word == "back") return d.tapAccessibilityLabel("返回") != nullptr;
    if (step.word == "return") {
        d.pressKey(ui::Key::Return);
        return true;
    }
    ui::TextField* field = focusedField(d.window());
    if (!field) return false;
    if (step.word == "clear") {
        for (size_t i = field->text().size(); i > 0; --i) d.backspace();
        return true;
    }
    d.type(step.rest);
    typed_.push_back(step.rest);
    typed_.push_back(field->text());
    return true;
}

bool Walker::lifeStep(const Step& step) {
    const std::string& w = step.word;
    auto& application = ui::Application::shared();
    if (w == "background") {
        application.resignActive();
        application.enterBackground();
        app_.driver().advance(1);
        application.enterForeground();
        application.becomeActive();
    } else if (w == "memory") {
        app_.driver().sendMemoryWarning();
    } else if (w == "restart") {
        // A full disk stays full: the app starts again on a store that
        // refuses writes until "store ok".
        app_.restart();
    } else if (w == "wait") {
        app_.driver().advance(std::atof(step.rest.c_str()));
    } else if (w == "store") {
        if (step.rest == "refuse" && !full_) full_ = std::make_unique<testsupport::FileSizeLimit>(512);
        if (step.rest == "ok") full_.reset();
    } else if (w == "unbound") {
        app_.unbind();
        return !app_.started();
    } else if (w == "seed") {
        const size_t space = step.rest.find(' ');
        if (space == std::string::npos || app_.started()) return false;
        app_.seed(step.rest.substr(0, space), step.rest.substr(space + 1));
        return true;
    } else if (w == "server") {
        const size_t space = step.rest.find(' ');
        return space != std::string::npos && app_.control(step.rest.substr(0, space), step.rest.substr(space + 1));
    } else if (w == "url") {
        // From the payment client app, as its hand-back comes.
        if (!application.deliverIncomingURL(step.rest, KAVOAppDelegate::kPaymentClientBundleID)) return false;
    } else {
        return false;
    }
    app_.driver().settle();
    return true;
}

bool Walker::faultStep(const std::string& rest) {
    int command = 0;
    char kind[64] = {0}, arg[128] = {0};
    if (std::sscanf(rest.c_str(), "%d %63s %127[^\n]", &command, kind, arg) < 2) return false;
    const std::string k = kind;
    foundation::Dictionary entry{{"command", command}};
    const bool applied = k.size() > 8 && k.compare(k.size() - 8, 8, "-applied") == 0;
    if (applied) entry.set("apply", true);
    const std::string base = applied ? k.substr(0, k.size() - 8) : k;
    if (base == "late") {
        app_.scriptHeld(command, true);
        armed_[command].push_back(k);
        return true;
    }
    if (base == "drop" || base == "garbled" || base == "http500") {
        entry.set("fault", base);
    } else if (base == "busy") {
        entry.set("fault", "not-json");
    } else if (base == "handshake-refused") {
        entry = foundation::Dictionary{{"command", 0}, {"fault", "garbled"}};
    } else if (base == "yes-other-id" || base == "yes-no-id") {
        foundation::Dictionary reply{{"isSuccess", true}};
        if (base == "yes-other-id") reply.set("protect", std::string(arg[0] ? arg : "6"));
        entry = foundation::Dictionary{{"command", 12}, {"apply", true}, {"reply", reply}};
    } else if (base == "mutate") {
        if (!scriptMutation(command, nullptr, arg)) return false;
        armed_[command].push_back(k);
        return true;
    } else {
        return false;
    }
    if (!app_.control("script", *JsonWriter().stringWithObject(Value(entry)))) return false;
    const Value* scripted = entry.find("command");
    armed_[scripted ? scripted->intValue() : command].push_back(k);
    return true;
}

std::string Walker::takeArmed(int command) {
    auto it = armed_.find(command);
    if (it == armed_.end() || it->second.empty()) return "none";
    std::string kind = it->second.front();
    it->second.pop_front();
    return kind;
}

bool Walker::scriptMutation(int command, std::mt19937_64*, const std::string& which) {
    // "FIELD=VALUE": the server's real answer for its state now, with the
    // field replaced (VALUE "gone": left out).
    const size_t eq = which.find('=');
    if (eq == std::string::npos) return false;
    const std::string field = which.substr(0, eq), value = which.substr(eq + 1);
    std::optional<foundation::Dictionary> reply = answerFor(app_.serverState(), command);
    if (!reply) return false;
    if (value == "gone") {
        reply->remove(field);
    } else {
        auto parsed = JsonParser().objectWithString("[" + value + "]");
        if (!parsed || !parsed->asArray() || parsed->asArray()->empty()) return false;
        reply->set(field, parsed->asArray()->front());
    }
    foundation::Dictionary entry{{"command", command}, {"reply", Value(*reply)}};
    return app_.control("script", *JsonWriter().stringWithObject(Value(entry)));
}

Step Walker::draw(std::mt19937_64& rng) {
    const unsigned r = unsigned(rng() % 100);
    if (r < 4) {
        if (auto step = drawServerSide(rng)) return *step;
    }
    // A screen with fields is a form: it is filled in as often as tapped.
    if (r < 56 && !visibleFields(app_.driver().window()).empty() && rng() % 3 == 0)
        return rng() % 2 ? Step{"fill", rng() % 2 ? "submit" : ""} : drawTyping(rng);
    if (r < 56) return drawTap(rng);
    if (r < 64) return {"back", ""};
    if (r < 72) return drawTyping(rng);
    if (r < 83) return drawFault(rng);
    if (r < 86) return {"wait", pickOf(rng, std::vector<std::string>{"1", "7", "31", "3600"})};
    if (r < 89) return {"background", ""};
    if (r < 91) return {"memory", ""};
    if (r < 95) return {"restart", ""};
    return {"store", full_ ? "ok" : "refuse"};
}

Step Walker::drawTap(std::mt19937_64& rng) {
    std::vector<ui::View*> all, reached;
    if (rng() % 6 == 0) {
        // A table or scroll view moved up or down, to rows out of sight.
        std::vector<ui::View*> scrollers;
        collectScrollers(&app_.driver().window(), scrollers);
        if (!scrollers.empty()) {
            ui::View* v = pickOf(rng, scrollers);
            const ui::Rect r = v->convertRectToView(v->bounds(), nullptr);
            const int dy = rng() % 3 == 0 ? -200 : 200;
            return {"scroll", std::to_string(int(r.origin.x + r.width() / 2)) + " " +
                                  std::to_string(int(r.origin.y + r.height() / 2 + dy / 2)) + " " + std::to_string(dy)};
        }
    }
    collectTappable(&app_.driver().window(), all);
    for (ui::View* v : all)
        if (reachable(app_.driver(), v)) reached.push_back(v);
    if (reached.empty()) return {"back", ""};
    // Half the time a control (a button, a switch, a field) rather than
    // any row or label: a help page's many rows would take most taps, and
    // the buttons lead on.
    std::vector<ui::View*> controls;
    for (ui::View* v : reached)
        if (dynamic_cast<ui::Control*>(v)) controls.push_back(v);
    ui::View* v = !controls.empty() && rng() % 2 ? pickOf(rng, controls) : pickOf(rng, reached);
    if (dynamic_cast<ui::TableViewCell*>(v) && rng() % 4 == 0) {
        // Across the row, as a person offers a row for deletion.
        const ui::Rect r = v->convertRectToView(v->bounds(), nullptr);
        return {"swipe", std::to_string(int(r.origin.x + r.width() / 2)) + " " +
                             std::to_string(int(r.origin.y + r.height() / 2))};
    }
    return describeTap(app_.driver(), v, rng);
}

Step Walker::drawTyping(std::mt19937_64& rng) {
    if (!focusedField(app_.driver().window())) {
        // A field to type in, if the screen has one.
        std::vector<ui::TextField*> fields = visibleFields(app_.driver().window());
        if (fields.empty()) return drawTap(rng);
        ui::TextField* f = pickOf(rng, fields);
        const ui::Rect r = f->convertRectToView(f->bounds(), nullptr);
        return {"at", std::to_string(int(r.origin.x + r.width() / 2)) + " " +
                          std::to_string(int(r.origin.y + r.height() / 2))};
    }
    const unsigned r = unsigned(rng() % 10);
    if (r == 0) return {"clear", ""};
    if (r == 1) return {"return", ""};
    const std::string& text = pickOf(rng, rng() % 2 ? kKnownTypings : kTypings);
    return text.empty() ? Step{"clear", ""} : Step{"type", text};
}

// What happens on the server's side or in another app while the app waits:
// the binding text of a pending SMS binding arrives, the payment client
// hands its token back, a login asks to be let through.
std::optional<Step> Walker::drawServerSide(std::mt19937_64& rng) {
    std::vector<Step> steps;
    auto sms = JsonParser().objectWithString(app_.server().controlGet("sms"));
    if (const foundation::Dictionary* sessions =
            sms && sms->get("sessions") ? sms->get("sessions")->asDictionary() : nullptr) {
        for (const auto& [sid, session] : *sessions) {
            const Value* arrived = session.get("arrived");
            if (arrived && !arrived->boolValue()) steps.push_back({"server", "sms {\"arrived\": true}"});
        }
    }
    const long long handedOff = foundation::UserDefaults::standard().integerForKey(StoreKeys::korvxboundstate);
    if (handedOff == 1 || handedOff == 2) steps.push_back({"url", kPaymentHandBack});
    const foundation::Value state = app_.serverState();
    const foundation::Array* pending = state.get("pending") ? state.get("pending")->asArray() : nullptr;
    if ((!pending || pending->empty()) && shownScreens(app_.driver().window()).count("KAVOMainFrameViewController"))
        steps.push_back({"server", R"(hub {"pending": [{"time": )" +
                                       std::to_string((long long)(foundation::clock().now() * 1000)) +
                                       R"(, "location": "杭州", "business": "登录"}]})"});
    if (shownScreenNamed(app_.driver().window(), "BindViewController"))
        steps.push_back({"scan", pickOf(rng, std::vector<std::string>{"Q3T7K9", "Q3T7K9", "ZZZZZZ", "Q3T7"})});
    if (steps.empty()) return std::nullopt;
    return pickOf(rng, steps);
}

Step Walker::drawFault(std::mt19937_64& rng) {
    const unsigned r = unsigned(rng() % 10);
    if (r == 0) return {"fault", "0 handshake-refused"};
    if (r == 1)
        return {"fault", "12 yes-other-id " + pickOf(rng, std::vector<std::string>{"6", "19", "601", "8", "22"})};
    if (r == 2) return {"fault", "12 yes-no-id"};
    if (r == 3) {
        const int command = pickOf(rng, kMutable);
        const std::string field =
            pickOf(rng, std::vector<std::string>{"isSuccess", "protects", "lock", "events", "results"});
        std::string value = pickOf(rng, kMutations);
        // A well-formed value of the fact itself is no fault but another
        // truth, which no app can tell from the server's: a yes listing no
        // protection, a lock said to be on. Such a draw takes a value of
        // another type.
        if ((field == "protects" && value == "[]") || (field == "lock" && value == "true")) value = "\"abc\"";
        return {"fault", std::to_string(command) + " mutate " + field + "=" + value};
    }
    const std::vector<std::string> kinds = {"drop-applied",    "late-applied", "garbled-applied",
                                            "http500-applied", "http500",      "busy"};
    // Half the time a command the app sent of late, so that the faults
    // reach what the screen in front sends (the bindings, the safe phone,
    // the let-go) as often as the commands every screen sends.
    std::vector<int> recent;
    const foundation::Array log = app_.serverLog();
    for (size_t i = log.size() > 12 ? log.size() - 12 : 0; i < log.size(); ++i)
        if (const Value* c = log[i].get("command"); c && c->intValue() != 0) recent.push_back(c->intValue());
    const int command = !recent.empty() && rng() % 2 ? pickOf(rng, recent) : pickOf(rng, kCommands);
    return {"fault", std::to_string(command) + " " + pickOf(rng, kinds)};
}

}  // namespace roads
