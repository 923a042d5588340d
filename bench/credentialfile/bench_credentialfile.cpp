// Time and peak memory of look-ups in the credential file (no keyring on a
// session bus: the file is where permanent credentials live) as large as
// the store reads (kMaxCredentialFileBytes): real lines of distinct hosts,
// the shortest lines the store writes, and short lines it cannot read. Each
// file is used by a fresh child process: its first look-up, the look-ups
// after it, and a save with the look-up that follows it. The peak resident
// size is the child's, read after the first look-up and at its end.
//
//   bench_credentialfile
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/foundation/Paths.h"
#include "platform/net/CredentialStorage.h"

namespace {

struct Scenario {
    const char* name;
    // The file's text; the space whose default the look-ups ask for.
    void (*write)(std::ofstream& out, size_t bytes, net::ProtectionSpace& wanted);
};

const size_t kBytes = net::kMaxCredentialFileBytes - 4096;

void realLines(std::ofstream& out, size_t bytes, net::ProtectionSpace& wanted) {
    size_t written = 0;
    for (size_t i = 0; written < bytes - 200; ++i) {
        const std::string host = "accounts-" + std::to_string(i) + ".example.com";
        const std::string line = host + "\t443\thttps\tMember%20sign-in\t0\t\tmember" + std::to_string(i) +
                                 "@example.com\tpassword-" + std::to_string(i * 7919) + "-Kq8z\t1\n";
        out << line;
        written += line.size();
        wanted = {host, 443, "https", "Member sign-in", false, ""};
    }
}

void shortLines(std::ofstream& out, size_t bytes, net::ProtectionSpace& wanted) {
    size_t written = 0;
    for (size_t i = 0; written < bytes - 64; ++i) {
        const std::string line = std::to_string(i) + "\t1\t\t\t0\t\tu\t\t1\n";
        out << line;
        written += line.size();
        wanted = {std::to_string(i), 1, "", "", false, ""};
    }
}

void unreadableLines(std::ofstream& out, size_t bytes, net::ProtectionSpace& wanted) {
    out << "first.example\t443\thttps\tr\t0\t\tann\tann-pw\t1\n";
    for (size_t written = 0; written < bytes - 64; written += 4) out << "a\tb\n";
    wanted = {"first.example", 443, "https", "r", false, ""};
}

const Scenario kScenarios[] = {
    {"real lines", realLines},
    {"shortest lines", shortLines},
    {"short lines it cannot read", unreadableLines},
};

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The processor time this thread has used, in seconds: on a busy machine
// the wall-clock figures also count the waiting for a processor.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// In the child: the figures of one file, as a line for the parent.
std::string measure(const net::ProtectionSpace& wanted) {
    net::CredentialStorage storage;
    auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    const bool found = storage.defaultCredentialForProtectionSpace(wanted).has_value();
    const double first = since(start);
    const double firstCpu = cpuSeconds() - cpuStart;
    const double firstPeak = peakMiB();
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) storage.defaultCredentialForProtectionSpace(wanted);
    const double again = since(start) / 10;
    start = std::chrono::steady_clock::now();
    storage.setDefaultCredential({"saved", "saved-pw", net::CredentialPersistence::Permanent},
                                 {"saved.example", 443, "https", "r", false, ""});
    const double save = since(start);
    start = std::chrono::steady_clock::now();
    storage.defaultCredentialForProtectionSpace(wanted);
    const double afterSave = since(start);
    char line[160];
    std::snprintf(line, sizeof line, "%d %.4f %.4f %.4f %.4f %.4f %.1f %.1f", found ? 1 : 0, first, firstCpu, again,
                  save, afterSave, firstPeak, peakMiB());
    return line;
}

}  // namespace

int main() {
    // No keyring answers: permanent credentials live in the file.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bench-no-bus", 1);
    char folder[] = "/var/tmp/bench-credentialfile-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("QUENTA_HOME", folder, 1);
    std::printf("%-28s %6s %6s %9s %9s %9s %9s %11s %10s %10s\n", "credential file", "MB", "found", "first s",
                "first cpu", "again s", "save s", "after save", "peak MiB", "end MiB");
    for (const Scenario& s : kScenarios) {
        foundation::removeItem(std::string(folder) + "/Library");
        const std::string path = net::CredentialStorage::storeFilePath();
        foundation::createDirectories(path.substr(0, path.rfind('/')));
        net::ProtectionSpace wanted;
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            s.write(out, kBytes, wanted);
        }
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        const double megabytes = double(in.tellg()) / 1e6;
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return 1;
        const pid_t child = fork();
        if (child == 0) {
            close(pipeFds[0]);
            const std::string line = measure(wanted);
            if (write(pipeFds[1], line.data(), line.size()) != ssize_t(line.size())) _exit(2);
            _exit(0);
        }
        close(pipeFds[1]);
        char answer[160] = {};
        const ssize_t got = read(pipeFds[0], answer, sizeof answer - 1);
        close(pipeFds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        int found = 0;
        double first = 0, firstCpu = 0, again = 0, save = 0, afterSave = 0, peak = 0, end = 0;
        if (got <= 0 || std::sscanf(answer, "%d %lf %lf %lf %lf %lf %lf %lf", &found, &first, &firstCpu, &again, &save,
                                    &afterSave, &peak, &end) != 8) {
            std::printf("%-28s %6.1f %s\n", s.name, megabytes, "failed");
            continue;
        }
        std::printf("%-28s %6.1f %6s %9.4f %9.4f %9.4f %9.4f %11.4f %10.1f %10.1f\n", s.name, megabytes,
                    found ? "yes" : "no", first, firstCpu, again, save, afterSave, peak, end);
    }
    foundation::removeItem(folder);
    return 0;
}
