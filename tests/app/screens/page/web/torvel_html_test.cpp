// The HTML widget's configuration, document and bridge methods, over a fake table.
#include "app/screens/page/web/page_web_view_screen.h"
#include "app/screens/page/web/torvel_html.h"
#include "app/screens/page/web/torvel_html_bridge.h"
#include "app/api/create_in_doubt.h"
#include "tests/support/await.h"
#include "velmora/services/webview.h"

#include "kit/http/http_error.h"

#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <QLocale>
#include <QRegularExpression>

#include <cstring>
#include <optional>
#include <stdexcept>

namespace vl::test {
namespace {

// Parsing throws on malformed text and as_object throws on another kind of value, so a slip in a
// test's literal ends that test with an exception rather than feeding it an empty object.
boost::json::object obj(const char* json) { return boost::json::parse(json).as_object(); }
boost::json::array arr(const char* json) { return boost::json::parse(json).as_array(); }

// A missing html fails the whole parse, while an empty one is accepted. Inside the lists a bad
// entry costs just itself: the slot with the numeric widgetId 3 and the bare 5 are dropped, and
// slot b survives.
TEST(TorvelHtmlProps, ParsesTolerantlyAndSkipsBrokenEntries) {
    EXPECT_TRUE(TorvelHtmlProps::parse(obj(R"({"html":"","css":"","js":""})")));
    EXPECT_FALSE(TorvelHtmlProps::parse(obj(R"({"css":"","js":""})")));
    const auto props = TorvelHtmlProps::parse(obj(R"({"html":"h","css":"c","js":"j",
        "slots":[{"id":"a","widgetId":3},{"id":"b","widgetId":"w"},5],
        "dialogs":[{"id":"d","widgetId":"x"}],
        "dataAccess":[{"groupId":7,"write":["createRow",3]},{"tableId":"7"},{"tableId":7.9},{"tableId":1e300},
                      {"tableId":-9.3e18},{"tableId":18446744073709551615}]})"));
    ASSERT_TRUE(props);
    // ASSERT rather than EXPECT, because the next line indexes the list and a wrong size would
    // read past its end.
    ASSERT_EQ(props->declaredSlots.size(), 1);
    EXPECT_EQ(props->declaredSlots[0].id, "b");
    ASSERT_EQ(props->dialogs.size(), 1);
    EXPECT_EQ(props->dialogs[0].title, "");
    // Six entries go in and two come out. The groupId entry counts as table 7, and one of "7" and
    // 7.9 gives the other 7. The values 1e300, -9.3e18 and 18446744073709551615 lie outside a
    // signed 64-bit integer, so they are dropped instead of being clamped or wrapped into some
    // other table's id.
    ASSERT_EQ(props->dataAccess.size(), 2);
    EXPECT_EQ(props->dataAccess[0].tableId, 7);
    // The number 3 in the write list is kept as the text "3", so an odd entry does not lose the
    // valid names beside it.
    EXPECT_EQ(props->dataAccess[0].write, (QSet<QString>{"createRow", "3"}));
    EXPECT_EQ(props->dataAccess[1].tableId, 7);
}

// Page content is pasted between style and script tags, where the HTML parser ends the element at
// the first matching closing tag whatever its case. The inserted backslash hides that tag from the
// parser, and inside a JavaScript string "<\/" still reads as "</".
TEST(TorvelHtmlDocument, ClosingTagsBridgeAndLines) {
    EXPECT_EQ(closeSafe("a</Script>b</scripts", "script"), "a<\\/Script>b<\\/scripts");
    // Just the tag named in the second argument is broken up: a closing script tag inside a style
    // element does not end it, so it stays as written.
    EXPECT_EQ(closeSafe("</style></script>", "style"), "<\\/style></script>");
    const QString hand = "window.parent.postMessage(msg, '*');";
    // Of two identical send statements the first is rewritten to prefer window.__vlSend and the
    // last is left alone. That is why exactly one copy remains, and why the text still ends with
    // it.
    const QString adapted = appBridgeScript("A" + hand + "B" + hand);
    EXPECT_EQ(adapted.count(hand), 1);
    EXPECT_TRUE(adapted.endsWith("B" + hand));
    EXPECT_TRUE(adapted.contains("(window.__vlSend || function (m)"));

    // Each part is a different short word without a line break, so the checks below can find it by
    // line index. A multi-line part would shift all the indexes after it.
    const TorvelHtmlKit kit{"default-src 'none'", "LIGHT", "DARK", "KCSS", "KJS", "BRIDGE"};
    const auto props = TorvelHtmlProps::parse(obj(R"({"html":"<p>x</p>","css":"</style>","js":"</SCRIPT>"})"));
    const QStringList lines = torvelHtmlDocument(*props, kit, true, "en").split('\n');
    ASSERT_EQ(lines.size(), 17);
    EXPECT_EQ(lines[1], R"(<html lang="en" data-vl-theme="dark">)");
    EXPECT_EQ(lines[6], "<style>DARK</style>");
    EXPECT_EQ(lines[10], "<style><\\/style></style>");
    EXPECT_EQ(lines[13], "<p>x</p>");
    EXPECT_EQ(lines[14], "<script><\\/SCRIPT></script>");
}

// The decision rests on the url and four flags together. A web address in the main frame leaves
// for the outside when it is both a link and a user gesture; with either one missing it is
// refused. The page's own about:blank and data: loads stay allowed in place, yet about:blank asked
// for as a new window is refused.
TEST(TorvelHtmlNavigation, OnlyClickedWebLinksLeaveAndOtherSchemesAreRefused) {
    struct Case {
        const char* url;
        // In order: whether the main frame navigates, whether a link caused it, whether the user
        // acted, and whether a new window was asked for. The frame.test case shows that a subframe
        // may load a web address with no click at all.
        bool main, link, gesture, newWindow;
        TorvelNavigation expected;
    };
    const Case cases[] = {
        {"about:blank", true, false, false, false, TorvelNavigation::Allow},
        {"data:text/html,x", true, false, false, false, TorvelNavigation::Allow},
        {"https://x.test/", true, true, true, false, TorvelNavigation::OpenOutside},
        {"https://x.test/", true, true, false, false, TorvelNavigation::Refuse}, // script, no click
        {"https://x.test/", true, false, true, false, TorvelNavigation::Refuse}, // form or typed
        {"mailto:a@b.c", true, true, true, false, TorvelNavigation::Refuse},
        {"file:///etc/passwd", true, true, true, false, TorvelNavigation::Refuse},
        {"myapp://do", true, true, true, false, TorvelNavigation::Refuse},
        {"https://x.test/", true, true, true, true, TorvelNavigation::OpenOutside},
        {"https://x.test/", true, true, false, true, TorvelNavigation::Refuse},
        {"about:blank", true, true, true, true, TorvelNavigation::Refuse},
        {"https://frame.test/", false, false, false, false, TorvelNavigation::Allow},
    };
    // The url is streamed after the check because the cases share one assertion, and without it a
    // failure would not say which row of the table broke.
    for (const Case& c : cases)
        EXPECT_EQ(torvelNavigationFor(QUrl(c.url), c.main, c.link, c.gesture, c.newWindow), c.expected) << c.url;
}

TEST(TorvelHtmlSlots, RectsAndWidgetResolution) {
    // A rect without a text id cannot be matched to a slot, so a numeric id gives no rect at all.
    // Wrong kinds in the other fields are softer: the "1" for x becomes 0 and the "true" for
    // visible becomes false.
    EXPECT_FALSE(SlotRect::fromJson(boost::json::parse(R"({"id":3})")));
    const auto rect = SlotRect::fromJson(boost::json::parse(R"({"id":"a","x":"1","width":5,"visible":"true"})"));
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->x, 0);
    EXPECT_EQ(rect->width, 5);
    EXPECT_FALSE(rect->visible);

