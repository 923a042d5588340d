// The running program's door for a second start: a real Unix socket in a
// real folder, served on the main run loop, called from another thread as a
// second process calls it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DataFolderLock.h"
#include "platform/foundation/InstanceChannel.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"

namespace {

using foundation::DataFolderLock;
using foundation::InstanceChannel;
using foundation::RunLoop;

struct Door {
    explicit Door(std::string folder) : folder(std::move(folder)) {
        auto held = DataFolderLock::acquire(this->folder);
        if (!held) return;
        lock = *std::move(held);
        auto opened =
            InstanceChannel::open(*lock, [this](const InstanceChannel::Request& r) { delivered.push_back(r); });
        if (opened) channel = *std::move(opened);
    }
    // Hands the request over from another thread while the main loop serves
    // the door; null when it was taken, else the error handOver gave.
    foundation::ErrorRef handOver(const InstanceChannel::Request& request) {
        foundation::ErrorRef error;
        auto done = std::async(std::launch::async, [&] { return InstanceChannel::handOver(folder, request, &error); });
        RunLoop::main().runUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                 testsupport::patience(30));
        const bool taken = done.get();
        EXPECT_EQ(taken, error == nullptr) << "false comes with an error, true without";
        return taken ? nullptr : error;
    }
    // A raw caller: sends these bytes, ends its side and reads the answer
    // while the main loop serves the door.
    std::string call(const std::string& bytes) {
        auto done = std::async(std::launch::async, [&] {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string path = foundation::joinPath(folder, InstanceChannel::kFileName);
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
            std::string answer;
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                for (size_t sent = 0; sent < bytes.size();) {
                    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += size_t(n);
                }
                shutdown(fd, SHUT_WR);
                char buffer[64];
                while (true) {
                    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    answer.append(buffer, size_t(n));
                }
            }
            close(fd);
            return answer;
        });
        RunLoop::main().runUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                 testsupport::patience(30));
        return done.get();
    }
    // Runs the main loop until what was taken has been delivered.
    void settle() { RunLoop::main().drain(); }

    std::string folder;
    std::unique_ptr<DataFolderLock> lock;
    std::unique_ptr<InstanceChannel> channel;
    std::vector<InstanceChannel::Request> delivered;
};

TEST(InstanceChannel, ARequestReachesTheHolderOnTheMainThreadAndOnlyThere) {
    Door door(foundation::joinPath(testsupport::tempDir("door"), "data"));
    ASSERT_TRUE(door.channel);
    const std::string path = foundation::joinPath(door.folder, InstanceChannel::kFileName);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const InstanceChannel::Request request{"kavocenter://nimbra/?%7B%22memo%22%7D", "com.korvex.client"};
    EXPECT_EQ(door.handOver(request), nullptr);
    door.settle();
    ASSERT_EQ(door.delivered.size(), 1u);
    EXPECT_EQ(door.delivered[0].url, request.url);
    EXPECT_EQ(door.delivered[0].sourceApplication, request.sourceApplication);
    // Without a source, as a start without --source-app.
    EXPECT_EQ(door.handOver({"kavocenter://x", ""}), nullptr);
    door.settle();
    ASSERT_EQ(door.delivered.size(), 2u);
    EXPECT_EQ(door.delivered[1].sourceApplication, "");

    // Closed with its program, the door is gone, and the next holder opens
    // it again over what a killed one would leave.
    door.channel.reset();
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    ASSERT_TRUE(foundation::writeFileAtomically(path, "left behind"));
    auto again = InstanceChannel::open(*door.lock, [](const InstanceChannel::Request&) {});
    ASSERT_TRUE(again) << again.error()->message;
}

// The holder's function that throws, or closes the door from its own call:
// the exception goes to the main loop's runner with the request answered,
// the door serves the next one, and a door closed from inside the call is
// gone whole. A door opened with no function is refused.
TEST(InstanceChannel, AHolderThatThrowsOrClosesTheDoorFromItsCall) {
    Door door(foundation::joinPath(testsupport::tempDir("door"), "data"));
    ASSERT_TRUE(door.channel);
    door.channel.reset();
    int calls = 0;
    auto opened = InstanceChannel::open(*door.lock, [&](const InstanceChannel::Request& r) {
        ++calls;
        if (r.url == "kavocenter://throw") throw std::runtime_error("holder");
        if (r.url == "kavocenter://close") door.channel.reset();
    });
    ASSERT_TRUE(opened);
    door.channel = *std::move(opened);
    // Delivered while the main loop serves the caller, or after.
    EXPECT_THROW(
        {
            door.handOver({"kavocenter://throw", ""});
            door.settle();
        },
        std::runtime_error);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(door.handOver({"kavocenter://close", ""}), nullptr);
    door.settle();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(door.channel);
    EXPECT_NE(access(foundation::joinPath(door.folder, InstanceChannel::kFileName).c_str(), F_OK), 0);

    auto none = InstanceChannel::open(*door.lock, {});
    ASSERT_FALSE(none);
    EXPECT_NE(none.error()->message.find("no function"), std::string::npos) << none.error()->message;
}

