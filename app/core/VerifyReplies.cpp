#include "app/core/VerifyReplies.h"

#include "app/core/Replies.h"

foundation::Result<PollReply> PollReply::fromValue(const foundation::Value& value) {
    ReplyReader r(value);
    PollReply reply;
    reply.success = r.optionalBoolean("isSuccess").value_or(false);
    if (reply.success) {
        std::optional<foundation::Array> results = r.array("results");
        for (const foundation::Value& entry : results.value_or(foundation::Array{})) {
            if (!entry.isDictionary()) continue;
            ReplyReader e(entry);
            VerifyRequest request;
            const std::optional<std::string> time = e.optionalText("time"), business = e.optionalText("business");
            request.time = time.value_or("(null)");
            request.location = e.optionalText("location").value_or("(null)");
            request.business = business.value_or("(null)");
            request.named = time && business;
            request.checkid = e.optionalText("checkid").value_or("(null)");
            if (e.ok()) reply.results.push_back(std::move(request));
        }
    }
    return r.finish(reply);
}

foundation::Result<LetGoReply> LetGoReply::fromValue(const foundation::Value& value) {
    ReplyReader r(value);
    LetGoReply reply;
    reply.success = r.optionalBoolean("isSuccess").value_or(false);
    reply.message = r.optionalWords("message");
    return r.finish(reply);
}