    // A real widget that names its HTML parent through the __torvelHtmlParent property. The lookup
    // needs both that parent and the slot's widget id to fit.
    const auto child = WidgetConfigDto::fromJson(
        kit::JsonReader(obj(R"({"id":"chart1","type":"barChart","properties":{"__torvelHtmlParent":"h1"}})")));
    // "Chart-1" finds "chart1", so the comparison ignores case and the hyphen. The result carries
    // the child's own id, not the spelling the slot used.
    EXPECT_EQ(resolveTorvelWidget(obj("{}"), {child}, "h1", "Chart-1").id, "chart1");
    // The same child is offered, but its parent is h1 and the asking widget is h2, so it does not
    // match. The configuration is then built from the declared map, with the requested widget id
    // as its id.
    const auto own =
        resolveTorvelWidget(obj(R"({"type":"textDesign","properties":{"a":1}})"), {child}, "h2", "Chart-1");
    EXPECT_EQ(own.id, "Chart-1");
    EXPECT_EQ(own.type, "textDesign");

    // A declared map of the wrong kinds still gives a configuration rather than failing the layout.
    const auto odd =
        resolveTorvelWidget(obj(R"({"type":5,"dataTableId":"12","properties":[1],"style":"x"})"), {}, "h2", "W-2");
    EXPECT_EQ(odd.id, "W-2");
    EXPECT_EQ(odd.type, "");
    EXPECT_FALSE(odd.dataTableId);
    EXPECT_TRUE(odd.properties.empty());
}

// Numbers from the page are limited to the range from -1000000 to 1000000: 1e300 and the width
// 12345678 both become 1e6, and negative infinity becomes -1e6. A value inside the range, such as
// 12.5, keeps its fraction.
TEST(TorvelHtmlSlots, CoordinatesStayWithinWhatAWidgetCanHold) {
    // 1e400 parses as infinity.
    const auto rect = SlotRect::fromJson(
        boost::json::parse(R"({"id":"a","x":1e300,"y":-1e400,"width":12345678,"height":12.5,"visible":true})"));
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->x, 1e6);
    EXPECT_EQ(rect->y, -1e6);
    EXPECT_EQ(rect->width, 1e6);
    EXPECT_EQ(rect->height, 12.5);
}

// An envelope counts when vl is the number 1, written as 1 or 1.0, and the type is one of three
// known words. Slots and call also need an object as payload, while hello does without one.
// Anything else yields no message.
TEST(TorvelHtmlMessages, ReadsHelloSlotsAndCallsOnly) {
    using Kind = TorvelHtmlMessage::Kind;
    const struct {
        const char* envelope;
        // Empty means that the envelope must be rejected; the id beside it is then not compared.
        std::optional<Kind> kind;
        // The id comes back as text whatever kind was sent: 7 becomes "7", an object becomes its
        // serialized JSON, and null or a missing id becomes the empty string.
        const char* id;
    } cases[] = {
        {R"({"vl":1,"type":"hello","id":"h-1"})", Kind::Hello, "h-1"},
        {R"({"vl":1.0,"type":"hello","id":7})", Kind::Hello, "7"},
        {R"({"vl":1,"type":"hello","id":null})", Kind::Hello, ""},
        {R"({"vl":1,"type":"slots","payload":{}})", Kind::Slots, ""},
        {R"({"vl":1,"type":"call","id":{"n":1},"payload":{}})", Kind::Call, R"({"n":1})"},
        {R"({"vl":2,"type":"hello"})", std::nullopt, ""},
        {R"({"vl":"1","type":"hello"})", std::nullopt, ""},
        {R"({"type":"hello"})", std::nullopt, ""},
        {R"({"vl":1,"type":["hello"]})", std::nullopt, ""},
        {R"({"vl":1,"type":"slots","payload":[1]})", std::nullopt, ""},
        {R"({"vl":1,"type":"call"})", std::nullopt, ""},
        {R"({"vl":1,"type":"ready","payload":{}})", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // Names the envelope in each failure of this round, including the ones that stop the test.
        SCOPED_TRACE(c.envelope);
        const auto message = TorvelHtmlMessage::fromJson(obj(c.envelope));
        ASSERT_EQ(message.has_value(), c.kind.has_value());
        if (!message)
            continue;
        EXPECT_EQ(message->kind, *c.kind);
        EXPECT_EQ(message->id, QString::fromUtf8(c.id));
    }

    // Of the three reported slots one survives: {"x":1} has no id and "b" is not an object. The
    // broken neighbours cost neither the good rect nor the document height.
    const auto reported = TorvelHtmlMessage::fromJson(obj(
        R"({"vl":1,"type":"slots","payload":{"documentHeight":640.5,"slots":[{"id":"a","width":3},{"x":1},"b"]}})"));
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->documentHeight, 640.5);
    ASSERT_EQ(reported->slotRects.size(), 1);
    EXPECT_EQ(reported->slotRects[0].width, 3);
    // A height has to be a positive number. Zero, a negative, a text or a null leaves it unset,
    // but the message itself is still accepted, so its slots would not be lost.
    for (const char* height : {"0", "-4", "\"12\"", "null"}) {
        const auto message =
            TorvelHtmlMessage::fromJson(obj(QStringLiteral(R"({"vl":1,"type":"slots","payload":{"documentHeight":%1}})")
                                                .arg(height)
                                                .toUtf8()
                                                .constData()));
        ASSERT_TRUE(message);
        EXPECT_FALSE(message->documentHeight) << height;
    }

    const auto call = TorvelHtmlMessage::fromJson(
        obj(R"({"vl":1,"type":"call","id":"c","payload":{"method":"rows.list","args":[{"tableId":42}]}})"));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->method, "rows.list");
    EXPECT_EQ(call->args, arr(R"([{"tableId":42}])"));
    // A call with odd parts is still a call: the method 3 turns into the text "3" and args that
    // are not a list turn into an empty list, which leaves the refusal to the bridge.
    const auto odd = TorvelHtmlMessage::fromJson(obj(R"({"vl":1,"type":"call","payload":{"method":3,"args":"x"}})"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->method, "3");
    EXPECT_TRUE(odd->args.empty());
}

