// Requests per second and allocations per request through HttpClient with two interceptors,
// next to bare QNetworkAccessManager against the same loopback server, with their ratio. The two sides run
// in alternating rounds of random order and the ratio is of their medians, so a machine whose load moves
// during the run weighs on both sides alike.
#include "kit/http/http_client.h"
#include "tests/support/http/test_http_server.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <boost/json/object.hpp>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <vector>

namespace {
// Compares the HTTP client with bare Qt networking by speed and by allocations, against one server
// in the same process. The replaced global operator new feeds a counter that two of the benchmarks
// read before and after each request. Their rates and counts travel as benchmark counters to
// RatioReporter, which keeps the medians by function name, and main turns those into ratios. A
// further pair of benchmarks times a read and a write through the client without interceptors.
std::atomic<long long> gAllocations{0};
} // namespace

// Replaces the global allocation function, so the count takes in C++ allocations from any thread
// of the process, the server's included, not just the request's own.
void* operator new(std::size_t size) {
    // Only the total matters and no other data is published through it, so relaxed order is
    // enough.
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
// Goes through the single-object form, so an array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
// The memory comes from malloc, so each of these forms must release it with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace vl::kit::http;

constexpr auto kBody = R"({"data":{"id":7,"name":"bench","items":[1,2,3]}})";

vl::test::TestHttpServer& server() {
    // Created on first use, after main has its application object. It is held by pointer and not
    // deleted, so no destructor runs for it at exit, when that object is gone.
    static vl::test::TestHttpServer* s = [] {
        auto* srv = new vl::test::TestHttpServer;
        srv->listen();
        srv->route("GET", "/api/ping", vl::test::Answer::json(200, kBody));
        srv->route("POST", "/api/ping", vl::test::Answer::json(200, kBody));
        return srv;
    }();
    return *s;
}

// Typical request-side work: a few headers.
class HeaderInterceptor : public Interceptor {
public:
    HeaderInterceptor() : Interceptor(requestHook) {}
    QCoro::Task<RequestStep> onRequest(RequestOptions o, HttpClient&) override {
        o.headers.set("Authorization", "Bearer bench-token");
        o.headers.set("x-app-version", "1.2.0");
        co_return RequestStep::next(std::move(o));
    }
};

// Typical answer-side work: a look at the decoded body.
class EnvelopeInterceptor : public Interceptor {
public:
    EnvelopeInterceptor() : Interceptor(responseHook) {}
    QCoro::Task<ResponseStep> onResponse(Response r, HttpClient&) override {
        // as_object needs a value that is an object, so other bodies pass through without the
        // lookup.
        if (r.data.is_object()) {
            benchmark::DoNotOptimize(r.data.as_object().if_contains("data"));
        }
        co_return ResponseStep::next(std::move(r));
    }
};

void BM_BareQnam(benchmark::State& state) {
    QNetworkAccessManager nam;
    // The first call to server() starts it, here before the timed loop.
    const QNetworkRequest request(QUrl(server().baseUrl() + "/api/ping"));
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = gAllocations.load();
        QNetworkReply* reply = nam.get(request);
        QEventLoop loop;
        // Connected before the loop starts. The reply finishes through the event loop, so the
        // signal cannot come before exec is there to be ended by it.
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        benchmark::DoNotOptimize(reply->readAll());
        // The loop has returned, so this runs outside the reply's own signal and a direct delete
        // is fine; it also keeps replies from piling up over the iterations.
        delete reply;
        allocations += gAllocations.load() - before;
    }
    state.SetItemsProcessed(state.iterations());
    // kAvgIterations divides the sum by the iteration count: 2400 allocations over 20 requests
    // report 120.
    state.counters["allocs_per_req"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void BM_ClientTwoInterceptors(benchmark::State& state) {
    HttpClient client(BaseOptions{.baseUrl = server().baseUrl(),
                                  .connectTimeout = std::chrono::seconds(10),
                                  .sendTimeout = std::chrono::seconds(30),
                                  .receiveTimeout = std::chrono::seconds(30)});
    client.addInterceptor(std::make_shared<HeaderInterceptor>());
    client.addInterceptor(std::make_shared<EnvelopeInterceptor>());
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = gAllocations.load();
        // Runs an event loop until the task completes, so requests go one at a time, as in the
        // bare benchmark.
        Response r = QCoro::waitFor(client.get("/api/ping"));
        benchmark::DoNotOptimize(r.statusCode);
        allocations += gAllocations.load() - before;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs_per_req"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

// A read on the connection kept alive, and a write, which opens a connection (and a network thread) of its own
// each time: the difference of the two is what a write's own connection costs.
void runPlain(benchmark::State& state, bool write) {
    HttpClient client(BaseOptions{.baseUrl = server().baseUrl(),
                                  .connectTimeout = std::chrono::seconds(10),
                                  .sendTimeout = std::chrono::seconds(30),
                                  .receiveTimeout = std::chrono::seconds(30)});
    // Built once, so making the JSON value is not part of a write's time.
    const RequestBody body = RequestBody::json(boost::json::object{{"name", "bench"}});
    for (auto _ : state) {
        Response r = QCoro::waitFor(write ? client.post("/api/ping", body) : client.get("/api/ping"));
        benchmark::DoNotOptimize(r.statusCode);
    }
    state.SetItemsProcessed(state.iterations());
    // Nothing is counted here, but RatioReporter keeps only runs that carry both counters; without
    // this zero the read and write medians would not reach main.
    state.counters["allocs_per_req"] = benchmark::Counter(0);
}
void BM_ClientRead(benchmark::State& state) { runPlain(state, false); }
void BM_ClientWrite(benchmark::State& state) { runPlain(state, true); }

constexpr int kRounds = 7;
// Real time is used because a request is mostly waiting, which CPU time would miss. The
// repetitions are what produce the median that RatioReporter looks for.
BENCHMARK(BM_BareQnam)->MinTime(0.5)->UseRealTime()->Repetitions(kRounds)->DisplayAggregatesOnly(true);
BENCHMARK(BM_ClientTwoInterceptors)->MinTime(0.5)->UseRealTime()->Repetitions(kRounds)->DisplayAggregatesOnly(true);
BENCHMARK(BM_ClientRead)->MinTime(0.5)->UseRealTime()->Repetitions(kRounds)->DisplayAggregatesOnly(true);
BENCHMARK(BM_ClientWrite)->MinTime(0.5)->UseRealTime()->Repetitions(kRounds)->DisplayAggregatesOnly(true);

// Keeps each benchmark's median rate and allocation count for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Single rounds and the other aggregates, such as the mean, are passed over.
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            const auto rate = run.counters.find("items_per_second");
            const auto allocs = run.counters.find("allocs_per_req");
            if (rate != run.counters.end() && allocs != run.counters.end()) {
                // The function name alone is the key, without the suffixes the full run name
                // carries for minimum time or repetitions, so main can look it up by the plain
                // name.
                results[run.run_name.function_name] = {rate->second.value, allocs->second.value};
            }
        }
        // The base class still prints the usual table.
        ConsoleReporter::ReportRuns(runs);
    }
    // Function name to median requests per second, then median allocations per request.
    std::map<std::string, std::pair<double, double>> results;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Rounds in random order unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Placed right after the program name, so the same flag given by the user is parsed later and
    // wins.
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto bare = reporter.results.find("BM_BareQnam");
    const auto ours = reporter.results.find("BM_ClientTwoInterceptors");
    // A filter on the command line can leave out either side, and then no ratio is printed.
    if (bare != reporter.results.end() && ours != reporter.results.end()) {
        std::printf("client/bare, medians of %d rounds: requests per second %.3f, allocations per request %.3f\n",
                    kRounds, ours->second.first / bare->second.first, ours->second.second / bare->second.second);
    }
    const auto read = reporter.results.find("BM_ClientRead");
    const auto write = reporter.results.find("BM_ClientWrite");
    if (read != reporter.results.end() && write != reporter.results.end()) {
        // Turns a rate into microseconds per request: 5000 per second is 200 us. If writes reach
        // 2000 per second, that is 500 us, and the difference printed is 300 us.
        const double readUs = 1e6 / read->second.first;
        const double writeUs = 1e6 / write->second.first;
        std::printf("read %.0f us, write %.0f us (medians): a write's own connection costs %.0f us\n", readUs, writeUs,
                    writeUs - readUs);
    }
    benchmark::Shutdown();
    return 0;
}