TEST(InstanceChannel, WhatIsNotARequestIsRefusedAndNothingIsDelivered) {
    Door door(foundation::joinPath(testsupport::tempDir("door"), "data"));
    ASSERT_TRUE(door.channel);
    using namespace std::string_literals;
    const std::string longest(InstanceChannel::kMaxURLBytes - 4, 'a');
    const std::vector<std::pair<std::string, std::string>> calls = {
        {""s, "nothing"},
        {"kavocenter://x"s, "no end"},
        {"kavocenter://x\0"s, "no source"},
        {"kavocenter://x\0a\0b\0"s, "a third field"},
        {"kavocenter://x\0a\0tail"s, "bytes after the source"},
        {"kavocenter://x\n\0a\0"s, "a line break in the URL"},
        {"\xff\xfe://x\0a\0"s, "not UTF-8"},
        {"://x\0a\0"s, "no scheme"},
        {"noscheme\0a\0"s, "no colon"},
        {"kavocenter://x\0com/evil\0"s, "a slash in the source"},
        {"kavocenter://x\0"s + std::string(InstanceChannel::kMaxSourceBytes + 1, 'a') + "\0"s, "a long source"},
        {"http:" + longest + "\0a\0"s, "a URL one byte too long"},
        {std::string(InstanceChannel::kMaxRequestBytes * 4, 'k'), "a flood"},
    };
    for (const auto& [bytes, what] : calls) EXPECT_EQ(door.call(bytes), "refused\n") << what;
    door.settle();
    EXPECT_TRUE(door.delivered.empty());
    // The longest that may pass does, and the door still serves.
    EXPECT_EQ(door.call("http:" + std::string(InstanceChannel::kMaxURLBytes - 5, 'a') + "\0"s +
                        std::string(InstanceChannel::kMaxSourceBytes, 'b') + "\0"s),
              "ok\n");
    door.settle();
    ASSERT_EQ(door.delivered.size(), 1u);
    EXPECT_EQ(door.delivered[0].url.size(), InstanceChannel::kMaxURLBytes);

    // The second start checks the same way before it calls.
    foundation::ErrorRef refused;
    EXPECT_FALSE(InstanceChannel::handOver(door.folder, {"kavocenter://x\x01", "com.korvex.client"}, &refused));
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(refused->is(foundation::kFoundationErrorDomain, InstanceChannel::kRefusedError));
    EXPECT_NE(refused->message.find("链接含有无效的字符"), std::string::npos) << refused->message;
    door.settle();
    EXPECT_EQ(door.delivered.size(), 1u);
}

namespace {

int connectTo(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads a connected caller's answer while the main loop serves the door.
std::string readAnswer(int fd) {
    std::string answer;
    RunLoop::main().runUntil(
        [&] {
            char buffer[16];
            const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) answer.append(buffer, size_t(n));
            return n == 0 || (n < 0 && errno != EAGAIN);
        },
        testsupport::patience(30));
    return answer;
}

}  // namespace