TEST(PageWebView, EmbedAddressesAndBounces) {
    const QString base = "http://127.0.0.1:5173";
    // The default locale is global to the process and the address builder reads it. It is set back
    // to the C locale below, and since the checks between are EXPECT and not ASSERT, a failing one
    // does not skip that reset.
    QLocale::setDefault(QLocale("ko_KR"));
    // Theme and language are separate additions: theme=dark appears when the last argument is
    // true, and lng=ko appears under a Korean locale. With neither, as under de_DE, the address
    // ends without a question mark.
    EXPECT_EQ(buildEmbedUrl(base, "42", std::nullopt, true), base + "/m/42?theme=dark&lng=ko");
    EXPECT_EQ(buildEmbedUrl(base, "42", std::nullopt), base + "/m/42?lng=ko");
    // A given path replaces the /m/ address built from the page id, so the empty id does not
    // matter here.
    EXPECT_EQ(buildEmbedUrl(base, "", QString("/meeting-notes/9")), base + "/meeting-notes/9?lng=ko");
    QLocale::setDefault(QLocale("de_DE"));
    EXPECT_EQ(buildEmbedUrl(base, "42", std::nullopt), base + "/m/42");
    QLocale::setDefault(QLocale::c());
    // A login page is told by a whole path segment, with or without a trailing slash. "/loginhelp"
    // merely begins with the word, and in "/m/login" the word stands where a page id goes, so
    // neither is a bounce.
    for (const char* path : {"/login", "/auth/signin", "/x/login/"})
        EXPECT_TRUE(isEmbedLoginBounce(QUrl(base + path), base)) << path;
    for (const char* path : {"/m/login", "/m", "/loginhelp"})
        EXPECT_FALSE(isEmbedLoginBounce(QUrl(base + path), base)) << path;
    EXPECT_FALSE(isEmbedLoginBounce(QUrl("http://other.test/login"), base));
    const QString nonce = newBridgeNonce();
    // Sixteen lowercase hexadecimal digits hold 64 bits. The next check asks for a second nonce
    // and expects a different one, since a constant value would pass the pattern as well.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{16}$").match(nonce).hasMatch());
    EXPECT_NE(nonce, newBridgeNonce());
}

// The token is handed out when the nonce in the arguments equals the bridge's own and the calling
// host is that of the base address. A wrong or absent nonce, a foreign host and an unknown host
// each give an invalid QVariant.
TEST(PageWebView, RefreshBridgeAnswersOnlyTheWebHostWithTheNonce) {
    const QString base = "http://127.0.0.1:5173";
    int refreshes = 0;
    auto refresher = [&]() -> QCoro::Task<QVariant> {
        ++refreshes;
        co_return QVariant(QStringLiteral("tok"));
    };
    EXPECT_EQ(await(handleRefreshTokenBridge({"n1"}, "n1", QString("127.0.0.1"), refresher, base)).toString(), "tok");
    EXPECT_FALSE(await(handleRefreshTokenBridge({"n2"}, "n1", QString("127.0.0.1"), refresher, base)).isValid());
    EXPECT_FALSE(await(handleRefreshTokenBridge({"n1"}, "n1", QString("evil.test"), refresher, base)).isValid());
    EXPECT_FALSE(await(handleRefreshTokenBridge({}, "n1", QString("127.0.0.1"), refresher, base)).isValid());
    EXPECT_FALSE(await(handleRefreshTokenBridge({"n1"}, "n1", std::nullopt, refresher, base)).isValid());
    // One refresh over five calls proves that the checks run before the refresher: a refused
    // caller does not even cause a token to be fetched.
    EXPECT_EQ(refreshes, 1);
}

