// The readers of colours, sizes, links and targets in widget configurations, and the other pure readers
// of the page widgets (file sizes and layouts, tabs, note documents), as tables of cases.
#include "app/config/app_config.h"
#include "app/screens/page/widgets/file_group_view.h"
#include "app/screens/page/widgets/media_views.h"
#include "app/screens/page/widgets/note_document_view.h"
#include "app/screens/page/widgets/tab_design_view.h"
#include "app/screens/page/widgets/widget_style.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace vl::test {
namespace {

// Malformed text throws here, so a typing mistake in a case fails its test instead of passing as
// "no colour" or "no value".
boost::json::value json(const char* text) { return boost::json::parse(text); }
boost::json::object object(const char* text) { return boost::json::parse(text).as_object(); }

// Expected values are in QRgb order, 0xAARRGGBB. Three digits are doubled one by one ("abc" gives
// AA, BB, CC), six digits get the alpha FF, and eight digits carry their own alpha in front. Other
// lengths and values that are not text give no colour.
TEST(WidgetStyle, HexColours) {
    struct Case {
        const char* value;
        std::optional<QRgb> argb;
    };
    const Case cases[] = {
        {R"("#abc")", 0xFFAABBCC},       {R"(" #ABC ")", 0xFFAABBCC},     {R"("112233")", 0xFF112233},
        {R"("#80FF0000")", 0x80FF0000},  // alpha first
        {R"("FF000080")", 0xFF000080},   // an opaque dark blue, not a half-transparent red
        {R"("##112233")", std::nullopt}, // only one "#" is dropped
        {R"("#1234")", std::nullopt},    {R"("12345")", std::nullopt},    {R"("red")", std::nullopt},
        {R"("#GG0000")", std::nullopt},  {R"(16711680)", std::nullopt},   {R"(null)", std::nullopt},
        {R"("0x123456")", std::nullopt}, {R"("+1234567")", std::nullopt}, // the number parser's prefixes
    };
    for (const Case& c : cases) {
        const auto colour = parseHexColor(json(c.value));
        // Presence is compared before the value, so a colour that appears where none is expected
        // fails too. The guard below keeps an empty optional from being dereferenced after that
        // failure.
        EXPECT_EQ(colour.has_value(), c.argb.has_value()) << c.value;
        if (colour && c.argb) {
            EXPECT_EQ(colour->rgba(), *c.argb) << c.value;
        }
    }
    EXPECT_FALSE(parseHexColor(nullptr));
}

// Black written with "#" counts as "no colour chosen" and gives way to the fallback, while
// "000000" without it stays real black. The decision therefore rests on the trimmed text and
// cannot be made from the parsed colour, which is the same for both.
TEST(WidgetStyle, TextColourTakesTheFallbackForBlackWithHash) {
    // This colour is no case's own value, so a result equal to it can only have come from the
    // fallback.
    const QColor fallback(0x12, 0x34, 0x56);
    struct Case {
        const char* value;
        QRgb expected;
    };
    const Case cases[] = {
        {R"("#000000")", fallback.rgba()}, {R"("  #000000 ")", fallback.rgba()}, {R"("000000")", 0xFF000000},
        {R"("#FF0000")", 0xFFFF0000},      {R"("nope")", fallback.rgba()},       {R"(12)", fallback.rgba()},
    };
    for (const Case& c : cases) {
        const auto value = json(c.value);
        EXPECT_EQ(designTextColor(&value, fallback).rgba(), c.expected) << c.value;
    }
    // The reader takes a pointer, and null stands for a property that is not there. It gives the
    // same result as an unreadable value.
    EXPECT_EQ(designTextColor(nullptr, fallback), fallback);
}

TEST(WidgetStyle, FontSizesAndWeights) {
    struct Case {
        const char* value;
        std::optional<double> size;
    };
    // A size must be above zero, whether it comes as a number or as text. Text may end in a unit,
    // so "20px" reads as 20, while "big" has no leading number and gives none.
    const Case cases[] = {
        {"18", 18},
        {"13.5", 13.5},
        {"0", std::nullopt},
        {"-4", std::nullopt},
        {R"("20px")", 20},
        {R"("12.5")", 12.5},
        {R"("big")", std::nullopt},
        {R"("0")", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto value = json(c.value);
        EXPECT_EQ(designFontSize(&value), c.size) << c.value;
    }
    // Names are matched with their case: "bold" is 700 but "Bold" is unknown and falls to the
    // default 600. The number 700 also gives 600, because only text is read as a weight.
    const std::pair<const char*, int> weights[] = {
        {R"("normal")", 400}, {R"("medium")", 500}, {R"("semibold")", 600},
        {R"("bold")", 700},   {R"("Bold")", 600},   {"700", 600},
    };
    for (const auto& [text, weight] : weights) {
        const auto value = json(text);
        EXPECT_EQ(designFontWeight(&value), weight) << text;
    }
    EXPECT_EQ(designFontWeight(nullptr), 600);
}

// Only http and https addresses with a host are links; everything else must never reach the system.
TEST(WidgetStyle, ExternalLinksAreHttpOrHttpsOnly) {
    struct Case {
        std::optional<QString> text;
        std::optional<QString> url;
    };
    const Case cases[] = {
        {QStringLiteral("example.com/docs?a=1"), QStringLiteral("https://example.com/docs?a=1")},
        {QStringLiteral("  http://intra.example/x "), QStringLiteral("http://intra.example/x")},
        {QStringLiteral("HTTPS://Example.com"), QStringLiteral("https://example.com")},
        {QStringLiteral("file:///etc/passwd"), std::nullopt},
        {QStringLiteral("smb://server/share"), std::nullopt},
        {QStringLiteral("ftp://files.example"), std::nullopt},
        {QStringLiteral("vscode://open?x"), std::nullopt},
        {QStringLiteral("javascript:alert(1)"), std::nullopt},
        {QStringLiteral("https://"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto url = normalizeExternalUrl(c.text);
        // Both sides become optional strings, so "no link" compares equal to "no link" and a wrong
        // link is printed as readable text.
        EXPECT_EQ(url ? std::optional<QString>(url->toString()) : std::nullopt, c.url)
            << c.text.value_or("(none)").toStdString();
    }
}

TEST(WidgetStyle, ShortcutTargets) {
    const ScopedBaseUrlsForTesting urls(
        {QStringLiteral("https://api.test"), QStringLiteral("https://web.test"), {}, {}});
    struct Case {
        const char* properties;
        std::optional<ShortcutTarget> target;
    };
    // A target without "targetKind" or "targetType" is a page. Numeric ids lose their fraction, so
    // 12.0 and 12.9 both become "12", while a boolean or empty id gives no target. An empty or
    // absent "action" switches the shortcut off even when the id is good. Url targets refuse the
    // file scheme, as the external link reader does.
    const Case cases[] = {
        {R"({"action": "open", "targetId": "p7"})", ShortcutPage{"p7"}},
        {R"({"action": "open", "targetId": 12.0})", ShortcutPage{"12"}},
        {R"({"action": "open", "targetId": 12.9})", ShortcutPage{"12"}},
        {R"({"action": "", "targetId": "p7"})", std::nullopt},
        {R"({"targetId": "p7"})", std::nullopt},
        {R"({"action": "open", "targetId": ""})", std::nullopt},
        {R"({"action": "open", "targetId": true})", std::nullopt},
        {R"({"action": "open", "targetId": 5, "targetType": "form"})", ShortcutUrl{QUrl("https://web.test/5")}},
        {R"({"action": "open", "targetKind": "url", "url": "example.com"})", ShortcutUrl{QUrl("https://example.com")}},
        {R"({"action": "open", "targetKind": "url", "url": "file:///C:/Windows"})", std::nullopt},
        {R"({"action": "open", "targetKind": "url"})", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shortcutAction(object(c.properties)), c.target) << c.properties;
}

TEST(WidgetStyle, BreadcrumbKeepsTheTenNearestNames) {
    QList<PageDto> pages;
    // Builds one chain in which each page is the child of the one before it. p0 has no parent and
    // is the root.
    for (int i = 0; i < 12; ++i) {
        PageDto page;
        page.id = QStringLiteral("p%1").arg(i);
        page.name = QStringLiteral("N%1").arg(i);
        if (i > 0)
            page.parentId = QStringLiteral("p%1").arg(i - 1);
        pages.append(page);
    }
    EXPECT_EQ(pageBreadcrumbText(pages, "p2"), "N0 > N1 > N2");
    // p11 has twelve names on its path. The limit of ten drops those farthest away, N0 and N1, so
    // the page itself is still the last name.
    EXPECT_EQ(pageBreadcrumbText(pages, "p11"), "N2 > N3 > N4 > N5 > N6 > N7 > N8 > N9 > N10 > N11");
    EXPECT_EQ(pageBreadcrumbText(pages, "missing"), "");
    // A parent id that matches no page ends the walk upwards. The names collected so far are kept,
    // so p1 still shows N0 and itself.
    pages[0].parentId = QStringLiteral("gone");
    EXPECT_EQ(pageBreadcrumbText(pages, "p1"), "N0 > N1");
}

TEST(FileWidgets, SizesAndLayouts) {
    // The unit is chosen from the byte count before rounding: 1048575 is one byte short of a
    // megabyte, so it stays in KB and prints as 1024.0. MB is the largest unit, which makes
    // 5368709120 bytes 5120.0 MB. That number does not fit in 32 bits, hence the 64-bit type. An
    // unknown size gives empty text, unlike a size of zero.
    const std::pair<std::optional<std::int64_t>, const char*> sizes[] = {
        {std::nullopt, ""},  {0, "0 B"},
        {1023, "1023 B"},    {1024, "1.0 KB"},
        {1536, "1.5 KB"},    {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"}, {5368709120LL, "5120.0 MB"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(fileSizeText(bytes), QString::fromUtf8(text));

    struct Layout {
        const char* type;
        const char* properties;
        bool grid;
    };
    // The three types treat "usePreview" differently. A gallery is a grid even when it is false,
    // "fileUploader" needs a real true, and "detailFileUploader" is a grid unless it is a real
    // false. Values of another type count as absent, so "yes" does not switch a grid on and 0 does
    // not switch one off.
    const Layout layouts[] = {
        {"galleryBoard", R"({"usePreview": false})", true},
        {"fileUploader", "{}", false},
        {"fileUploader", R"({"usePreview": true})", true},
        {"fileUploader", R"({"usePreview": "yes"})", false},
        {"detailFileUploader", "{}", true},
        {"detailFileUploader", R"({"usePreview": false})", false},
        {"detailFileUploader", R"({"usePreview": 0})", true},
    };
    for (const Layout& l : layouts) {
        WidgetConfigDto widget;
        widget.type = QString::fromUtf8(l.type);
        widget.properties = object(l.properties);
        EXPECT_EQ(fileGroupAsGrid(widget), l.grid) << l.type << " " << l.properties;
    }

    // What follows the last dot decides, in either case of letters, so "photo.jpg.pdf" is no
    // image. A name without a dot is taken whole, which is why "png" counts as one.
    const std::pair<const char*, bool> names[] = {
        {"a.PNG", true}, {"archive.tar.jpg", true}, {"photo.jpg.pdf", false}, {"png", true}, {"notes", false},
    };
    for (const auto& [name, image] : names) {
        FileItemDto file;
        file.name = QString::fromUtf8(name);
        EXPECT_EQ(file.isImage(), image) << name;
    }
}

TEST(TabWidgets, ParsingSkipsMalformedTabs) {
    EXPECT_TRUE(parseTabDesignTabs(object("{}")).isEmpty());
    EXPECT_TRUE(parseTabDesignTabs(object(R"({"tabs": {"id": "a"}})")).isEmpty());
    // An entry needs a non-empty text id to become a tab. The four here fail by a missing id, an
    // empty id, a numeric id and not being an object.
    EXPECT_TRUE(parseTabDesignTabs(object(R"({"tabs": [{"name": "x"}, {"id": ""}, {"id": 3}, "t"]})")).isEmpty());

    // All five entries have a usable id, so all five stay, in order. Bad content inside a tab only
    // empties the field concerned and does not remove the tab.
    const auto tabs = parseTabDesignTabs(object(R"({"tabs": [
        {"id": "w", "name": " Sales ", "kind": "widget",
         "widget": {"subtype": "textDesign", "properties": {"content": "Hi"}, "style": 4, "dataTableId": 9}},
        {"id": "p", "kind": "page", "pageId": 42.0},
        {"id": "q", "kind": "page", "pageId": ""},
        {"id": "n", "kind": "widget", "widget": {"properties": {}}},
        {"id": "x", "kind": 7, "name": 5, "widget": {"subtype": "textDesign"}}
    ]})"));
    // Stops the test on a wrong count, because the lines below index the list directly.
    ASSERT_EQ(tabs.size(), 5);
    // The name is kept as written, with its outer blanks.
    EXPECT_EQ(tabs[0].name, " Sales ");
    ASSERT_TRUE(tabs[0].widget);
    EXPECT_EQ(tabs[0].widget->type, "textDesign");
    EXPECT_EQ(tabs[0].widget->id, "");
    EXPECT_EQ(tabs[0].widget->properties, object(R"({"content": "Hi"})"));
    // The style given is the number 4. A value that is not an object reads as an empty style and
    // does not cost the tab its widget.
    EXPECT_TRUE(tabs[0].widget->style.empty());
    EXPECT_EQ(tabs[0].widget->dataTableId, 9);
    EXPECT_FALSE(tabs[0].widget->dataTableInactive);
    // The page id was the number 42.0 and becomes text without a fraction. The empty id of the
    // next tab counts as no page.
    EXPECT_EQ(tabs[1].pageId, "42");
    EXPECT_FALSE(tabs[2].pageId);
    // Without a "subtype" there is no widget type to build, so the tab has no widget although its
    // "widget" object exists.
    EXPECT_FALSE(tabs[3].widget);
    // A kind or name that is not text reads as empty, it is not converted: 7 does not become "7".
    EXPECT_EQ(tabs[4].kind, "");
    EXPECT_EQ(tabs[4].name, "");
    EXPECT_FALSE(tabs[4].widget); // only a "widget" tab holds a widget
}

TEST(NoteDocuments, BlocksAndPlainText) {
    const char* list = R"([{"type": "paragraph", "content": "a"}, 3, {"type": "heading"}])";
    const QString asList = QStringLiteral(R"({"title": "T", "content": %1})").arg(QString::fromUtf8(list));
    // The list is wrapped in a JSON string here, not parsed: serializing it adds quotes and
    // escapes, so "content" holds the list as text. A note may store its blocks either way, and
    // both must give the same result.
    const QString asText = QStringLiteral(R"({"content": %1})")
                               .arg(QString::fromStdString(boost::json::serialize(boost::json::value(list))));
    // The bare 3 between the two blocks is skipped, since a block must be an object.
    EXPECT_EQ(noteBlocks(asList).size(), 2);
    const auto fromText = noteBlocks(asText);
    const auto fromList = noteBlocks(asList);
    ASSERT_EQ(fromText.size(), fromList.size());
    for (qsizetype i = 0; i < fromText.size(); ++i)
        EXPECT_EQ(fromText[i], fromList[i]);
    EXPECT_TRUE(noteBlocks(R"({"content": "   "})").isEmpty());
    EXPECT_TRUE(noteBlocks(QString::fromUtf8(list)).isEmpty()); // a bare list is not a note
    EXPECT_TRUE(noteBlocks("not json").isEmpty());
    EXPECT_TRUE(noteBlocks(R"({"content": "[broken"})").isEmpty());
    EXPECT_TRUE(noteBlocks(R"({"content": {"a": 1}})").isEmpty());

    // Text is joined in order and nested content is followed: "let " from the span, "x" from
    // inside the link, " = 1" from the mention's own text. The number 7 adds nothing.
    const auto block = object(R"({"type": "codeBlock", "content": [
        {"text": "let ", "styles": {"bold": true}},
        {"type": "link", "href": "https://x.test", "content": [{"text": "x"}]},
        {"type": "mention", "content": " = 1"}, 7]})");
    EXPECT_EQ(blockPlainText(block), "let x = 1");
}

TEST(NoteDocuments, SpansCarryMarksAndOnlyWebLinksOpen) {
    const auto content = json(R"([
        {"text": "b", "styles": {"bold": true, "italic": false}},
        {"text": "s", "styles": {"strike": true, "underline": true}},
        {"text": "<c>", "styles": {"code": true}},
        {"type": "link", "href": "https://x.test/?a=1&b=2", "content": [{"text": "go"}]}])");
    const QString html = noteSpansHtml(content, "#0000ff", "#eeeeee");
    // The pattern runs on to the text itself, so it proves that the style sits on this span and
    // not just somewhere in the output.
    EXPECT_TRUE(html.contains("font-weight:700\">b<")) << html.toStdString();
    EXPECT_FALSE(html.contains("italic"));
    // Both lines have to be in one text-decoration declaration. In CSS a second declaration would
    // replace the first, and one of the two lines would be lost.
    EXPECT_TRUE(html.contains("text-decoration:underline line-through\">s<")) << html.toStdString();
    EXPECT_TRUE(html.contains("&lt;c&gt;"));
    EXPECT_TRUE(html.contains("href=\"https://x.test/?a=1&amp;b=2\""));

    // A link in a note must bring its own scheme: "x.test/page" does not open, whereas the
    // external link reader above would put https in front of such text.
    const std::pair<const char*, bool> links[] = {
        {"https://x.test", true}, {"http://x.test/a", true}, {"mailto:a@b.test", false},
        {"x.test/page", false},   {"file:///etc", false},    {"", false},
        {"app://open", false},
    };
    for (const auto& [href, opens] : links)
        EXPECT_EQ(noteLinkTarget(QString::fromUtf8(href)).has_value(), opens) << href;
}

TEST(ImageWidgets, FiltersAndOpacity) {
    QImage pixel(1, 1, QImage::Format_ARGB32);
    pixel.fill(QColor(200, 100, 40));
    struct Case {
        const char* filter;
        QRgb expected;
    };
    // Each sum gives one channel from the pixel 200, 100, 40. Results are rounded to the nearest
    // whole number: the grey sum is 116.928 and gives 117, and the blue of sepia is 90.8 and gives
    // 91. "blur" leaves the colour as it is, like no filter.
    const Case cases[] = {
        {"", qRgb(200, 100, 40)},           {"blur", qRgb(200, 100, 40)},
        {"grayscale", qRgb(117, 117, 117)}, // 42.52 + 71.52 + 2.888
        {"sepia", qRgb(170, 127, 91)},      // 120 + 46 + 4.4; 42 + 81 + 4; 32 + 32 + 26.8
        {"warm", qRgb(243, 115, 30)},       // 230 + 5 + 8; 6 + 105 + 4; 36 - 6
        {"cool", qRgb(174, 104, 61)},       // 180 - 6; 100 + 2 + 2; 5 + 46 + 10
    };
    for (const Case& c : cases) {
        const QRgb got = applyColorMatrix(pixel, imageFilterMatrix(QString::fromUtf8(c.filter))).pixel(0, 0);
        // QColor built from a QRgb ignores alpha and name() prints only red, green and blue, so
        // this compares the three colour channels.
        EXPECT_EQ(QColor(got).name(), QColor(c.expected).name()) << c.filter;
    }
    // Opacity is a percentage held within 0 to 100 and then divided by 100: 150 gives 1, -20 gives
    // 0, 35 gives 0.35. Text is not read as a number, so "35" leaves the image fully opaque.
    const std::pair<const char*, double> opacities[] = {
        {"{}", 1},
        {R"({"opacity": 150})", 1},
        {R"({"opacity": -20})", 0},
        {R"({"opacity": 35})", 0.35},
        {R"({"opacity": "35"})", 1},
    };
    for (const auto& [properties, opacity] : opacities) {
        WidgetConfigDto widget;
        widget.properties = object(properties);
        EXPECT_DOUBLE_EQ(imageOpacity(widget), opacity) << properties;
    }
}

} // namespace
} // namespace vl::test
