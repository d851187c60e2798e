// The text, description, shortcut and web page widgets: what they show, where their links go, and that no
// address other than http or https reaches the system's opener.
#include "app/config/app_config.h"
#include "app/screens/page/widgets/design_views.h"
#include "tests/app/screens/page/widgets/widget_test_fixture.h"

#include <QLabel>
#include <QPushButton>

namespace vl::test {
namespace {

// Builds design widgets from JSON settings, puts them in a column, and checks what their labels
// and buttons show. Clicks on buttons and tags end in one of two recorders from the fixture:
// opened for in-app routes and launcher for addresses handed to the system. The tests compare
// those recorders as whole lists, so an address that should have been dropped fails the comparison
// just as a missing one does. SetUp loads a small page tree that gives the text widget its title,
// breadcrumb and description. The last test checks which view each widget type is built into.
class DesignWidgetsTest : public WidgetTest {
protected:
    // The base set-up runs first because loadPages() works on what it prepares. The parent ids
    // form the chain home, sales, q1, which is where the breadcrumb "Company home > Sales > Q1
    // review" comes from.
    void SetUp() override {
        WidgetTest::SetUp();
        PageDto child = page("q1", "Q1 review", 1, "sales", "chart-line");
        child.description = QStringLiteral("Numbers for the first quarter");
        loadPages({page("home", "Company home", 1), page("sales", "Sales", 1, "home"), child});
    }
    // The title handed over stays "Q1 review" whatever pageId is. With "elsewhere" the text widget
    // is still expected to be empty, which shows that it reads the title from the loaded pages and
    // not from this context.
    PageWidgetContext context(const WidgetConfigDto& widget, const char* pageId = "q1") {
        return PageWidgetContext{host, widget, QStringLiteral("Q1 review"), std::nullopt, QString::fromUtf8(pageId)};
    }
};

TEST_F(DesignWidgetsTest, TextShowsThePageOrItsOwnContent) {
    auto* plain = new TextDesignView(context(widgetOf("textDesign")));
    auto* dressed = new TextDesignView(context(
        widgetOf("textDesign", R"({"content": "  Quarter at a glance ", "showBreadcrumb": true, "showIcon": true,
                         "showDescription": true})",
                 R"({"textAlign": "left", "textColor": "#0EA5E9", "fontSize": "22px", "fontWeight": "bold"})")));
    // Two near misses in one widget: content of nothing but spaces counts as no content, so the
    // page title is used, and the string "yes" is not the boolean that showIcon needs.
    auto* blank = new TextDesignView(context(widgetOf("textDesign", R"({"content": "   ", "showIcon": "yes"})")));
    auto* unknown = new TextDesignView(context(widgetOf("textDesign", R"({"showBreadcrumb": true})"), "elsewhere"));
    auto box = column({plain, dressed, blank, unknown});

    EXPECT_EQ(plain->textLabel()->text(), "Q1 review");
    // isVisibleTo() asks whether the label would show if its parent did, so the answer does not
    // depend on a window being on screen.
    EXPECT_FALSE(plain->breadcrumbLabel()->isVisibleTo(plain));
    EXPECT_TRUE(plain->textLabel()->styleSheet().contains("font-size: 16px; font-weight: 600"));
    EXPECT_EQ(dressed->textLabel()->text(), "  Quarter at a glance "); // shown as typed
    EXPECT_EQ(dressed->breadcrumbLabel()->text(), "Company home > Sales > Q1 review");
    EXPECT_FALSE(dressed->iconLabel()->isHidden());
    EXPECT_EQ(dressed->descriptionLabel()->text(), "Numbers for the first quarter");
    // The colour typed as #0EA5E9 comes back with its alpha first and in lower case, so the check
    // looks for #ff0ea5e9.
    EXPECT_TRUE(dressed->textLabel()->styleSheet().contains("#ff0ea5e9"));
    EXPECT_TRUE(dressed->textLabel()->styleSheet().contains("font-size: 22px; font-weight: 700"));
    EXPECT_EQ(blank->textLabel()->text(), "Q1 review");
    EXPECT_TRUE(blank->iconLabel()->isHidden()); // only the boolean true switches it on
    EXPECT_EQ(unknown->textLabel()->text(), "");
    EXPECT_FALSE(unknown->breadcrumbLabel()->isVisibleTo(unknown));
    saveBothThemes(*box, QStringLiteral("text_design"));
}

TEST_F(DesignWidgetsTest, DescriptionTagsOpenOnlyWebLinks) {
    // Seven entries make four tags. The empty label, the entry without a label and the bare string
    // "loose" are dropped, while "Plain" stays although it has no address. Share and Local stay as
    // tags too: their addresses are refused on a click, not when the list is read.
    auto* described = new DescriptionDesignView(
        widgetOf("descriptionDesign", R"({"descriptionTitle": "  Team handbook ", "descriptionContent": "How we work.",
            "descriptionTagList": [
                {"label": "Wiki", "url": "wiki.example.com/team", "color": "#16A34A"},
                {"label": "Share", "url": "smb://fileserver/team"},
                {"label": "Local", "url": "file:///etc/passwd", "color": "#DC2626"},
                {"label": ""}, {"url": "https://x.test"}, "loose",
                {"label": "Plain"}]})"),
        openExternal);
    auto* onlyTags = new DescriptionDesignView(
        widgetOf("descriptionDesign", R"({"descriptionTagList": [{"label": "Roadmap", "url": "https://r.test"}]})"),
        openExternal);
    auto* empty =
        new DescriptionDesignView(widgetOf("descriptionDesign", R"({"descriptionTitle": "   "})"), openExternal);
    auto box = column({described, onlyTags, empty});

    EXPECT_EQ(described->titleLabel()->text(), "Team handbook");
    ASSERT_EQ(described->tags().size(), 4);
    // Clicking each tag, including those that must do nothing, is what makes the one-entry list
    // below meaningful. The bare "wiki.example.com/team" is completed with https.
    for (auto* tag : described->tags())
        tag->click();
    settle();
    EXPECT_EQ(launcher.launched, QList<QUrl>{QUrl("https://wiki.example.com/team")});
    EXPECT_EQ(onlyTags->titleLabel()->text(), "Untitled");
    EXPECT_EQ(empty->height(), 0);
    EXPECT_EQ(empty->findChildren<QWidget*>().size(), 0);
    saveBothThemes(*box, QStringLiteral("description_design"));
}

TEST_F(DesignWidgetsTest, ShortcutsOpenPagesFormsAndWebAddresses) {
    const ScopedBaseUrlsForTesting urls(
        {QStringLiteral("https://api.test"), QStringLiteral("https://web.test"), {}, {}});
    // The target id arrives as the JSON number 12.0 and must still give the route /page/12,
    // without a decimal part. The form shortcut next to it has its id as a string, so both
    // spellings are covered.
    auto* toPage = new ShortcutDesignView(
        context(widgetOf("shortcutDesign",
                         R"({"action": "go", "targetId": 12.0, "text": "Open sales", "icon": "users"})",
                         R"({"bgColor": "#1E293B", "borderColor": "#F59E0B", "borderWidth": 2})")),
        openExternal);
    auto* toForm = new ShortcutDesignView(
        context(widgetOf("shortcutDesign",
                         R"({"action": "go", "targetId": "77", "targetType": "form", "text": "Expense form"})",
                         R"({"textColor": "#000000", "bgColor": "#FDE68A"})")),
        openExternal);
    auto* toSite = new ShortcutDesignView(
        context(widgetOf("shortcutDesign", R"({"action": "go", "targetKind": "url", "url": "status.example.com"})")),
        openExternal);
    auto* toFile = new ShortcutDesignView(
        context(widgetOf(
            "shortcutDesign",
            R"({"action": "go", "targetKind": "url", "url": "file:///C:/Windows/system32/calc.exe", "text": "Calc"})")),
        openExternal);
    // A target without an action is not enough: the button stays disabled, although targetId is
    // the same page that the first shortcut opens.
    auto* inert = new ShortcutDesignView(
        context(widgetOf("shortcutDesign", R"({"targetId": "12", "text": "No action"})")), openExternal);
    auto box = column({toPage, toForm, toSite, toFile, inert});

    // A disabled button ignores click(), so the file address and the shortcut without an action
    // can be clicked along with the rest and must leave no trace. The order of this list is also
    // the order expected in launcher.launched.
    for (auto* view : {toPage, toForm, toSite, toFile, inert})
        view->button()->click();
    settle();
    // The page goes through the application's own navigation and is missing from the launcher
    // list, while the form and the site go out to the system.
    EXPECT_EQ(opened, QStringList{"/page/12"});
    EXPECT_EQ(launcher.launched, (QList<QUrl>{QUrl("https://web.test/77"), QUrl("https://status.example.com")}));
    EXPECT_FALSE(toFile->button()->isEnabled());
    EXPECT_FALSE(inert->button()->isEnabled());
    EXPECT_TRUE(toForm->findChild<QLabel*>("shortcutCaption")->styleSheet().contains("#ff000000")); // black stays black
    // The name says what the button does: its caption, else where it goes; never the widget's internal type.
    auto* uncaptionedPage = new ShortcutDesignView(
        context(widgetOf("shortcutDesign", R"({"action": "go", "targetId": 12.0})")), openExternal);
    auto* unset = new ShortcutDesignView(context(widgetOf("shortcutDesign", R"({})")), openExternal);
    // One row for each step of the fallback: the caption, then the address as typed, then "Open
    // page" for a page without a caption, and last the text for a shortcut with no settings.
    const struct {
        ShortcutDesignView* view;
        QString name;
    } names[] = {
        {toPage, "Open sales"},
        {toSite, "Open status.example.com"},
        {uncaptionedPage, "Open page"},
        {unset, "Shortcut (not set up)"},
    };
    for (const auto& n : names)
        EXPECT_EQ(n.view->button()->accessibleName(), n.name);
    // These two were never put into the column, so they are deleted by hand, after the loop above
    // has finished with the pointers.
    delete uncaptionedPage;
    delete unset;
    saveBothThemes(*box, QStringLiteral("shortcut_design"));
}

TEST_F(DesignWidgetsTest, WebPagesShowTheHostAndOpenOnlyWebAddresses) {
    auto* site =
        new WebPageDesignView(widgetOf("webPageDesign", R"({"url": "docs.example.com/guide?x=1"})"), openExternal);
    auto* share =
        new WebPageDesignView(widgetOf("webPageDesign", R"({"url": "smb://fileserver/share"})"), openExternal);
    auto* handler =
        new WebPageDesignView(widgetOf("webPageDesign", R"({"url": "ms-settings://privacy"})"), openExternal);
    // The source type decides before the address does: with "file", even a good https address
    // gives neither a host label nor a button, just the notice.
    auto* file = new WebPageDesignView(widgetOf("webPageDesign", R"({"sourceType": "file", "url": "https://x.test"})"),
                                       openExternal);
    auto box = column({site, share, handler, file});

    EXPECT_EQ(site->hostLabel()->text(), "docs.example.com");
    // The button exists only for an address that may be opened, so the pointer is checked with
    // ASSERT before it is used.
    ASSERT_TRUE(site->openButton());
    EXPECT_EQ(site->openButton()->objectName(), "web-page-open");
    site->openButton()->click();
    settle();
    EXPECT_EQ(launcher.launched, QList<QUrl>{QUrl("https://docs.example.com/guide?x=1")});
    // A refused address leaves the host label in place with a dash and creates no button at all,
    // unlike a shortcut, which keeps a disabled one.
    for (auto* view : {share, handler}) {
        EXPECT_EQ(view->hostLabel()->text(), "—");
        EXPECT_FALSE(view->openButton());
    }
    EXPECT_FALSE(file->hostLabel());
    EXPECT_FALSE(file->openButton());
    EXPECT_EQ(file->findChild<QLabel*>("webPageFileNotice")->text(), "Please open this HTML file on the web.");
    saveBothThemes(*box, QStringLiteral("web_page_design"));
}

// The opener itself refuses every other scheme, whoever calls it.
TEST_F(DesignWidgetsTest, TheOpenerDropsEveryOtherScheme) {
    // Calling the opener directly leaves out the checks the widgets make themselves. The https
    // address comes last, so it also shows that earlier refusals do not stop later calls.
    for (const char* url :
         {"file:///etc/passwd", "smb://server/share", "mailto:a@b.test", "custom://x", "https://ok.test"})
        openExternal(QUrl(QString::fromUtf8(url)));
    settle();
    EXPECT_EQ(launcher.launched, QList<QUrl>{QUrl("https://ok.test")});
}

TEST_F(DesignWidgetsTest, TheDispatcherBuildsTheDesignViews) {
    // Widget type on the left, expected object name on the right. The three file types share one
    // view, so they all answer to "fileGroup".
    const std::pair<const char*, const char*> kinds[] = {
        {"textDesign", "textDesign"},         {"descriptionDesign", "descriptionDesign"},
        {"shortcutDesign", "shortcutDesign"}, {"webPageDesign", "webPageDesign"},
        {"imageDesign", "imageDesign"},       {"videoDesign", "videoDesign"},
        {"tabDesign", "tabDesign"},           {"galleryBoard", "fileGroup"},
        {"fileUploader", "fileGroup"},        {"detailFileUploader", "fileGroup"},
    };
    for (const auto& [type, name] : kinds) {
        // The view has no parent here, so the unique_ptr deletes it at the end of each round.
        std::unique_ptr<QWidget> view(buildPageWidget(host, widgetOf(type), std::nullopt, "q1", "Q1 review"));
        EXPECT_EQ(view->objectName(), QString::fromUtf8(name)) << type;
    }
}

} // namespace
} // namespace vl::test
