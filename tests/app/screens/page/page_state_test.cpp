// The page list and tree, page icons, favourite and recent pages: what is listed, in which order, and what
// is stored on the service.
#include "app/page_list/favorite_pages.h"
#include "app/page_list/page_controller.h"
#include "app/page_list/page_icons.h"
#include "app/screens/page/page_tree.h"
#include "app/state/user_preference_controller.h"
#include "tests/app/screens/page/page_fixture.h"

#include <boost/json.hpp>

namespace vl::test {
namespace {

// Keeps the order of the list, so comparing the result checks both which pages are present and how
// they are sorted.
QStringList ids(const QList<PageDto>& list) {
    QStringList out;
    for (const auto& p : list)
        out << p.id;
    return out;
}

// The helpers block until a provider has settled or a write has finished. The tests can then check
// derived providers with a plain read, and compare that state with the raw text held in prefs.
class PageStateTest : public PageTest {
protected:
    QList<PageDto> loadedPages() {
        return await(container->future(kit::Provider<kit::AsyncValue<QList<PageDto>>>(pageControllerProvider)));
    }
    void loadPreferences() {
        await(container->future(kit::Provider<kit::AsyncValue<UserPreferences>>(userPreferenceControllerProvider)));
    }
    QString stored(const char* key) const { return prefs->stored.value(QString::fromLatin1(key)); }
    void toggle(const char* id) { await(toggleFavorite(*container, QString::fromLatin1(id))); }
    void visit(const QString& id) { await(recordRecentPage(*container, id)); }
};

TEST_F(PageStateTest, OnlyVisibleActivePagesAreListedInServiceOrder) {
    PageDto hidden = page("hidden", "Hidden", 1);
    hidden.isVisible = false;
    PageDto inactive = page("inactive", "Inactive", 2);
    inactive.isActive = false;
    pages->pages = {page("b", "B", 5), hidden, inactive, page("a", "A", 1)};
    // "b" has order 5 and "a" has order 1, so sorting by order would give a, b. The expected b, a
    // is the order in which the service returned them.
    EXPECT_EQ(ids(loadedPages()), (QStringList{"b", "a"}));

    pages->pages = {page("c", "C", 1)};
    // Held without awaiting, so that the next line sees the state in the middle of a refresh:
    // loading has to be set before the refresh first suspends.
    auto refreshing = container->notifier(pageControllerProvider).refresh();
    EXPECT_TRUE(container->read(pageControllerProvider).isLoading());
    await(std::move(refreshing));
    EXPECT_EQ(ids(container->read(pageControllerProvider).value()), QStringList{"c"});

    pages->fail = true;
    // The failure is expected in the provider's state. The awaited refresh itself must end without
    // throwing, or the test would stop here.
    await(container->notifier(pageControllerProvider).refresh());
    EXPECT_TRUE(container->read(pageControllerProvider).hasError());
}

TEST_F(PageStateTest, TreeOrdersEveryLevelAndDropsOrphans) {
    // The parent of "orphan" is not listed (hidden or inactive), so neither it nor its child is shown.
    const PageForest forest =
        buildPageForest({page("r5", "Five", 5), page("c2", "Child 2", 2, "r1"), page("r1", "One", 1),
                         page("c1", "Child 1", 1, "r1"), page("orphan", "Orphan", 0, "gone"),
                         page("deep", "Deep", 0, "orphan"), page("empty-parent", "Root too", 3, "")});
    // Sorted by order 1, 3, 5, although the input has r5 first. An empty parent id counts as no
    // parent, so "empty-parent" is a root.
    EXPECT_EQ(ids(forest.roots), (QStringList{"r1", "empty-parent", "r5"}));
    EXPECT_EQ(ids(forest.children.value("r1")), (QStringList{"c1", "c2"}));
    // Reachable pages only: walking from the roots never meets the orphan.
    QStringList reached;
    // A std::function, because the lambda has to call itself by name. A page without children
    // yields an empty list from value(), which ends the recursion.
    std::function<void(const QList<PageDto>&)> walk = [&](const QList<PageDto>& level) {
        for (const auto& p : level) {
            reached << p.id;
            walk(forest.children.value(p.id));
        }
    };
    walk(forest.roots);
    EXPECT_FALSE(reached.contains("orphan"));
    EXPECT_FALSE(reached.contains("deep"));
}

TEST_F(PageStateTest, IconNamesAndTreeIcons) {
    struct Case {
        std::optional<QString> name;
        std::optional<QString> icon;
    };
    // Case, surrounding blanks and the kind of separator make no difference, and a name may lack
    // its separator altogether: "grid3x3" still finds "grid-3x3". Unknown, blank and absent names
    // give no icon rather than a default one.
    const std::vector<Case> names = {
        {QStringLiteral("File-Text"), QStringLiteral("file-text")},
        {QStringLiteral("file_text"), QStringLiteral("file-text")},
        {QStringLiteral("  file text "), QStringLiteral("file-text")},
        {QStringLiteral("FOLDEROPEN"), QStringLiteral("folder-open")},
        {QStringLiteral("fileedit"), QStringLiteral("file-edit")},
        {QStringLiteral("grid3x3"), QStringLiteral("grid-3x3")},
        {QStringLiteral("not-an-icon"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : names)
        EXPECT_EQ(lucideIconByName(c.name), c.icon) << c.name.value_or("<none>").toStdString();
    // Pins the size of the table: adding or removing an entry means changing this number too.
    EXPECT_EQ(lucideIconTable().size(), 658u);
    // Every key is drawn by the bundled font.
    kit::ui::IconFont::instance().load(QStringLiteral(VL_ICON_ASSET_DIR));
    // Needs the font loaded just above, as do the glyph checks at the end of this test.
    for (const auto& [key, icon] : lucideIconTable())
        EXPECT_TRUE(kit::ui::IconFont::instance().codePoint(QString::fromLatin1(icon))) << key;

    // The icon name is unknown, so the first two checks get a fallback, chosen by the second
    // argument.
    PageDto root = page("r", "Root", 1, nullptr, "unknown-icon");
    EXPECT_EQ(pageIcon(root, false, false), "file-text");
    EXPECT_EQ(pageIcon(root, true, false), "layout-dashboard");
    // A known name wins over the fallback: the same arguments gave "layout-dashboard" a moment
    // ago. It goes through the same normalising, so "Users" becomes "users".
    root.icon = QStringLiteral("Users");
    EXPECT_EQ(pageIcon(root, true, false), "users");
    // The same flags gave a root "file-text"; having a parent is what selects the chevron.
    EXPECT_EQ(pageIcon(page("c", "Child", 1, "r"), false, false), "chevron-right");
    PageDto box = page("box", "Box", 1);
    // For a selector box without an icon of its own, the third argument decides between the closed
    // and the open folder.
    box.isSelectorBox = true;
    EXPECT_EQ(pageIcon(box, true, false), "folder-closed");
    EXPECT_EQ(pageIcon(box, true, true), "folder-open");
    // The font's glyphs behind the fallbacks.
    EXPECT_EQ(kit::ui::IconFont::instance().codePoint("chevron-right"), char32_t(0xE06F));
    EXPECT_EQ(kit::ui::IconFont::instance().codePoint("folder-closed"), char32_t(0xE330));
    EXPECT_EQ(kit::ui::IconFont::instance().codePoint("layout-dashboard"), char32_t(0xE1C1));
}

TEST_F(PageStateTest, FavouritesKeepStarringOrderAndListInPageOrder) {
    pages->pages = {page("a", "A", 1), page("b", "B", 2), page("c", "C", 3)};
    loadedPages();
    loadPreferences();
    toggle("c");
    toggle("a");
    toggle("b");
    toggle("a");
    // The stored list goes [c], [c,a], [c,a,b], and the second toggle of "a" takes it out, leaving
    // [c,b]. Toggling it once more appends it at the end instead of restoring its old place.
    EXPECT_EQ(stored(kFavoritePagesKey), R"(["c","b"])");
    toggle("a");
    EXPECT_EQ(stored(kFavoritePagesKey), R"(["c","b","a"])");
    EXPECT_EQ(container->read(favoritePageIdsProvider), (QStringList{"c", "b", "a"}));
    EXPECT_EQ(ids(container->read(favoritePagesProvider)), (QStringList{"a", "b", "c"}));

    // An id whose page is gone stays stored but is not listed.
    prefs->stored[kFavoritePagesKey] = R"(["gone","b"])";
    // The stored text was changed behind the provider's back, so the loaded preferences have to be
    // dropped before loading again, or the old favourites would still be served.
    container->invalidate(userPreferenceControllerProvider);
    loadPreferences();
    EXPECT_EQ(ids(container->read(favoritePagesProvider)), QStringList{"b"});
}

TEST_F(PageStateTest, UnreadableFavouritesReadAsNoneAndAreReplacedOnTheNextToggle) {
    // One element of the wrong type voids the whole list: the "a" beside the 2 is not salvaged.
    for (const char* value : {"not json", R"({"a":1})", R"(["a",2])", ""}) {
        EXPECT_TRUE(decodeFavoritePageIds(QString::fromUtf8(value)).isEmpty()) << value;
    }
    // A repeated id keeps its first position.
    EXPECT_EQ(decodeFavoritePageIds(QStringLiteral(R"(["a","b","a"])")), (QStringList{"a", "b"}));
    prefs->stored[kFavoritePagesKey] = R"(["a",2])";
    loadPreferences();
    toggle("b");
    EXPECT_EQ(stored(kFavoritePagesKey), R"(["b"])");
}

// A toggle computed while the preferences load (from no map) would replace every stored favourite.
TEST_F(PageStateTest, ATogglePressedWhileLoadingWaitsForTheStoredFavourites) {
    prefs->stored[kFavoritePagesKey] = R"(["a","b"])";
    // Holds the load open, so the toggle below starts while the stored favourites are still
    // unknown.
    prefs->loadGate.isOpen = false;
    EXPECT_FALSE(container->read(favoritesEditableProvider));
    bool done = false;
    auto toggling = [&]() -> QCoro::Task<void> {
        co_await toggleFavorite(*container, QStringLiteral("c"));
        done = true;
    }();
    // Runs the event loop for a while, giving a toggle that did not wait the chance to finish and
    // write.
    QTest::qWait(20);
    EXPECT_FALSE(done);
    EXPECT_EQ(prefs->writes, 0);
    prefs->loadGate.isOpen = true;
    await(std::move(toggling));
    EXPECT_EQ(stored(kFavoritePagesKey), R"(["a","b","c"])");
    EXPECT_TRUE(container->read(favoritesEditableProvider));
}

TEST_F(PageStateTest, WithoutLoadedPreferencesTogglesAndVisitsWriteNothing) {
    // After a failed load the stored favourites are unknown. A toggle working from an empty list
    // would overwrite ["a"] with ["b"], so both calls must end quietly without writing.
    prefs->failLoad = true;
    prefs->stored[kFavoritePagesKey] = R"(["a"])";
    toggle("b");
    visit(QStringLiteral("b"));
    EXPECT_EQ(prefs->writes, 0);
    EXPECT_EQ(stored(kFavoritePagesKey), R"(["a"])");
    EXPECT_FALSE(container->read(favoritesEditableProvider));
    EXPECT_TRUE(container->read(favoritePageIdsProvider).isEmpty());
}

TEST_F(PageStateTest, RecentPagesKeepFifteenVisitsLatestFirst) {
    // The 250 ms show that the stored time keeps its milliseconds.
    const QDateTime at(QDate(2026, 3, 1), QTime(9, 30, 15, 250));
    // Start, an unreadable history and an entry missing its time all begin afresh.
    for (const std::optional<QString>& start :
         {std::optional<QString>(), std::optional<QString>("not json"), std::optional<QString>(R"([{"pageId":"x"}])")})
        EXPECT_EQ(nextRecentPages(start, QStringLiteral("p"), at),
                  R"([{"pageId":"p","viewedAt":"2026-03-01T09:30:15.250"}])");

    std::optional<QString> value;
    // Each result is the input of the next visit. The sixteenth pushes out the oldest, P1, leaving
    // P16 down to P2.
    for (int i = 1; i <= 16; ++i)
        value = nextRecentPages(value, QStringLiteral("P%1").arg(i), at.addSecs(i));
    auto idsOf = [](const QString& json) {
        QStringList out;
        const boost::json::value parsed = boost::json::parse(json.toStdString());
        for (const auto& entry : parsed.as_array())
            out << QString::fromStdString(std::string(entry.at("pageId").as_string()));
        return out;
    };
    QStringList list = idsOf(*value);
    // Fatal on a mismatch, because first() and last() below need a list that is not empty.
    ASSERT_EQ(list.size(), 15);
    EXPECT_EQ(list.first(), "P16");
    EXPECT_EQ(list.last(), "P2");
    // P5 is already in the list, so it moves to the front instead of being added, and no other
    // page drops out.
    value = nextRecentPages(value, QStringLiteral("P5"), at.addSecs(100));
    list = idsOf(*value);
    EXPECT_EQ(list.size(), 15);
    EXPECT_EQ(list.first(), "P5");
    EXPECT_EQ(list.count("P5"), 1);
}

TEST_F(PageStateTest, RecentPagesListListedPagesWithTheirTimes) {
    PageDto inactive = page("off", "Off", 3);
    inactive.isActive = false;
    pages->pages = {page("a", "A", 1), page("b", "B", 2), inactive};
    prefs->stored[kRecentPagesKey] =
        R"([{"pageId":"b","viewedAt":"2026-03-01T10:00:00.000123"},{"pageId":"off","viewedAt":"2026-03-01T09:00:00.000"},)"
        R"({"pageId":"a","viewedAt":"yesterday"}])";
    loadedPages();
    loadPreferences();
    const QList<RecentPage> recent = container->read(recentPagesProvider);
    // "off" has a stored visit but is inactive, so two of the three entries are listed.
    ASSERT_EQ(recent.size(), 2);
    EXPECT_EQ(recent[0].page.id, "b");
    ASSERT_TRUE(recent[0].viewedAt);
    // The stored time has 123 microseconds, finer than QDateTime's milliseconds, so it equals
    // 10:00 exactly.
    EXPECT_EQ(*recent[0].viewedAt, QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
    EXPECT_EQ(recent[1].page.id, "a");
    // An unreadable time costs the entry only its time; the page is still listed.
    EXPECT_FALSE(recent[1].viewedAt);

    // The inactive page's visit stays stored; a visit goes to the front.
    visit(QStringLiteral("a"));
    // The local variable hides the helper of the same name, hence this->.
    const QString stored = this->stored(kRecentPagesKey);
    // Only the start is compared, as the time of the visit is not set by the test.
    EXPECT_TRUE(stored.startsWith(R"([{"pageId":"a","viewedAt":")"));
    EXPECT_TRUE(stored.contains(R"("pageId":"off")"));
    // The new order shows without invalidating the preferences: a visit updates the loaded state
    // as well as the stored text.
    EXPECT_EQ(container->read(recentPagesProvider).first().page.id, "a");

    // Valid JSON, but its element is not an object; the history then reads as empty instead of
    // failing.
    prefs->stored[kRecentPagesKey] = QStringLiteral("[1]");
    container->invalidate(userPreferenceControllerProvider);
    loadPreferences();
    EXPECT_TRUE(container->read(recentPagesProvider).isEmpty());
}

} // namespace
} // namespace vl::test
