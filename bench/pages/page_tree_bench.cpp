// The page tree of a large company: every page a root with three children, three grandchildren each.
#include "app/l10n/localization_scope.h"
#include "app/screens/page/page_tree.h"
#include "app/theme/app_theme.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/icon_font.h"

#include <benchmark/benchmark.h>

#include <QApplication>

namespace {

// Builds a synthetic page list and times two uses of it: buildPageForest on the plain data, and a
// whole PageTree widget. companyPages yields 13 pages per root (1 + 3 + 9), so 100 roots make
// 1,300 pages, with roots and children appended in falling order so that the input is not already
// sorted. main sets up the application, icon font, themes and locale before the benchmarks run,
// because the widget case needs them in place.
QList<vl::PageDto> companyPages(int roots) {
    QList<vl::PageDto> pages;
    auto add = [&](QString id, std::optional<QString> parent, int order, bool expanded) {
        vl::PageDto page;
        page.id = id;
        page.name = QStringLiteral("Page %1 with a longer name").arg(id);
        page.parentId = std::move(parent);
        page.order = order;
        page.icon = order % 2 ? QStringLiteral("file-text") : QStringLiteral("no-such-icon");
        page.defaultExpanded = expanded;
        pages.append(page);
    };
    for (int r = roots; r > 0; --r) {
        const QString root = QStringLiteral("r%1").arg(r);
        add(root, std::nullopt, r, r % 2 == 0);
        for (int c = 0; c < 3; ++c) {
            const QString child = root + QStringLiteral("-c%1").arg(c);
            add(child, root, 3 - c, true);
            for (int g = 0; g < 3; ++g)
                add(child + QStringLiteral("-g%1").arg(g), child, g, false);
        }
    }
    return pages;
}

void BM_BuildForest(benchmark::State& state) {
    const QList<vl::PageDto> pages = companyPages(int(state.range(0)));
    for (auto _ : state) {
        vl::PageForest forest = vl::buildPageForest(pages);
        benchmark::DoNotOptimize(forest);
    }
    state.counters["pages"] = double(pages.size());
}

// Half of the roots start expanded, so their children and grandchildren's rows are made too.
void BM_PageTreeWidget(benchmark::State& state) {
    const QList<vl::PageDto> pages = companyPages(int(state.range(0)));
    vl::kit::ProviderContainer container;
    for (auto _ : state) {
        // The tree is built and destroyed inside the loop, so the time covers both. The container
        // is made once outside and has to outlive each tree, which is handed its address.
        vl::PageTree tree(pages, vl::PageTreeActions{&container, {}});
        benchmark::DoNotOptimize(tree.items().size());
    }
    state.counters["pages"] = double(pages.size());
}

// The arguments count roots, not pages: 1000 here means 13,000 pages, which the "pages" counter
// shows.
BENCHMARK(BM_BuildForest)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageTreeWidget)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
    // It replaces any value already set.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vl::kit::ui::IconFont::instance().load(QStringLiteral(VL_ICON_ASSET_DIR));
    vl::kit::theme::ThemeManager::instance().setThemes(vl::buildAppTheme(), vl::buildDarkTheme());
    vl::LocalizationScope scope;
    scope.setLocale(QStringLiteral("en"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