// The arguments are the address first and the nonce second. Swapping them, leaving the nonce out
// or sending a number in its place is refused, and so is an address with a query such as ?cc=,
// even with the right nonce and host.
TEST(PageWebView, MailBridgeAnswersOnlyTheWebHostWithTheNonce) {
    const QString base = "http://127.0.0.1:5173";
    const QString mail = "mailto:team@velmora.test";
    struct Case {
        QVariantList args;
        std::optional<QString> host;
        const char* result;
    };
    const std::vector<Case> cases = {
        {{mail, "n1"}, QString("127.0.0.1"), "opened"},
        {{mail, "n2"}, QString("127.0.0.1"), "failed"},
        {{mail}, QString("127.0.0.1"), "failed"},
        {{mail, 1}, QString("127.0.0.1"), "failed"},
        {{"n1", mail}, QString("127.0.0.1"), "failed"},
        {{mail, "n1"}, QString("evil.test"), "failed"},
        {{mail, "n1"}, std::nullopt, "failed"},
        {{"mailto:a@b.test?cc=x@y.test", "n1"}, QString("127.0.0.1"), "failed"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so that the count below speaks of this call alone.
        QList<QUrl> launched;
        // The launcher succeeds whenever it is called, so a "failed" answer can come only from the
        // checks made before it.
        auto launcher = [&launched](QUrl url) -> QCoro::Task<bool> {
            launched << url;
            co_return true;
        };
        const QVariantMap answer = await(handleOpenMailPageBridge(c.args, "n1", c.host, launcher, base));
        const QString trace = QVariant(c.args).toStringList().join(" ") + " @ " + c.host.value_or("none");
        // The answer has the same envelope, with vlBridge set to 2, whether the mail was opened or
        // refused, so the page can read the result the same way in both cases.
        EXPECT_EQ(answer.value("vlBridge").toInt(), 2) << trace.toStdString();
        EXPECT_EQ(answer.value("result").toString(), c.result) << trace.toStdString();
        // Checks the side effect as well as the answer: a refusal that still launched the address
        // would otherwise pass. The strcmp is needed because comparing the two char pointers would
        // compare addresses, not text.
        EXPECT_EQ(launched.size(), std::strcmp(c.result, "opened") == 0 ? 1 : 0) << trace.toStdString();
    }
}

// Here the host decides: HTTPS without a port still loads, although the base address has http and
// port 5173. Other web hosts, mailto and tel open outside, and the remaining schemes are refused,
// ftp on the web host included. A new window additionally needs a user gesture before it may open
// outside.
TEST(PageWebView, MainFrameLoadsOnlyTheWebHostsPages) {
    const QString base = "http://127.0.0.1:5173";
    struct Case {
        const char* url;
        bool newWindow;
        bool userGesture;
        PageNavigation expected;
    };
    const Case cases[] = {
        {"http://127.0.0.1:5173/m/42", false, false, PageNavigation::load},
        {"HTTPS://127.0.0.1/m/42", false, false, PageNavigation::load},
        {"https://elsewhere.test/", false, false, PageNavigation::openOutside},
        {"mailto:team@velmora.test", false, false, PageNavigation::openOutside},
        {"tel:+821012345678", false, false, PageNavigation::openOutside},
        {"file:///etc/passwd", false, false, PageNavigation::refuse},
        {"data:text/html,<script>alert(1)</script>", false, false, PageNavigation::refuse},
        {"javascript:alert(1)", false, false, PageNavigation::refuse},
        {"about:blank", false, false, PageNavigation::refuse},
        {"velmora://open", false, false, PageNavigation::refuse},
        {"ftp://127.0.0.1/x", false, false, PageNavigation::refuse},
        {"https://elsewhere.test/", true, true, PageNavigation::openOutside},
        {"https://elsewhere.test/", true, false, PageNavigation::refuse},
        {"file:///etc/passwd", true, true, PageNavigation::refuse},
    };
    for (const Case& c : cases) {
        services::NavigationRequest request;
        request.url = QUrl(QString::fromUtf8(c.url));
        request.newWindow = c.newWindow;
        request.userGesture = c.userGesture;
        EXPECT_EQ(pageNavigationFor(request, base), c.expected) << c.url << " new window " << c.newWindow;
    }
}

// A table of three rows whose data row ids differ from their row numbers.
class FakeTable : public BoardDataSource, public BoardViewsApi {
public:
    // Keyed by row number, with each row's cells keyed by the column id as text. The gap between 2
    // and 5 keeps a row's number different from its position in the list, so mixing the two up is
    // noticed.
    QMap<std::int64_t, ViewerCells> rows{{1, {{"3", "a"}}}, {2, {{"3", "b"}}}, {5, {{"3", "c"}}}};
    // Requests that reached the service. A refused one is recorded too, but one lost before the
    // service did it is not, which lets the tests count what really arrived.
    QList<ViewerChangesRequest> saved;
    QList<std::int64_t> metaLoads;
    std::optional<std::int64_t> lastFilterLimit;
    // The filters of the latest paged read as serialized JSON, or empty when none were sent.
    std::string lastFilters;
    bool refuseSave = false;
    bool failMeta = false;
    // How the next write's answer is lost: cut after or before the service did it, or not in time after it did
    // it; then answered again.
    enum class Lose { none, afterDoing, beforeDoing, timedOutAfterDoing };
    // Holds for one write: the loss resets it to none before throwing, so a retry is answered
    // normally.
    Lose loseAdd = Lose::none;
    Lose loseSave = Lose::none;
    bool failReads = false;          // single rows and row numbers
    std::function<void()> onLost;    // another member's doing, once an answer was lost
    std::function<void()> beforeAdd; // another member's doing while an add is on its way
    bool refuseAdd = false;
    // Counts adds that took effect. A refused add or one lost beforehand leaves it unchanged,
    // while one whose answer was lost afterwards is included.
    int adds = 0;
    int rowReads = 0;
    // The service's data row ids, never given twice; a table without them gives none on single rows.
    bool withIds = true;
    // Deleting a row leaves its entry here. That does no harm, as a read looks in rows first, and
    // a new row under the same number overwrites the entry with a fresh id.
    QMap<std::int64_t, std::int64_t> dataIds{{1, 1001}, {2, 1002}, {5, 1005}};
    std::int64_t nextDataId = 1006;

    // Another member's new row, under a number that may have been freed.
    void putNewRow(std::int64_t rowNum, ViewerCells cells) {
        // The row and its id must change together. Writing the cells alone would model an edit of
        // the old row, which is what some tests do on purpose by assigning to rows directly.
        rows[rowNum] = std::move(cells);
        dataIds[rowNum] = nextDataId++;
    }

    static std::exception_ptr lostAnswer() {
        kit::http::HttpError error(kit::http::ErrorKind::connectionError, {}, std::nullopt,
                                   QStringLiteral("connection closed"));
        // Marks the connection as closed once the request was out, which leaves open whether the
        // service acted on it. A plain connection failure would not express that doubt.
        error.setClosedAfterSending(true);
        return std::make_exception_ptr(error);
    }
    // Does not return: it ends in one of two exceptions, so callers need nothing after it. The
    // kind is read into a local first, because how refers to the member that the next line resets.
    void lost(Lose& how) {
        const bool timedOut = how == Lose::timedOutAfterDoing;
        how = Lose::none;
        // The hook runs between the write and the exception, so whatever it changes is in place
        // before the caller learns of the loss and reads back. The exchange empties the member
        // before the call, so the hook runs once.
        if (onLost)
            std::exchange(onLost, nullptr)();
        if (timedOut)
            throw kit::http::HttpError(kit::http::ErrorKind::receiveTimeout, {}, std::nullopt, QStringLiteral("late"));
        std::rethrow_exception(lostAnswer());
    }
    QCoro::Task<std::optional<ViewerRowDto>> loadRow(std::int64_t, std::int64_t rowNum) override {
        ++rowReads;
        if (failReads)
            throw std::runtime_error("rows unreadable");
        // An absent row is an ordinary empty answer, unlike the exception above it. The bridge has
        // to tell "the row is gone" from "the row could not be read".
        if (!rows.contains(rowNum))
            co_return std::nullopt;
        ViewerRowDto row;
        row.rowNum = rowNum;
        row.cells = rows.value(rowNum);
        // Without ids the field stays as the DTO leaves it. Paged reads below fill the id in
        // regardless of this switch.
        if (withIds)
            row.dataRowId = dataIds.value(rowNum);
        co_return row;
    }
    QCoro::Task<QList<std::int64_t>> rowFields(std::int64_t) override {
        if (failReads)
            throw std::runtime_error("rows unreadable");
        co_return rows.keys();
    }
    QCoro::Task<ViewerMetaDto> loadMeta(std::int64_t tableId, std::optional<QString>) override {
        // Recorded before the failure check, so a failed attempt counts as a load too.
        metaLoads << tableId;
        if (failMeta)
            throw std::runtime_error("meta unavailable");
        ViewerMetaDto meta;
        ViewerColumnDto name;
        name.columnId = 3;
        name.columnName = "Name";
        name.blockType = "text";
        ViewerColumnDto state;
        state.columnId = 4;
        state.columnName = "State";
        state.columnType = 9;
        // The option list mixes an object with a text label, a bare number and a numeric label.
        // The columns call is later expected to turn these into "Open", an empty text and "2".
        state.setting = obj(R"({"optionList":[{"label":"Open"},7,{"label":2}]})");
        meta.columns = {name, state};
        co_return meta;
    }
    QCoro::Task<ViewerRowsDto> loadRows(std::int64_t, std::int64_t, std::int64_t, std::optional<QString>) override {
        co_return ViewerRowsDto{};
    }
    QCoro::Task<ViewerGroupedRowsDto> loadGroupedRows(std::int64_t, QString, std::optional<QString>) override {
        co_return ViewerGroupedRowsDto{};
    }
    QCoro::Task<ViewerRowsDto> loadGroupRows(std::int64_t, QString, QString, std::int64_t,
                                             std::optional<QString>) override {
        co_return ViewerRowsDto{};
    }
    QCoro::Task<ViewerRowsDto> loadSubGridRows(std::int64_t, std::int64_t, std::int64_t) override {
        co_return ViewerRowsDto{};
    }
    // Goes through the other add, so counting, refusal and lost answers behave the same for both.
    QCoro::Task<ViewerAddRowResponseDto> addRow(std::int64_t tableId) override { return addRowWithCells(tableId, {}); }
    QCoro::Task<ViewerAddRowResponseDto> addRowWithCells(std::int64_t, QList<CellValue> cells) override {
        if (beforeAdd)
            std::exchange(beforeAdd, nullptr)();
        // Thrown before anything is stored: no row appears and adds stays as it was. The matching
        // check further down comes after the row was stored, and the caller cannot tell the two
        // apart from a cut answer.
        if (loseAdd == Lose::beforeDoing)
            lost(loseAdd);
        ViewerAddRowResponseDto answer;
        // The answer goes back without success and without a row number, and nothing is stored.
        if (refuseAdd)
            co_return answer;
        ++adds;
        answer.success = true;
        // The next number follows the highest one in use, so a freed number at the end is given
        // again: with 5 deleted from 1, 2 and 5, the new row gets 3. This reuse is why a row
        // number alone cannot identify a row over time.
        answer.field = rows.isEmpty() ? 1 : rows.lastKey() + 1;
        ViewerCells held;
        for (const CellValue& cell : cells)
            held.insert(QString::number(cell.columnField), cell.cellValue);
        putNewRow(*answer.field, held);
        if (loseAdd == Lose::afterDoing || loseAdd == Lose::timedOutAfterDoing)
            lost(loseAdd);
        co_return answer;
    }
    QCoro::Task<ViewerChangesResponseDto> saveChanges(std::int64_t, ViewerChangesRequest request) override {
        // Comes before the request is recorded, so a write lost this way is absent from saved as
        // well as from the rows.
        if (loseSave == Lose::beforeDoing)
            lost(loseSave);
        saved << request;
        ViewerChangesResponseDto answer;
        // A refusal is an ordinary answer without success, not an exception, and the rows stay
        // untouched.
        answer.success = !refuseSave;
        if (!refuseSave) {
            for (const auto& change : request.changes) {
                const boost::json::object json = change.toJson();
                // The change is read back from its JSON form, so the tests also hold the bridge to
                // the shape it sends. A rowSettings target carries the row number itself and
                // deletes the row; any other target carries an object with rowNum and columnId.
                if (json.at("targetType") == "rowSettings") {
                    rows.remove(json.at("targetField").as_int64());
                } else {
                    const auto& field = json.at("targetField").as_object();
                    // The index operator creates a row that is not there, so a write onto a
                    // deleted row's number would show up as a new row in the tests.
                    rows[field.at("rowNum").as_int64()].insert(
                        QString::number(field.at("columnId").as_int64()),
                        QString::fromStdString(std::string(json.at("changeInfo").at("cellValue").as_string())));
                }
            }
        }
        if (loseSave == Lose::afterDoing)
            lost(loseSave);
        co_return answer;
    }
    QCoro::Task<ViewerRowsDto> pagedRows(std::int64_t, std::optional<boost::json::array> filters, std::int64_t limit,
                                         std::int64_t offset, std::optional<std::int64_t>,
                                         std::optional<QString>) override {
        // Limit and filters are recorded for the tests. The filters are not applied, so every row
        // matches whatever was asked.
        lastFilterLimit = limit;
        lastFilters = filters ? boost::json::serialize(*filters) : "";
        ViewerRowsDto page;
        for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
            ViewerRowDto row;
            row.rowNum = it.key();
            row.dataRowId = dataIds.value(it.key());
            row.cells = it.value();
            page.rows << row;
        }
        // The page is cut after all rows were collected, while the total below still counts the
        // whole table and not the page.
        page.rows = page.rows.mid(offset, limit);
        page.totalRows = rows.size();
        co_return page;
    }
};

