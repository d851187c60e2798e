// A rows answer as the service sends it, read the way the page content API reads it: the HTTP layer's
// parse, the envelope, then the row objects. The parse alone is the floor the reading is set against.
#include "app/api/api_envelope.h"
#include "app/api/dto/viewer_row_dto.h"
#include "kit/http/response.h"

#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>

#include <QByteArray>
#include <QString>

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
                out += "\"2026-03-" + QByteArray::number(10 + r % 18) + "\"";
                break;
            default:
                out += "null";
            }
        }
        out += '}';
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

// The reading step alone, on a parsed answer.
void readOnly(benchmark::State& state) {
    const QByteArray body = rowsAnswer(int(state.range(0)));
    const boost::json::value parsed = boost::json::parse(std::string_view(body.constData(), std::size_t(body.size())));
    for (auto _ : state) {
        vl::ViewerRowsDto page = vl::ViewerRowsDto::fromJson(vl::api::unwrapEnvelope(parsed));
        benchmark::DoNotOptimize(page);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(parseOnly)->Name("BM_ParseOnly")->Arg(30)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(parseAndRead)->Name("BM_ParseAndRead")->Arg(30)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(readOnly)->Name("BM_ReadOnly")->Arg(30)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
