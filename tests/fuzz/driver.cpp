// Runs a fuzz target without libFuzzer (GCC has none): every input of the given files and folders, then a
// fixed number of mutations of them drawn from a seeded generator, so a run is the same every time. Takes
// the libFuzzer flags the scripts pass: -runs=N, -seed=N, -max_len=N, -max_total_time=S,
// -artifact_prefix=P; other flags are ignored.
#if defined(__SANITIZE_ADDRESS__)
#define VL_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VL_FUZZ_ASAN 1
#endif
#endif
#ifdef VL_FUZZ_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

// The input under test, written out when the run dies so the crash can be replayed.
Bytes current;
std::string artifactPrefix = "./";

void saveCurrent() {
    static bool saved = false;
    if (saved)
        return;
    saved = true;
    std::uint64_t hash = 1469598103934665603ULL;
    for (std::uint8_t byte : current)
        hash = (hash ^ byte) * 1099511628211ULL;
    char name[32];
    std::snprintf(name, sizeof name, "crash-%016llx", static_cast<unsigned long long>(hash));
    const std::string path = artifactPrefix + name;
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(current.data(), 1, current.size(), file);
        std::fclose(file);
        std::fprintf(stderr, "[fuzz] input that failed: %s (%zu bytes)\n", path.c_str(), current.size());
    }
}

extern "C" void onSignal(int signal) {
    saveCurrent();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// splitmix64: small, and the same sequence on every platform.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
};

using namespace std::string_view_literals;

// Bytes that change how text decoders branch: delimiters, quotes, escapes, signs, digits and bytes that
// are not UTF-8 ("sv": the NUL inside is part of the text rather than its end).
constexpr std::string_view specialBytes = "\"'{}[],:;-+.~/\\<>=&#%0159aeEZTx \t\n\r\x00\x7f\x80\xbf\xc3\xef\xff"sv;

// Whole values that decoders treat as edge cases.
const std::vector<std::string_view> tokens = {
    "null",
    "true",
    "false",
    "[]",
    "{}",
    "\"\"",
    "0",
    "-1",
    "1e308",
    "1e999",
    "-1e999",
    "0.5",
    "-0",
    "9223372036854775807",
    "9223372036854775808",
    "18446744073709551616",
    "NaN",
    "Infinity",
    "\\u0000",
    "\\ud800",
    "2024-02-29",
    "9999-12-31T23:59",
    "0000-00-00",
    "T",
    "Z",
    "+14:00",
    "&amp;",
    "&#39;",
    "</script",
    "<meta ",
    "content=",
    "property=",
    "og:image",
    "\xf0\x9f\x98\x80",
};