class FakeServices : public TorvelHtmlServices {
public:
    // Stands for a screen that may change data. Setting it to false makes the bridge refuse writes
    // before it looks at the table's own permissions.
    bool writable = true;
    QList<std::int64_t> changes;
    QStringList toasts;
    bool canWrite() override { return writable; }
    std::optional<boost::json::object> user() override { return std::nullopt; }
    void refresh(std::optional<QString>) override {}
    // Knows the single page "42"; any other id lets the tests see the answer for a page that is
    // not found.
    bool navigate(const QString& id) override { return id == "42"; }
    void toast(const QString& text, const QString& kind) override { toasts << kind + ":" + text; }
    QCoro::Task<bool> confirm(QString, std::optional<QString>, bool) override { co_return true; }
    QCoro::Task<boost::json::value> openDialog(QString) override {
        co_return boost::json::object{{"reason", "closed"}};
    }
    void emitChange(std::int64_t tableId) override { changes << tableId; }
};

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One object plays both table roles, and the test keeps its own pointer to it, so it can
        // prepare failures and inspect what the bridge did. Tests with a list of cases call SetUp
        // again to start each case with fresh rows, recordings and bridge.
        table = std::make_shared<FakeTable>();
        services = std::make_shared<FakeServices>();
        // Table 7 allows all three writes and table 8 is declared without any, so a refusal can
        // concern either an undeclared table or an undeclared write. Any other table id is unknown
        // to this screen.
        props = *TorvelHtmlProps::parse(obj(R"({"html":"","css":"","js":"",
            "dataAccess":[{"tableId":7,"write":["createRow","updateRow","deleteRow"]},{"tableId":8}],
            "dialogs":[{"id":"main","widgetId":"w"}]})"));
        bridge = std::make_unique<TorvelHtmlBridge>(services, props, table, table);
    }
    // The widget closed and opened again: a new bridge.
    void reopen() { bridge = std::make_unique<TorvelHtmlBridge>(services, props, table, table); }
    boost::json::value call(const char* method, const char* args) { return await(bridge->call(method, arr(args))); }
    // The refusal's code and message, or "ok".
    QString refusal(const char* method, const char* args) {
        try {
            call(method, args);
            return "ok";
        } catch (const BridgeError& error) {
            return error.code() + " " + error.message();
        }
    }

    std::shared_ptr<FakeTable> table;
    std::shared_ptr<FakeServices> services;
    TorvelHtmlProps props;
    std::unique_ptr<TorvelHtmlBridge> bridge;
};

