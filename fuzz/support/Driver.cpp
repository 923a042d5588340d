// Runs a fuzz target without libFuzzer, in the test build: every input found
// in the folders and files named, then inputs made from them by random
// changes until the time given is up. No coverage guides the changes: this
// is the quick check that a target still builds, that no input of its
// corpus fails any more, and that the inputs near them do not either.
// scripts/fuzz builds the same targets with libFuzzer for real fuzzing.
//
//   fuzz_<name> [--seconds N] [--seed S] [--timeout T] [--findings DIR] PATH...
//
// --seconds defaults to QUENTA_FUZZ_SECONDS, else 3; --seed to one taken from
// the clock (printed, so a run can be repeated). An input that fails (a
// sanitizer report, a trap, a crash) is written to DIR/<name>-failed (the
// current folder by default) before the process ends. An input that runs
// longer than T seconds (QUENTA_FUZZ_TIMEOUT, else 25; 0 for no limit) is a
// failure too: it is written to DIR/<name>-timeout and the process ends with
// status 70, as libFuzzer's -timeout does.
#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
// The sanitizers' runtime has it, when the program is built with them.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)(void));

namespace {

using Bytes = std::vector<uint8_t>;

// What the failure handlers write out: the input being run and where.
const uint8_t* gInput = nullptr;
size_t gInputSize = 0;
volatile sig_atomic_t gRunning = 0;
char gFailedPath[4096] = "";
char gTimeoutPath[4096] = "";
// The per-input limit in whole seconds (0: none), counted by a timer that
// ticks once a second; the tick at which the running input began.
int gTimeoutSeconds = 25;
volatile sig_atomic_t gTicks = 0;
volatile sig_atomic_t gStartTick = 0;

void writeInputTo(const char* path) {
    // Once: a sanitizer's report ends in abort(), which comes here again.
    static volatile sig_atomic_t written = 0;
    if (!path[0] || !gRunning || written) return;
    written = 1;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    size_t done = 0;
    while (done < gInputSize) {
        ssize_t n = ::write(fd, gInput + done, gInputSize - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    static const char kSaid[] = "fuzz: the failing input is in ";
    (void)!::write(2, kSaid, sizeof kSaid - 1);
    (void)!::write(2, path, std::strlen(path));
    (void)!::write(2, "\n", 1);
}

void writeFailedInput() { writeInputTo(gFailedPath); }

// Once a second: an input that has run past the limit ends the process, as a
// failure, with the input kept.
void onTick(int) {
    gTicks = gTicks + 1;
    if (!gRunning || gTicks - gStartTick <= gTimeoutSeconds) return;
    static const char kSaid[] = "fuzz: an input ran longer than the time limit for one input (--timeout)\n";
    (void)!::write(2, kSaid, sizeof kSaid - 1);
    writeInputTo(gTimeoutPath);
    ::_exit(70);
}

void startTimer() {
    if (gTimeoutSeconds <= 0) return;
    struct sigaction sa = {};
    sa.sa_handler = onTick;
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGALRM, &sa, nullptr);
    const itimerval every{{1, 0}, {1, 0}};
    ::setitimer(ITIMER_REAL, &every, nullptr);
}

void onFatalSignal(int sig) {
    writeFailedInput();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void runOne(const Bytes& input) {
    // A copy of its own: a read past the end is the sanitizer's to find.
    Bytes copy(input);
    gInput = copy.data();
    gInputSize = copy.size();
    gStartTick = gTicks;
    gRunning = 1;
    LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
    gRunning = 0;
    gInput = nullptr;
    gInputSize = 0;
}

std::vector<Bytes> readInputs(const std::vector<std::string>& paths) {
    std::vector<std::string> files;
    for (const auto& p : paths) {
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(p, ec))
                if (e.is_regular_file()) files.push_back(e.path().string());
        } else if (std::filesystem::is_regular_file(p, ec)) {
            files.push_back(p);
        } else {
            std::fprintf(stderr, "fuzz: no input at %s\n", p.c_str());
            std::exit(2);
        }
    }
    // The same order on every machine.
    std::sort(files.begin(), files.end());
    std::vector<Bytes> inputs;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return inputs;
}

// One random change of the kinds that find most faults in parsers: flipped
// bits, bytes set to edge values, bytes put in or taken out, a run copied
// elsewhere, a cut, and a join with another input.
void change(Bytes& b, const std::vector<Bytes>& inputs, std::mt19937_64& rng, size_t maxSize) {
    auto below = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    static const uint8_t kEdges[] = {0, 1, 0x7f, 0x80, 0xff, '0', '9', '"', '<', '{', '[', '\n', ' '};
    switch (rng() % 8) {
        case 0:
            if (!b.empty()) b[below(b.size())] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1:
            if (!b.empty()) b[below(b.size())] = kEdges[below(sizeof kEdges)];
            break;
        case 2:
            if (!b.empty()) b[below(b.size())] = uint8_t(rng());
            break;
        case 3: {
            const size_t n = 1 + below(8);
            Bytes more(n);
            for (auto& c : more) c = uint8_t(rng());
            b.insert(b.begin() + std::ptrdiff_t(below(b.size() + 1)), more.begin(), more.end());
            break;
        }
        case 4:
            if (!b.empty()) {
                const size_t at = below(b.size());
                const size_t n = 1 + below(std::min<size_t>(b.size() - at, 16));
                b.erase(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
            }
            break;
        case 5:
            if (!b.empty()) {
                const size_t from = below(b.size());
                const size_t n = 1 + below(std::min<size_t>(b.size() - from, 64));
                Bytes run(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(from + n));
                b.insert(b.begin() + std::ptrdiff_t(below(b.size() + 1)), run.begin(), run.end());
            }
            break;
        case 6:
            b.resize(below(b.size() + 1));
            break;
        default:
            if (!inputs.empty()) {
                const Bytes& other = inputs[below(inputs.size())];
                b.resize(below(b.size() + 1));
                const size_t from = below(other.size() + 1);
                b.insert(b.end(), other.begin() + std::ptrdiff_t(from), other.end());
            }
            break;
    }
    if (b.size() > maxSize) b.resize(maxSize);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 3;
    if (const char* s = std::getenv("QUENTA_FUZZ_SECONDS"); s && *s) seconds = std::atof(s);
    if (const char* s = std::getenv("QUENTA_FUZZ_TIMEOUT"); s && *s) gTimeoutSeconds = std::atoi(s);
    uint64_t seed = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    std::string findings = ".";
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--seconds" || a == "--seed" || a == "--timeout" || a == "--findings") && i + 1 < argc) {
            const char* v = argv[++i];
            if (a == "--seconds") seconds = std::atof(v);
            if (a == "--timeout") gTimeoutSeconds = std::atoi(v);
            if (a == "--seed") seed = std::strtoull(v, nullptr, 10);
            if (a == "--findings") findings = v;
        } else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "usage: %s [--seconds N] [--seed S] [--timeout T] [--findings DIR] PATH...\n",
                         argv[0]);
            return 2;
        } else {
            paths.push_back(a);
        }
    }
    const std::string name = std::filesystem::path(argv[0]).filename().string();
    std::error_code ec;
    std::filesystem::create_directories(findings, ec);
    std::snprintf(gFailedPath, sizeof gFailedPath, "%s/%s-failed", findings.c_str(), name.c_str());
    std::snprintf(gTimeoutPath, sizeof gTimeoutPath, "%s/%s-timeout", findings.c_str(), name.c_str());
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(writeFailedInput);
    // A trap or an abort; a bad access is the sanitizer's to report (its
    // handler stays), and it calls the death callback.
    for (int sig : {SIGILL, SIGABRT}) ::signal(sig, onFatalSignal);

    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    startTimer();
    const std::vector<Bytes> inputs = readInputs(paths);
    size_t largest = 0;
    for (const auto& in : inputs) {
        runOne(in);
        largest = std::max(largest, in.size());
    }
    // Changed inputs grow to twice the largest given, and at least 4 KiB.
    const size_t maxSize = std::max<size_t>(4096, 2 * largest);
    std::mt19937_64 rng(seed);
    size_t changed = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    Bytes b;
    while (std::chrono::steady_clock::now() < end) {
        // Each run starts from a given input (or nothing) and changes it a
        // few times over.
        b = inputs.empty() ? Bytes{} : inputs[size_t(rng() % inputs.size())];
        for (int n = 1 + int(rng() % 4); n > 0; --n) change(b, inputs, rng, maxSize);
        runOne(b);
        ++changed;
    }
    std::printf("%s: %zu given inputs, %zu changed ones in %.0f s, seed %llu\n", name.c_str(), inputs.size(), changed,
                seconds, static_cast<unsigned long long>(seed));
    return 0;
}
