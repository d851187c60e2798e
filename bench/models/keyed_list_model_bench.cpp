// setItems() of a 10,000-row list that differs from the shown one by a few rows (one removed, one added,
// one moved across the list, three retitled), next to reset() with the same list; alone and under a
// sort/filter proxy, which a reset makes rebuild its whole mapping. Each iteration swaps between the
// two lists, so every call publishes the same amount of change.
#include "kit/models/keyed_list_model.h"

#include <QCoreApplication>
#include <QSortFilterProxyModel>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

namespace {

struct Chat {
    QString id;
    QString title;
    int unread = 0;
    bool operator==(const Chat&) const = default;
};

using ChatModel = vl::kit::KeyedListModel<Chat>;

std::unique_ptr<ChatModel> makeModel() {
    return std::make_unique<ChatModel>(
        [](const Chat& c) { return c.id; },
        [](const Chat& c, int role) { return role == Qt::DisplayRole ? QVariant(c.title) : QVariant(); });
}

struct Lists {
    std::vector<Chat> a;
    std::vector<Chat> b;
};

Lists makeLists(int size) {
    Lists lists;
    for (int i = 0; i < size; ++i)
        lists.a.push_back(Chat{QStringLiteral("chat-%1").arg(i), QStringLiteral("Chat %1").arg(i), i % 7});
    lists.b = lists.a;
    auto& b = lists.b;
    b.erase(b.begin() + size / 3);
    b.insert(b.begin() + size / 4, Chat{QStringLiteral("chat-new"), QStringLiteral("New chat"), 1});
    std::rotate(b.begin() + 10, b.begin() + size / 2, b.begin() + size / 2 + 1); // one chat jumps up
    for (int i : {5, size / 2 + 7, size - 3})
        b[std::size_t(i)].title += QStringLiteral(" (renamed)");
    return lists;
}

void run(benchmark::State& state, bool reset, bool proxy) {
    const Lists lists = makeLists(int(state.range(0)));
    auto model = makeModel();
    QSortFilterProxyModel sorted;
    if (proxy) {
        sorted.setSourceModel(model.get());
        sorted.sort(0);
    }
    model->setItems(lists.a);
    bool toB = true;
    for (auto _ : state) {
        std::vector<Chat> next = toB ? lists.b : lists.a;
        if (reset)
            model->reset(std::move(next));
        else
            model->setItems(std::move(next));
        toB = !toB;
    }
    benchmark::DoNotOptimize(model->count());
}

void BM_SetItemsFewChanges(benchmark::State& state) { run(state, false, false); }
void BM_ResetSameList(benchmark::State& state) { run(state, true, false); }
void BM_SetItemsFewChangesSortedProxy(benchmark::State& state) { run(state, false, true); }
void BM_ResetSameListSortedProxy(benchmark::State& state) { run(state, true, true); }

// The worst case of the move step: every row in a new place (each move shifts up to the whole list).
void BM_SetItemsShuffled(benchmark::State& state) {
    Lists lists = makeLists(int(state.range(0)));
    std::shuffle(lists.b.begin(), lists.b.end(), std::mt19937(7));
    auto model = makeModel();
    model->setItems(lists.a);
    bool toB = true;
    for (auto _ : state) {
        model->setItems(toB ? lists.b : lists.a);
        toB = !toB;
    }
}

} // namespace

BENCHMARK(BM_SetItemsFewChanges)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResetSameList)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetItemsFewChangesSortedProxy)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResetSameListSortedProxy)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetItemsShuffled)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
