// A process may end (exit(), main returning) while its worker threads are in
// the middle of the core's work: a reply being deciphered or refused, a code
// being made, a document or a statement failing, the store being read or
// replaced, the network being checked. The exit must not pull what they use
// from under them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/core/CoreConstants.h"
#include "app/core/DBController.h"
#include "app/core/Envelope.h"
#include "app/core/GetOtp.h"
#include "app/core/connectNetCheck.h"
#include "app/core/rsaUtil.h"
#include "lib/json/JsonParser.h"
#include "lib/json/JsonWriter.h"
#include "lib/sql/SqlDatabase.h"

namespace {

// In a child: three threads loop over the work until the exit, which comes
// once each has done a few rounds. The child's exit status is the answer.
[[noreturn]] void workThenExit() {
    alarm(60);  // a child that hangs in its exit ends all the same, and fails
    static std::atomic<int> rounds[3];
    const auto work = [](int which) {
        for (;;) {
            switch (which) {
                case 0:
                    if (auto cipher = rsaUtil::RSA_encrypt("{\"sid\":\"s\",\"question\":\"1\"}"))
                        (void)rsaUtil::RSA_decrypt(*cipher);
                    break;
                case 1: {
                    (void)GetOtp::otpCreate("3132333435363738393031323334353637383930", "0");
                    (void)JsonParser().objectWithString(R"({"a":[1,2.5,"x"]})");
                    // Failures too: each error carries its domain.
                    (void)ReplyEnvelope::content("[1,2,}");
                    (void)JsonWriter().stringWithObject(foundation::Value("not a container"));
                    SqlDatabase db;
                    if (db.open()) (void)db.executeQuery("select from nowhere");
                    break;
                }
                default:
                    (void)DBController::replaceAllRows({{"read_index", "3.0.0"}});
                    (void)CoreConstants::getValueFromDBByKey("read_index");
                    (void)connectNetCheck().connectToNetwork();
                    break;
            }
            ++rounds[which];
        }
    };
    for (int i = 0; i < 3; ++i) std::thread(work, i).detach();
    for (auto& n : rounds)
        while (n < 3) std::this_thread::yield();
    std::exit(0);
}

}  // namespace

TEST(ExitWhileWorking, WorkerThreadsInTheCoreDoNotCrashTheExit) {
    for (int round = 0; round < 8; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) workThenExit();
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "round " << round << ": the exit ended with status " << status;
    }
}