TEST_F(BridgeTest, RowsCarryTheIdThatUpdateAndDeleteUse) {
    const auto answer = call("rows", "[7]");
    const auto& rows = answer.at("rows").as_array();
    ASSERT_EQ(rows.size(), 3u);
    // The third row is number 5, so rowId is the row number and not the position, and dataRowId is
    // a separate value.
    EXPECT_EQ(rows[2].at("rowId"), 5);
    EXPECT_EQ(rows[2].at("dataRowId"), 1005);
    EXPECT_EQ(rows[2].at("byName").at("Name"), "c");
    EXPECT_EQ(answer.at("total"), 3);
    // No limit was given in the query, so 100 is the bridge's default.
    EXPECT_EQ(table->lastFilterLimit, 100);

    // The id a read gave addresses the same row when written and deleted.
    const auto updated = call("updateRow", R"([7, 5, {"3": "changed"}])");
    EXPECT_EQ(updated.at("rowId"), 5);
    EXPECT_EQ(table->rows[5].value("3"), "changed");
    EXPECT_EQ(table->rows[2].value("3"), "b");
    call("deleteRow", "[7, 5]");
    EXPECT_FALSE(table->rows.contains(5));
    EXPECT_TRUE(table->rows.contains(1));

    const auto created = call("createRow", R"([7, {"3": "new", "4": "Open"}])");
    // Rows 1 and 2 are left after the delete, so the table gives the new row number 3.
    EXPECT_EQ(created.at("rowId"), 3);
    EXPECT_EQ(created.at("byName").at("State"), "Open");
    const auto reread = call("rows", "[7]");
    EXPECT_EQ(reread.at("rows").as_array().back().at("rowId"), 3);
    EXPECT_EQ(reread.at("rows").as_array().back().at("values").at("3"), "new");
    // The update, the delete and the create each announced table 7 once; the reads announced
    // nothing.
    EXPECT_EQ(services->changes, (QList<std::int64_t>{7, 7, 7}));
    // Several reads and writes together loaded the columns a single time.
    EXPECT_EQ(table->metaLoads, (QList<std::int64_t>{7})); // columns are cached
}

// Pins the code and the wording of each refusal, as the page receives both. The "ok" rows mark
// where the checks are lenient: 20.0 passes as a whole number, and a single sort object passes in
// place of a list. An ill-formed dialog id such as "Main" is INVALID, while a well-formed unknown
// one is NOT_FOUND.
TEST_F(BridgeTest, RefusalsAndChecks) {
    struct Case {
        const char* method;
        const char* args;
        const char* expected;
    };
    const Case cases[] = {
        {"rows", "[9]", "NOT_ALLOWED 이 화면이 선언하지 않은 데이터입니다"},
        {"rows", "[0]", "INVALID tableId 가 올바르지 않습니다"},
        {"rows", R"([7, {"limit": 0}])", "INVALID limit 은 1~500"},
        {"rows", R"([7, {"limit": 501}])", "INVALID limit 은 1~500"},
        {"rows", R"([7, {"limit": 20.0}])", "ok"},
        {"rows", R"([7, {"offset": 1.5}])", "INVALID offset 은 0 이상"},
        {"rows", R"([7, {"offset": 1e300}])", "INVALID offset 은 0 이상"},
        {"rows", R"([7, {"filter": [{"columnId": 3, "op": "neq"}]}])", "INVALID filter 모양이 틀렸습니다"},
        {"rows", R"([7, {"sort": [{"columnId": 3, "direction": "DESC"}]}])", "INVALID sort 모양이 틀렸습니다"},
        {"rows", R"([7, {"sort": {"columnId": 3}}])", "ok"},
        {"rows", "[7, 3]", "INVALID query 는 객체여야 합니다"},
        {"createRow", R"([8, {"3": "x"}])", "NOT_ALLOWED 이 화면이 선언하지 않은 쓰기입니다"},
        {"updateRow", R"([7, 1, {"12": "a", "x": "b"}])", "INVALID 열 id 가 아닙니다: x"},
        {"updateRow", R"([7, 1.5, {"3": "a"}])", "INVALID rowId 가 올바르지 않습니다"},
        {"updateRow", R"([7, 1, {}])", "INVALID values 는 1~100개 열이어야 합니다"},
        {"updateRow", R"([7, 1, {"3": 4}])", "INVALID 값은 10000자 이하 문자열이어야 합니다"},
        {"navigate", "[42]", "INVALID 페이지 id 만 받습니다"},
        {"navigate", R"(["43"])", "NOT_FOUND 페이지가 없습니다"},
        {"navigate", R"(["42"])", "ok"},
        {"openDialog", R"(["Main"])", "INVALID 대화창 id 가 올바르지 않습니다"},
        {"openDialog", R"(["other"])", "NOT_FOUND 대화창이 없습니다"},
        {"user", "[]", "NOT_ALLOWED 로그인 사용자가 없습니다"},
        {"gridSelection", "[]", "NOT_FOUND 그 슬롯에 그리드보드가 없습니다"},
        {"foo", "[]", "INVALID 모르는 메서드: foo"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.method, c.args), QString::fromUtf8(c.expected)) << c.method << " " << c.args;
    EXPECT_TRUE(table->saved.isEmpty()) << "nothing is sent before every check passed";

    // The page's short operator "empty" goes out as "isEmpty", and the number 4 goes out as text.
    // The total stays 3 because the table here records filters without applying them.
    EXPECT_EQ(call("rows", R"([7, {"filter": [{"columnId": 3, "op": "empty", "value": 4}]}])").at("total"), 3);
    EXPECT_EQ(table->lastFilters, R"([{"columnId":3,"operator":"isEmpty","value":"4"}])");

    services->writable = false;
    // The same call on table 8 was refused earlier as an undeclared write. The different message
    // now shows that the read-only check comes first.
    EXPECT_EQ(refusal("createRow", R"([8, {"3": "x"}])"),
              QString::fromUtf8("NOT_ALLOWED 읽기 전용 화면에서는 데이터를 바꿀 수 없습니다"));
    services->writable = true;
    table->refuseSave = true;
    EXPECT_EQ(refusal("updateRow", R"([7, 1, {"3": "a"}])"), QString::fromUtf8("FAILED 저장하지 못했습니다"));
    // Covers the refused save just above as well: a write that did not succeed must not make other
    // widgets reload.
    EXPECT_TRUE(services->changes.isEmpty());

    call("toast", QString(R"([")" + QString(300, 'x') + R"(", "warning"])").toUtf8().constData());
    // The text of 300 characters is cut to 200, and the kind "warning" is replaced by "info".
    EXPECT_EQ(services->toasts, QStringList{"info:" + QString(200, 'x')});
    const auto columns = call("columns", "[7]").as_array();
    EXPECT_EQ(columns[1].at("type"), "9");
    EXPECT_EQ(boost::json::serialize(columns[1].at("options")), R"(["Open","","2"])");
}