// Once the locked folder is gone, nothing handed over could be kept: the
// door answers "gone" and delivers nothing, whether the folder was renamed
// away (and another made at its path), or removed while a caller was on the
// line.
TEST(InstanceChannel, OnceTheFolderIsGoneRequestsAreTurnedAwayAndNothingIsDelivered) {
    const std::string parent = testsupport::tempDir("door");
    {
        Door door(foundation::joinPath(parent, "moved"));
        ASSERT_TRUE(door.channel);
        const std::string away = door.folder + ".old";
        ASSERT_EQ(rename(door.folder.c_str(), away.c_str()), 0);
        ASSERT_TRUE(foundation::createDirectories(door.folder));
        // The door moved with the folder: a second start on the old folder
        // reaches it, and is told why its URL was not taken.
        door.folder = away;
        const foundation::ErrorRef refused = door.handOver({"kavocenter://nimbra/?%7B%7D", "com.korvex.client"});
        ASSERT_NE(refused, nullptr);
        EXPECT_TRUE(refused->is(foundation::kFoundationErrorDomain, InstanceChannel::kFolderGoneError))
            << refused->message;
        EXPECT_NE(refused->message.find("禾盾正在运行，但无法把链接交给它：它的数据文件夹 " + away +
                                        " 已在运行中被删除或替换"),
                  std::string::npos)
            << refused->message;
        door.settle();
        EXPECT_TRUE(door.delivered.empty());
    }
    {
        Door door(foundation::joinPath(parent, "removed"));
        ASSERT_TRUE(door.channel);
        const int caller = connectTo(foundation::joinPath(door.folder, InstanceChannel::kFileName));
        ASSERT_GE(caller, 0);
        std::error_code ec;
        std::filesystem::remove_all(door.folder, ec);
        ASSERT_FALSE(ec) << ec.message();
        const std::string request = std::string("kavocenter://x") + '\0' + "a" + '\0';
        ASSERT_EQ(send(caller, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
        shutdown(caller, SHUT_WR);
        EXPECT_EQ(readAnswer(caller), "gone\n");
        close(caller);
        door.settle();
        EXPECT_TRUE(door.delivered.empty());
    }
}

TEST(InstanceChannel, CallersThatSayNothingHoldUpNobodyAndAreDroppedAtTheTimeLimit) {
    foundation::ManualClockScope clock;
    Door door(foundation::joinPath(testsupport::tempDir("door"), "data"));
    ASSERT_TRUE(door.channel);
    const std::string path = foundation::joinPath(door.folder, InstanceChannel::kFileName);
    std::vector<int> silent;
    // A few silent callers: the next one is served at once.
    for (int i = 0; i < 4; ++i) silent.push_back(connectTo(path));
    EXPECT_EQ(door.handOver({"kavocenter://first", "a"}), nullptr);
    // Every place taken by silent ones: one more caller waits in the queue...
    while (silent.size() < InstanceChannel::kMaxCallers) silent.push_back(connectTo(path));
    for (int fd : silent) ASSERT_GE(fd, 0);
    const int waiting = connectTo(path);
    ASSERT_GE(waiting, 0) << "the queue had no room";
    const std::string request = std::string("kavocenter://queued") + '\0' + "a" + '\0';
    ASSERT_EQ(send(waiting, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    shutdown(waiting, SHUT_WR);
    // ...and is served when the silent ones go at their limit.
    clock->advance(InstanceChannel::kCallerTimeLimit + 1);
    const std::string answer = readAnswer(waiting);
    close(waiting);
    EXPECT_EQ(answer, "ok\n");
    for (int fd : silent) {
        pollfd p{fd, POLLIN, 0};
        char c;
        EXPECT_TRUE(poll(&p, 1, int(testsupport::patience(10) * 1000)) == 1 && recv(fd, &c, 1, 0) == 0)
            << "a silent caller was not dropped";
        close(fd);
    }
    door.settle();
    ASSERT_EQ(door.delivered.size(), 2u);
    EXPECT_EQ(door.delivered[1].url, "kavocenter://queued");
}

TEST(InstanceChannel, ManyCallersAtOnceAreAllServed) {
    Door door(foundation::joinPath(testsupport::tempDir("door"), "data"));
    ASSERT_TRUE(door.channel);
    constexpr int kCallers = 32;
    std::vector<std::future<std::pair<bool, foundation::ErrorRef>>> calls;
    for (int i = 0; i < kCallers; ++i)
        calls.push_back(std::async(std::launch::async, [&door, i] {
            foundation::ErrorRef error;
            const bool taken =
                InstanceChannel::handOver(door.folder, {"kavocenter://x/" + std::to_string(i), "a"}, &error);
            return std::make_pair(taken, error);
        }));
    RunLoop::main().runUntil(
        [&] {
            for (auto& c : calls)
                if (c.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
            return true;
        },
        testsupport::patience(60));
    for (auto& c : calls) {
        auto [taken, error] = c.get();
        EXPECT_TRUE(taken);
        EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    }
    door.settle();
    EXPECT_EQ(door.delivered.size(), size_t(kCallers));
}

TEST(InstanceChannel, AFolderWhosePathIsLongerThanASocketAddressStillHasADoor) {
    std::string folder = testsupport::tempDir("door");
    while (folder.size() < 140) folder = foundation::joinPath(folder, "a-rather-long-folder-name");
    Door door(folder);
    ASSERT_TRUE(door.lock);
    ASSERT_TRUE(door.channel);
    EXPECT_EQ(door.handOver({"kavocenter://long", "com.korvex.client"}), nullptr);
    door.settle();
    ASSERT_EQ(door.delivered.size(), 1u);
    EXPECT_EQ(door.delivered[0].url, "kavocenter://long");
}

}  // namespace
