// A rows answer as the service sends it, read the way the rows endpoints read it (straight from the
// bytes) and the way other answers are read (the HTTP layer's parse, the envelope, then the row
// objects). The parse alone is the floor the reading is set against.
#include "app/api/api_envelope.h"
#include "app/api/dto/viewer_row_dto.h"
#include "app/api/rows_answer.h"
#include "kit/http/response.h"

#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kColumns = 40;

// Texts, numbers, dates, empty cells and the odd formula state, as a mixed table holds them.
QByteArray rowsAnswer(int rows) {
    QByteArray out = R"({"success":true,"data":{"rows":[)";
    for (int r = 1; r <= rows; ++r) {
        if (r > 1)
            out += ',';
        out += R"({"rowNum":)" + QByteArray::number(r) + R"(,"dataRowId":)" + QByteArray::number(10000 + r) +
               R"(,"cells":{)";
        for (int c = 1; c <= kColumns; ++c) {
            if (c > 1)
                out += ',';
            out += '"' + QByteArray::number(c) + "\":";
            // The column number modulo five picks the kind, so the 40 columns hold eight of each.
            // Row 1 begins with a text, 33, "2026-03-11", null and 6.25.
            switch (c % 5) {
            case 0:
                out += QByteArray::number(r * c * 1.25, 'g', 10);
                break;
            case 1:
                out += "\"Customer " + QByteArray::number(r) + " \xEA\xB3\xA0\xEA\xB0\x9D\"";
                break;
            case 2:
                out += QByteArray::number(r * 31 + c);
                break;
            case 3:
                // The remainder keeps the day between 10 and 27, so it has two digits and is a
                // valid date for any row.
                out += "\"2026-03-" + QByteArray::number(10 + r % 18) + "\"";
                break;
            default:
                out += "null";
            }
        }
        out += '}';
        // Column 40 is the last one and a number cell, since 40 % 5 is 0; the id must stay within
        // kColumns for the meta to match a cell.
        if (r % 10 == 0)
            out += R"(,"formulaMeta":{"40":{"calcStatus":"cannot_compute"}})";
        if (r % 7 == 0)
            out += R"(,"setting":{"rowState":{"locked":true}})";
        out += '}';
    }
    out += R"(],"totalRows":)" + QByteArray::number(rows) + "}}";
    return out;
}

void parseOnly(benchmark::State& state) {
    // The body is built before the loop, so its cost stays out of the timing. Items are rows,
    // which makes the item rate rows per second.
    const QByteArray body = rowsAnswer(int(state.range(0)));
    const std::string_view view(body.constData(), std::size_t(body.size()));
    for (auto _ : state) {
        boost::json::value parsed = boost::json::parse(view);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * body.size());
}

void parseAndRead(benchmark::State& state) {
    const QByteArray body = rowsAnswer(int(state.range(0)));
    for (auto _ : state) {
        const boost::json::value parsed = vl::kit::http::Response::decode(body, vl::kit::http::ResponseType::json);
        vl::ViewerRowsDto page = vl::ViewerRowsDto::fromJson(vl::api::unwrapEnvelope(parsed));
        benchmark::DoNotOptimize(page);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * body.size());
}

// What the rows endpoints do: the answer's bytes into rows, no document in between.
void readBody(benchmark::State& state) {
    // One response, with just its raw body set, serves all the passes, so building it is not
    // timed.
    vl::kit::http::Response response;
    response.rawBody = rowsAnswer(int(state.range(0)));
    for (auto _ : state) {
        vl::ViewerRowsDto page = vl::api::rowsAnswer(response);
        benchmark::DoNotOptimize(page);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * response.rawBody.size());
}

// The reading step alone, on a parsed answer.
void readOnly(benchmark::State& state) {
    const QByteArray body = rowsAnswer(int(state.range(0)));
    // Parsed once ahead of the loop, so the time leaves the parse out; no byte rate is reported,
    // as the loop works on the parsed value and not on the bytes.
    const boost::json::value parsed = boost::json::parse(std::string_view(body.constData(), std::size_t(body.size())));
    for (auto _ : state) {
        vl::ViewerRowsDto page = vl::ViewerRowsDto::fromJson(vl::api::unwrapEnvelope(parsed));
        benchmark::DoNotOptimize(page);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// These names and the two row counts form the keys main looks the times up by, such as
// BM_ParseOnly/30; change one and its ratio line drops out. The microsecond unit likewise has to
// match the "us" main prints.
BENCHMARK(parseOnly)->Name("BM_ParseOnly")->Arg(30)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(parseAndRead)->Name("BM_ParseAndRead")->Arg(30)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(readBody)->Name("BM_ReadBody")->Arg(30)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(readOnly)->Name("BM_ReadOnly")->Arg(30)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Keeps every repetition's wall time per iteration, so the run can end with the ratio of the medians.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Aggregates such as mean and median are passed over along with failed runs, so a key
        // gathers one time for each good repetition. The adjusted time is per iteration, in the
        // benchmark's own unit. The base call still prints the usual table.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.run_name.function_name + "/" + run.run_name.args].push_back(run.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> times;
};

// Takes a copy because sorting reorders it. Five values give the third, four give the mean of the
// second and third, and none give 0, which main reads as no result.
double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    // Five repetitions unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    // args may keep a pointer into this string, so it has to stay alive and unchanged while args
    // is used.
    std::string repetitions = "--benchmark_repetitions=5";
    if (std::none_of(args.begin(), args.end(),
                     [](const char* a) { return std::string_view(a).starts_with("--benchmark_repetitions"); }))
        args.push_back(repetitions.data());
    // Initialize takes the flags it knows out of the array and lowers the count to match, so it
    // needs a variable it can write to.
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // A benchmark left out by a command-line filter has no times: the lookup makes an empty list,
    // its median is 0, and the checks below skip the line instead of dividing by zero.
    for (const char* rows : {"30", "10000"}) {
        const double parse = median(reporter.times[std::string("BM_ParseOnly/") + rows]);
        const double document = median(reporter.times[std::string("BM_ParseAndRead/") + rows]);
        const double body = median(reporter.times[std::string("BM_ReadBody/") + rows]);
        if (parse > 0 && document > 0)
            std::printf("%s rows, parse and read / parse alone, median wall time: %.3f / %.3f us = %.2f\n", rows,
                        document, parse, document / parse);
        if (parse > 0 && body > 0)
            std::printf("%s rows, read from the bytes / parse alone, median wall time: %.3f / %.3f us = %.2f\n", rows,
                        body, parse, body / parse);
    }
    return 0;
}
