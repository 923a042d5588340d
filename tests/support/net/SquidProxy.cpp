#include "tests/support/net/SquidProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/foundation/Paths.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace testnet {
namespace {

const char* const kSquid = "/usr/sbin/squid";
const char* const kNtlmHelper = "/usr/lib/squid/ntlm_fake_auth";

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

SquidProxy::SquidProxy() {
    if (::access(kSquid, X_OK) != 0 || ::access(kNtlmHelper, X_OK) != 0)
        throw std::runtime_error(std::string("squid is not installed (") + kSquid + ", " + kNtlmHelper +
                                 "): scripts/deps installs it");
    std::string pattern = testsupport::scratchRoot() + "/quenta-squid-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a folder for squid");
    dir_ = name.data();
    // Squid started by root runs as its own user, which writes its logs here.
    ::chmod(dir_.c_str(), 0777);
    std::string problem;
    // The free port may be taken by someone else before squid binds it: a few tries.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (start(problem)) return;
    stop();
    foundation::removeItem(dir_);
    throw std::runtime_error("squid did not start: " + problem);
}

SquidProxy::~SquidProxy() {
    stop();
    foundation::removeItem(dir_);
}

bool SquidProxy::start(std::string& problem) {
    port_ = testsupport::freePort();
    const std::string config = dir_ + "/squid.conf";
    {
        std::ofstream out(config);
        out << "http_port 127.0.0.1:" << port_ << "\n"
            << "pid_filename " << dir_ << "/squid.pid\n"
            << "cache_log " << dir_ << "/cache.log\n"
            << "access_log stdio:" << dir_ << "/access.log\n"
            << "cache_store_log none\n"
            << "coredump_dir " << dir_ << "\n"
            << "cache deny all\n"
            << "cache_mem 8 MB\n"
            << "netdb_filename none\n"
            << "pinger_enable off\n"
            << "dns_nameservers 127.0.0.1\n"
            << "shutdown_lifetime 0 seconds\n"
            // Few descriptors: a helper squid starts closes every one it may
            // have before it runs, which takes seconds at squid's default.
            << "max_filedescriptors 256\n"
            << "visible_hostname quenta-test\n"
            << "auth_param ntlm program " << kNtlmHelper << "\n"
            << "auth_param ntlm children 2 startup=1\n"
            << "acl authenticated proxy_auth REQUIRED\n"
            << "http_access allow authenticated\n"
            << "http_access deny all\n";
    }
    const std::string output = dir_ + "/squid.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv = {const_cast<char*>(kSquid),
                               const_cast<char*>("-N"),
                               const_cast<char*>("-d"),
                               const_cast<char*>("1"),
                               const_cast<char*>("-f"),
                               const_cast<char*>(config.c_str()),
                               nullptr};
    int rc = posix_spawn(&pid_, kSquid, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        problem = "cannot run " + std::string(kSquid);
        return false;
    }
    bool exited = false;
    bool listening = testsupport::waitFor(
        [&] {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited = true;
                return true;
            }
            return accepts(port_);
        },
        30);
    if (exited) pid_ = -1;
    if (listening && !exited) return true;
    problem = readFile(output) + readFile(dir_ + "/cache.log");
    stop();
    return false;
}

void SquidProxy::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    bool ended = testsupport::waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 10);
    if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

std::string SquidProxy::accessLog() const { return readFile(dir_ + "/access.log"); }

}  // namespace testnet
