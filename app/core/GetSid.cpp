#include "app/core/GetSid.h"

#include "app/core/DBController.h"
#include "app/core/DeviceIdentity.h"
#include "app/core/Envelope.h"
#include "app/core/Replies.h"
#include "app/core/StoreKeys.h"
#include "app/core/rsaUtil.h"
#include "lib/http/HttpRequest.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"

namespace {

std::string describeValue(const std::map<std::string, std::string>& record, const char* key) {
    auto it = record.find(key);
    return it == record.end() ? "(null)" : it->second;
}

}  // namespace

Answer GetSid::getSid(const std::string& mode) {
    sendMac(mode);
    return answer_;
}

std::string GetSid::payloadText(const Answer& answer, const std::string& mode) {
    const auto& who = mode == "0" ? answer.mac : answer.uuid;
    return TextPayload(ServerCommand::Handshake, {who ? *who : std::string("(null)"), mode}).text();
}

std::optional<std::string> GetSid::proof(const std::string& question, const std::string& hmacText) {
    std::string out;
    for (const std::string& piece : foundation::split(question, ",")) {
        // A piece reads as its leading number, an empty piece as 0.
        const long long position = foundation::textLongLongValue(piece);
        if (position < 0 || position >= (long long)hmacText.size()) return std::nullopt;
        out.push_back(hmacText[size_t(position)]);
    }
    return out;
}

void GetSid::readReply(const std::string& plain, Answer& answer) {
    foundation::Result<foundation::Value> json = ReplyEnvelope::json(plain);
    if (json && ReplyEnvelope::isRemoteLogOut(*json)) {
        answer.answer = AnswerRemoteLogout;
        return;
    }
    if (!json) {
        foundation::log("handshake: ", json.error()->message);
        answer.answer = AnswerNetworkError;
        return;
    }
    auto reply = HandshakeReply::fromValue(*json);
    if (!reply) {
        foundation::log("handshake: ", reply.error()->message);
        answer.answer = AnswerNetworkError;
        return;
    }
    answer.sid = reply->sid;
    if (reply->sid == "null") {
        answer.answer = AnswerRemoteLogout;
        return;
    }
    if (!reply->question) {
        answer.answer = AnswerNetworkError;
        return;
    }
    answer.longAnswer = reply->question;
    const std::string key = answer.mac.value_or("(null)");
    auto p = proof(*reply->question, HachMac::hachMac(key, reply->sid));
    answer.answer = p ? *p : std::string(AnswerNetworkError);
    if (!p) foundation::log("handshake: a position of the question lies outside the proof");
}

void GetSid::sendMac(const std::string& mode) {
    answer_ = Answer();
    if (mode == "0") {
        answer_.mac = IdentifierAddition::firstBindIdentifier();
        answer_.uuid = CreateUUID::createUUID();
    } else {
        std::map<std::string, std::string> record;
        if (auto db = DBController::openExisting()) {
            if (auto rows = db->querryTable()) record = std::move(*rows);
            db->closeDatabase();
        }
        answer_.uuid = describeValue(record, StoreKeys::uuid);
        answer_.mac = describeValue(record, StoreKeys::mac);
    }

    auto address = requestAddressForPayload(payloadText(answer_, mode));
    if (!address) {
        answer_.answer = AnswerNetworkError;
        return;
    }
    auto request = http::HttpRequest::requestWithURL(*address);
    request->setTimeOutSeconds(kTimeOutSeconds);
    // Refused as it arrives, inflated or not: a larger reply is no handshake,
    // and deciphering it whole would hold this thread for as long as its
    // blocks take.
    request->setMaxResponseBodySize(kMaxReplyBytes);
    if (willStart_ && !willStart_(request)) {
        answer_.answer = AnswerNetworkError;
        return;
    }
    request->startSynchronous();
    if (request->error()) {
        answer_.answer = AnswerNetworkError;
        return;
    }
    foundation::Result<std::string> plain = ReplyEnvelope::open(request->responseString().value_or(""));
    if (!plain) {
        // No envelope, or content that does not decipher.
        foundation::log("handshake: ", plain.error()->message);
        answer_.answer = AnswerNetworkError;
        return;
    }
    readReply(*plain, answer_);
}