// The service receives each filter value as text. A whole number loses its fraction, so 3.0 goes
// out as "3", and a null, a list or a missing value goes out as the empty text.
TEST_F(BridgeTest, FilterValuesGoOutInTheirTextForm) {
    struct Case {
        const char* value; // the JSON of the filter's "value", or null for none
        const char* sent;
    };
    const Case cases[] = {
        {R"("Open")", "Open"}, {"4", "4"},         {"-12", "-12"}, {"2.5", "2.5"}, {"3.0", "3"},
        {"true", "true"},      {"false", "false"}, {"null", ""},   {"[1]", ""},    {nullptr, ""},
    };
    for (const Case& c : cases) {
        // A null pointer leaves the "value" key out altogether, which is a different input from a
        // JSON null although both are expected to give the empty text.
        const std::string filter = c.value ? std::string(R"({"columnId": 3, "op": "eq", "value": )") + c.value + "}"
                                           : std::string(R"({"columnId": 3, "op": "eq"})");
        call("rows", ("[7, {\"filter\": [" + filter + "]}]").c_str());
        const auto sent = boost::json::parse(table->lastFilters).as_array().at(0).at("value");
        EXPECT_EQ(sent, c.sent) << (c.value ? c.value : "none");
    }
}

TEST_F(BridgeTest, CreateRowReportsWhatWasWritten) {
    // Columns that cannot be read fail the call before anything is written.
    table->failMeta = true;
    // The columns are needed to name the cells in the answer. Loading them first means that a
    // failure here leaves no row behind that the page was never told about.
    EXPECT_EQ(refusal("createRow", R"([7, {"3": "x"}])"), QString::fromUtf8("FAILED 요청을 처리하지 못했습니다"));
    EXPECT_EQ(table->rows.size(), 3);
    EXPECT_EQ(table->adds, 0);

    // A refused add made nothing, and the page hears of no change.
    table->failMeta = false;
    table->refuseAdd = true;
    EXPECT_EQ(refusal("createRow", R"([7, {"3": "x"}])"), QString::fromUtf8("FAILED 행을 만들지 못했습니다"));
    EXPECT_EQ(table->rows.size(), 3);
    EXPECT_TRUE(services->changes.isEmpty());

    // The values go with the add: the row never stands empty, and no second write follows.
    table->refuseAdd = false;
    const auto created = call("createRow", R"([7, {"3": "y"}])");
    EXPECT_EQ(created.at("rowId"), 6);
    // The name comes from columns loaded after the first failure, so a failed load is not kept as
    // the cached answer.
    EXPECT_EQ(created.at("byName").at("Name"), "y");
    EXPECT_EQ(table->rows[6].value("3"), "y");
    EXPECT_TRUE(table->saved.isEmpty());
    EXPECT_EQ(services->changes, QList<std::int64_t>{7});
}