void mutate(Bytes& data, const std::vector<Bytes>& inputs, Random& random, std::size_t maxLen) {
    const std::size_t steps = 1 + random.below(4);
    for (std::size_t step = 0; step < steps; ++step) {
        switch (random.below(8)) {
        case 0: // flip a bit
            if (!data.empty())
                data[random.below(data.size())] ^= static_cast<std::uint8_t>(1u << random.below(8));
            break;
        case 1: // replace a byte
            if (!data.empty())
                data[random.below(data.size())] =
                    static_cast<std::uint8_t>(specialBytes[random.below(specialBytes.size())]);
            break;
        case 2: // insert a byte
            data.insert(data.begin() + static_cast<std::ptrdiff_t>(random.below(data.size() + 1)),
                        static_cast<std::uint8_t>(random.below(2) ? random.next()
                                                                  : specialBytes[random.below(specialBytes.size())]));
            break;
        case 3: { // erase a run
            if (data.empty())
                break;
            const std::size_t at = random.below(data.size());
            const std::size_t count = 1 + random.below(std::min<std::size_t>(16, data.size() - at));
            data.erase(data.begin() + static_cast<std::ptrdiff_t>(at),
                       data.begin() + static_cast<std::ptrdiff_t>(at + count));
            break;
        }
        case 4: { // repeat a run
            if (data.empty())
                break;
            const std::size_t at = random.below(data.size());
            const std::size_t count = 1 + random.below(std::min<std::size_t>(32, data.size() - at));
            const Bytes run(data.begin() + static_cast<std::ptrdiff_t>(at),
                            data.begin() + static_cast<std::ptrdiff_t>(at + count));
            const std::size_t times = 1 + random.below(8);
            for (std::size_t i = 0; i < times; ++i)
                data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
            break;
        }
        case 5: { // insert a token
            const std::string_view token = tokens[random.below(tokens.size())];
            data.insert(data.begin() + static_cast<std::ptrdiff_t>(random.below(data.size() + 1)), token.begin(),
                        token.end());
            break;
        }
        case 6: { // splice in part of another input
            const Bytes& other = inputs[random.below(inputs.size())];
            if (other.empty())
                break;
            const std::size_t from = random.below(other.size());
            const std::size_t count = 1 + random.below(other.size() - from);
            data.insert(data.begin() + static_cast<std::ptrdiff_t>(random.below(data.size() + 1)),
                        other.begin() + static_cast<std::ptrdiff_t>(from),
                        other.begin() + static_cast<std::ptrdiff_t>(from + count));
            break;
        }
        default: // cut the end
            if (!data.empty())
                data.resize(random.below(data.size()));
            break;
        }
    }
    if (data.size() > maxLen)
        data.resize(maxLen);
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool flag(std::string_view arg, std::string_view name, std::string& value) {
    if (arg.size() <= name.size() + 2 || arg.substr(0, 1) != "-" || arg.substr(1, name.size()) != name ||
        arg[name.size() + 1] != '=')
        return false;
    value = std::string(arg.substr(name.size() + 2));
    return true;
}

void runOne(const Bytes& data) {
    current = data;
    // A copy of its own, so reading past the end is caught at the first byte.
    const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[data.size() ? data.size() : 1]);
    std::copy(data.begin(), data.end(), copy.get());
    LLVMFuzzerTestOneInput(copy.get(), data.size());
}

} // namespace

int main(int argc, char** argv) {
    std::optional<std::uint64_t> runs;
    std::uint64_t seed = 1;
    std::size_t maxLen = 4096;
    double maxSeconds = 0;
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string value;
        if (flag(arg, "runs", value))
            runs = std::stoull(value);
        else if (flag(arg, "seed", value))
            seed = std::stoull(value);
        else if (flag(arg, "max_len", value))
            maxLen = std::stoul(value);
        else if (flag(arg, "max_total_time", value))
            maxSeconds = std::stod(value);
        else if (flag(arg, "artifact_prefix", value))
            artifactPrefix = value;
        else if (arg.substr(0, 1) != "-")
            paths.emplace_back(arg);
    }
    // A time limit without a count runs until the time is up.
    const std::uint64_t mutations = runs.value_or(maxSeconds > 0 ? UINT64_MAX : 1000);

    std::set_terminate([] {
        if (const std::exception_ptr error = std::current_exception()) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "[fuzz] uncaught exception: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "[fuzz] uncaught exception\n");
            }
        }
        saveCurrent();
        std::abort();
    });
#ifdef VL_FUZZ_ASAN
    // The sanitizers report faults and memory errors themselves, then call back before they exit.
    __sanitizer_set_death_callback(saveCurrent);
    for (int signal : {SIGABRT, SIGILL})
        std::signal(signal, onSignal);
#else
    for (int signal : {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS})
        std::signal(signal, onSignal);
#endif

    std::vector<Bytes> inputs;
    for (const auto& path : paths) {
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& file : files)
                inputs.push_back(readFile(file));
        } else {
            inputs.push_back(readFile(path));
        }
    }
    if (inputs.empty())
        inputs.emplace_back();
    for (const Bytes& input : inputs)
        runOne(input);

    const auto started = std::chrono::steady_clock::now();
    Random random{seed};
    std::uint64_t done = 0;
    for (; done < mutations; ++done) {
        if (maxSeconds > 0 && (done & 63) == 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >= maxSeconds)
            break;
        Bytes data = inputs[random.below(inputs.size())];
        mutate(data, inputs, random, maxLen);
        runOne(data);
    }
    std::fprintf(stderr, "[fuzz] %zu inputs and %llu mutations, no failure\n", inputs.size(),
                 static_cast<unsigned long long>(done));
    return 0;
}
