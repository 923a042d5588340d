#include "app/screens/bind/SerialRoad.h"

#include <algorithm>

#include "app/core/Envelope.h"
#include "app/core/OutMark.h"
#include "app/core/connectNetCheck.h"
#include "app/cycle/Constants.h"
#include "app/screens/bind/BindViewController.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Font.h"

using namespace BindModel;

SerialRoad::SerialRoad(BindViewController& screen, BindOutcome& outcome) : screen_(screen), outcome_(outcome) {}

void SerialRoad::registerCommand() {
    // Command 16: the serial, after a first-bind handshake.
    ScreenCommand serial =
        ScreenCommand::bindingStep(BindViewController::kTagSerial, {ServerCommand::BindSerial}, "正在绑定...请稍候");
    // Only "10" ends the road before sending: any other answer goes to the
    // server, whose reply is told as every bind reply is.
    serial.sendsLogOutAnswer = true;
    serial.assembleURL = [this](const Answer& answer, const foundation::Value& argument) -> std::optional<std::string> {
        outcome_.rememberAnswer(answer);
        const foundation::String* text = argument.asString();
        if (!text || !isSerial(*text)) return std::nullopt;
        return requestAddressForPayload(
            serialPayload(answer, *text, DeviceFields::of(foundation::device()), pushToken()));
    };
    serial.onReply = [this](const CommandReply& reply) { outcome_.handleReply(reply, Road::Serial); };
    serial.onFailure = [this](http::HttpRequest&) { outcome_.failed(Road::Serial, kNetworkNotice, std::nullopt); };
    serial.onOutcomeUnknown = [this] { outcome_.failed(Road::Serial, kBindUnknownNotice, std::nullopt); };
    serial.onFinished = [this] {
        bindOut_ = false;
        outmark::clear(kBindOutKey);
    };
    screen_.registerCommand(std::move(serial));
}

std::shared_ptr<ui::TextField> SerialRoad::makeField(const ui::Rect& frame) {
    field_ = std::make_shared<ui::TextField>(frame);
    field_->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field_->setFont(ui::Font::systemFont(20));
    field_->setTextAlignment(ui::TextAlignment::Center);
    field_->setPlaceholder(kSerialPrompt);
    field_->setPlaceholderColor(ui::Color::darkGrayColor());
    field_->traits().autocapitalizationType = ui::TextAutocapitalizationType::None;
    field_->setReturnKeyType(ui::ReturnKeyType::Done);
    field_->setDelegate(&screen_);
    field_->addTarget(
        &screen_, [this](ui::Control*, const ui::Event*) { numOfTextField(); }, ui::kControlEventEditingChanged);
    return field_;
}

void SerialRoad::numOfTextField() {
    const std::string text = field_->text();
    if (!serialWantsSubmit(text)) return;
    field_->resignFirstResponder();
    initFinish(text);
}

void SerialRoad::initFinish(const std::string& serial) {
    if (!isSerial(serial)) {
        outcome_.notice(kSerialLengthNotice);
    } else if (!connectNetCheck().connectToNetwork()) {
        outcome_.notice(kNetworkNotice);
    } else {
        submit(serial);
        BindOutcome::track(Road::Serial, std::string("codeStartBind"));
    }
    // The field is empty again: its placeholder asks for the serial.
    field_->setText("");
}

void SerialRoad::submit(const std::string& serial) {
    // Marked out before it goes: the server may bind the phone while the
    // program ends before the reply (the key comes only in it). Without the
    // mark nothing is sent.
    if (!outmark::set(kBindOutKey, "serial binding")) {
        outcome_.notice(kSaveFailedNotice);
        return;
    }
    outcome_.setSerial(serial);
    bindOut_ = screen_.popOutProgressHUD(BindViewController::kTagSerial, foundation::Value(serial));
    if (!bindOut_) outmark::clear(kBindOutKey);
}

void SerialRoad::leftOutCheck() {
    if (bindOut_ || !outmark::isSet(kBindOutKey)) return;
    // As when the running screen gets no readable reply: the server may have
    // bound the phone, whose key never came.
    foundation::log("serial binding: command 16 was out when the program ended");
    outmark::clear(kBindOutKey);
    outcome_.failed(Road::Serial, kBindUnknownNotice, std::nullopt);
}

void SerialRoad::backBroad() {
    field_->resignFirstResponder();
    field_->setText("");
}

void SerialRoad::didBeginEditing() {
    moveView(true);
    BindOutcome::track(Road::Serial, std::string("codeInputPush"));
}

void SerialRoad::didEndEditing() { moveView(false); }

void SerialRoad::moveView(bool up) {
    if (up == viewMovedUp_) return;
    viewMovedUp_ = up;
    const bool tall = Constants::isTallScreen();
    const double distance = tall ? 70 : 160;
    const double duration = tall ? 0.3 : 0.5;
    auto root = screen_.viewRef();
    const ui::Rect frame = root->frame();
    const double dy = up ? -distance : distance;
    // The view grows by what it moves up, so that its own background still
    // reaches the bottom of the window (a desktop shows no keyboard there).
    const ui::Rect moved{frame.x(), frame.y() + dy, frame.width(), std::max(0.0, frame.height() - dy)};
    ui::View::animate(duration, 0, ui::kAnimationOptionBeginFromCurrentState, [root, moved] { root->setFrame(moved); });
}