// A delete whose answer was lost, each way: the row read back decides by its data row id, and another
// member's new row that took the freed number is never deleted, neither by the settling nor by the page's
// retry, even when it looks the same (every row just added is empty). Where the table gives no ids, a number
// holding a row cannot tell: the page is told it is not known, and nothing is sent onto that number again.
TEST_F(BridgeTest, ADeleteWhoseAnswerWasLostNeverReachesAnotherMembersRow) {
    using Lose = FakeTable::Lose;
    const QString notKnown = QString::fromUtf8("FAILED 처리되었는지 확인하지 못했습니다");
    const QString failed = QString::fromUtf8("FAILED 요청을 처리하지 못했습니다");
    // otherTakesTheNumber puts in a new row with a new data row id, while otherEdits changes the
    // cells of the old row and keeps its id. The bridge has to treat the two differently.
    enum class Meanwhile { nothing, otherTakesTheNumber, otherEdits };
    struct Case {
        const char* name;
        bool withIds;
        bool emptyRow; // the row deleted, and another member's new one, hold no value
        Lose lose;
        bool readBackFails;
        Meanwhile meanwhile;
        QString first; // the first call's answer; when it failed the page tries again
        QString retry;
        bool fiveIsOurs; // the row under number 5 in the end is the one the page meant to delete
        int deletes;     // that reached the service
    };
    const Case cases[] = {
        {"done, number taken: found done", true, false, Lose::afterDoing, false, Meanwhile::otherTakesTheNumber, "ok",
         "", false, 1},
        {"an empty row done, another empty row under its number: found done", true, true, Lose::afterDoing, false,
         Meanwhile::otherTakesTheNumber, "ok", "", false, 1},
        {"done, not readable, number taken: the retry sends nothing", true, true, Lose::afterDoing, true,
         Meanwhile::otherTakesTheNumber, notKnown, "ok", false, 1},
        {"done, not readable: the retry finds it gone", true, false, Lose::afterDoing, true, Meanwhile::nothing,
         notKnown, "ok", false, 1},
        {"not done: the retry deletes it", true, false, Lose::beforeDoing, false, Meanwhile::nothing, failed, "ok",
         false, 1},
        {"not done, edited by someone else meanwhile: it stays and is not said deleted", true, false, Lose::beforeDoing,
         false, Meanwhile::otherEdits, failed, "ok", false, 1},
        {"not done, not readable: the retry finds the row as it was and deletes it", true, false, Lose::beforeDoing,
         true, Meanwhile::nothing, notKnown, "ok", false, 1},
        {"no ids, done, number free: found done", false, false, Lose::afterDoing, false, Meanwhile::nothing, "ok", "",
         false, 1},
        {"no ids, done, another empty row under its number: not known, never sent again", false, true, Lose::afterDoing,
         false, Meanwhile::otherTakesTheNumber, notKnown, notKnown, false, 1},
        {"no ids, not done: not known, never sent again", false, false, Lose::beforeDoing, false, Meanwhile::nothing,
         notKnown, notKnown, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture ran this once already; running it again keeps one case's lost answers, ids
        // and remembered doubts out of the next.
        SetUp();
        table->withIds = c.withIds;
        if (c.emptyRow)
            table->rows[5] = ViewerCells{{"3", ""}};
        table->loseSave = c.lose;
        // Reads start to fail here and not before the call, so the bridge can still read the row
        // ahead of the delete and just the read back fails. The case is captured by copy, so the
        // hook does not depend on the loop variable.
        table->onLost = [this, c] {
            table->failReads = c.readBackFails;
            if (c.meanwhile == Meanwhile::otherTakesTheNumber)
                table->putNewRow(5, ViewerCells{{"3", c.emptyRow ? "" : "other member's"}});
            if (c.meanwhile == Meanwhile::otherEdits)
                table->rows[5] = ViewerCells{{"3", "edited"}};
        };
        const QString first = refusal("deleteRow", "[7, 5]");
        EXPECT_EQ(first, c.first);
        if (c.meanwhile == Meanwhile::otherEdits) {
            EXPECT_EQ(table->rows.value(5).value("3"), "edited") << "still there, and not answered as deleted";
        }
        // The service can be read again by the time the page retries.
        table->failReads = false;
        if (first != "ok") {
            EXPECT_EQ(refusal("deleteRow", "[7, 5]"), c.retry);
        }
        if (c.meanwhile == Meanwhile::otherTakesTheNumber) {
            EXPECT_TRUE(table->rows.contains(5)) << "another member's row is never deleted";
            // 1006 is the first id given after the initial rows, so it proves that the row under 5
            // is the other member's and not one put there later.
            EXPECT_EQ(table->dataIds.value(5), 1006);
        } else {
            EXPECT_EQ(table->rows.contains(5), c.fiveIsOurs);
        }
        // A delete is recognised by its rowSettings target. One lost before the service did it was
        // not recorded, which is why the case without ids that was not done expects 0.
        const auto deletes = std::count_if(table->saved.cbegin(), table->saved.cend(), [](const auto& r) {
            return r.changes.first().toJson().at("targetType") == "rowSettings";
        });
        EXPECT_EQ(deletes, c.deletes) << "deletes that reached the service";
        // A delete that ends as done is announced once, whether the first call or the retry
        // settled it. One that stays unknown is not announced.
        EXPECT_EQ(services->changes.size(), c.retry == notKnown ? 0 : 1) << "the page hears of it once it is done";
        EXPECT_TRUE(table->rows.contains(1));
    }
}

// After a delete of unknown outcome, a write to that number reaches the row only while the service is known to
// hold it as it was; another member's row that took the number is left alone, and without ids nothing is
// written onto the number.
TEST_F(BridgeTest, AnUpdateAfterADeleteInDoubtNeverReachesAnotherMembersRow) {
    struct Case {
        const char* name;
        bool withIds;
        bool taken; // the delete was done and another member's row took the number; else it was not done
        const char* update;
        const char* five;
    };
    const Case cases[] = {
        {"number taken", true, true, "FAILED 저장하지 못했습니다", "other member's"},
        {"delete not done", true, false, "ok", "edited"},
        {"no ids, number taken", false, true, "FAILED 처리되었는지 확인하지 못했습니다", "other member's"},
        {"no ids, delete not done", false, false, "FAILED 처리되었는지 확인하지 못했습니다", "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        table->withIds = c.withIds;
        table->loseSave = c.taken ? FakeTable::Lose::afterDoing : FakeTable::Lose::beforeDoing;
        table->onLost = [this, c] {
            table->failReads = true;
            if (c.taken)
                table->putNewRow(5, ViewerCells{{"3", "other member's"}});
        };
        EXPECT_EQ(refusal("deleteRow", "[7, 5]"), QString::fromUtf8("FAILED 처리되었는지 확인하지 못했습니다"));
        // Restored before the update, so that its outcome comes from what the table holds and not
        // from another failed read.
        table->failReads = false;
        EXPECT_EQ(refusal("updateRow", R"([7, 5, {"3": "edited"}])"), QString::fromUtf8(c.update));
        EXPECT_EQ(table->rows.value(5).value("3"), c.five);
    }
}

// A create whose answer was lost, cut or not in time, before or after the service made the row: nothing in a row
// says whose add made it, so a row found with the values sent is never answered as the script's, not even the
// only one; another member's row of the same values is never answered nor written by the script's next update.
// The script is told the row may have been made, and its next ask adds a row of its own.
TEST_F(BridgeTest, ACreateWhoseAnswerWasLostNeverAnswersAFoundRow) {
    using Lose = FakeTable::Lose;
    const char* notConfirmed = "FAILED 행이 만들어졌는지 확인하지 못했습니다. 다시 요청하면 새 행을 만듭니다";
    struct Case {
        const char* name;
        Lose loseAdd;
        bool theirsSameValues; // another member adds a row of the same values once ours is lost
        // Worked from three rows at the start: an add that was done despite the lost answer plus
        // the second ask makes 5, and an add that was not done makes 4, or 5 with the other
        // member's row.
        int rows;              // after the first call and the script's next ask, every member's
        int filled;            // rows holding the values
    };
    const Case cases[] = {
        {"added, answer cut", Lose::afterDoing, false, 5, 2},
        {"added, not answered in time", Lose::timedOutAfterDoing, false, 5, 2},
        {"not added, answer cut", Lose::beforeDoing, false, 4, 1},
        {"not added, another member's row of the same values", Lose::beforeDoing, true, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        table->loseAdd = c.loseAdd;
        std::int64_t theirs = 0;
        // The row number is captured by reference because it is set while the call runs and
        // compared afterwards. It stays 0 in the cases without another member's row, a number no
        // row here has.
        table->onLost = [this, &theirs, c] {
            if (c.theirsSameValues) {
                theirs = table->rows.lastKey() + 1;
                table->putNewRow(theirs, {{"3", "new"}});
            }
        };
        EXPECT_EQ(refusal("createRow", R"([7, {"3": "new"}])"), QString::fromUtf8(notConfirmed));
        // The row may already be in the table, yet no change is announced for an outcome that is
        // not confirmed.
        EXPECT_TRUE(services->changes.isEmpty());
        // The second ask comes from a new bridge, so it cannot rest on anything remembered from
        // the first one.
        reopen();
        const auto created = call("createRow", R"([7, {"3": "new"}])");
        const std::int64_t rowId = created.at("rowId").to_number<std::int64_t>();
        EXPECT_NE(rowId, theirs) << "never another member's row";
        // Writes through the returned id, so an answer pointing at someone else's row would be
        // exposed by that row's cells changing.
        EXPECT_EQ(call("updateRow", (R"([7, )" + std::to_string(rowId) + R"(, {"3": "mine"}])").c_str()).at("rowId"),
                  rowId);
        EXPECT_EQ(table->rows.size(), c.rows);
        int filled = 0;
        for (const ViewerCells& cells : table->rows)
            filled += cells.value("3") == "new" ? 1 : 0;
        // The update has just turned one "new" into "mine", so 1 is added back. With an add that
        // was done and then asked again, one row still says "new", and 1 + 1 gives the expected 2.
        EXPECT_EQ(filled + 1, c.filled) << "the script's own row now holds its update";
        if (theirs) {
            EXPECT_EQ(table->rows.value(theirs).value("3"), "new") << "another member's row is never written";
        }
        // The second ask always adds, so the count is 2 when the first add took effect and 1 when
        // it was lost on the way.
        EXPECT_EQ(table->adds, c.loseAdd == Lose::beforeDoing ? 1 : 2) << "adds that reached the service";
    }
}

} // namespace
} // namespace vl::test
