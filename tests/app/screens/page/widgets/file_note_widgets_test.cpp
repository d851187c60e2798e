// The file group widgets and the note document view.
#include "app/images/image_decoder.h"
#include "app/screens/page/widgets/file_group_view.h"
#include "app/config/app_config.h"
#include "app/screens/page/widgets/note_document_view.h"
#include "tests/app/screens/page/widgets/widget_test_fixture.h"
#include "tests/support/await.h"
#include "tests/support/http/test_http_server.h"
#include "tests/support/image_bytes.h"

#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <memory>
#include <vector>

namespace vl::test {
namespace {

// Runs the file group widgets and the note document view against fakes and local HTTP servers. The
// file tests feed listings from FakeFiles into FileGroupView and wait for its face to change
// before they read labels and rows. The note tests turn JSON into blocks with noteBlocks(), build
// a NoteDocumentView from them and look its parts up by object name. Web pictures load
// asynchronously, so those tests wait for the "settled" property, which is set on success and
// failure alike, and then read the height: zero means the picture was refused or failed.
class FileGroupTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        files = std::make_shared<FakeFiles>();
        // Groups are keyed as category/identifier, the form in which the views' requests are
        // recorded. The capital extension of receipt.JPG is deliberate input: the file must still
        // count as a picture.
        files->groups["form/12"] = {fileItem(1, "receipt.JPG", 182344), fileItem(2, "budget.xlsx", 1536),
                                    fileItem(3, "team.png", 900), fileItem(4, "notes.txt")};
        // Exactly 5 GiB, which does not fit in 32 bits. It is expected to read "5120.0 MB", so
        // sizes do not go on to a larger unit.
        files->groups["3/board"] = {fileItem(5, "plan.pdf", 5368709120LL)};
        // "files/" takes six characters, so name[6] is the first letter of the file name: 'r'
        // picks the blue for the receipt and the other file gets the amber.
        for (const char* name : {"files/receipt.JPG", "files/team.png"})
            files->images[QString::fromUtf8(name)] =
                pngBytes(160, 120, name[6] == 'r' ? QColor(0x0EA5E9) : QColor(0xF59E0B));
    }
    FileGroupView* view(const char* type, const char* properties) {
        return new FileGroupView(*container, files, widgetOf(type, properties));
    }
    // Collects the text a user could read under root. Labels hidden inside it are left out, so a
    // hint that exists but is hidden does not count as shown.
    static QStringList texts(QWidget* root) {
        QStringList out;
        for (auto* label : root->findChildren<QLabel*>())
            if (label->isVisibleTo(root) && !label->text().isEmpty())
                out << label->text();
        return out;
    }
    std::shared_ptr<FakeFiles> files;
};

TEST_F(FileGroupTest, ListsGridsAndTheUploadHint) {
    // The previews read the shared image cache; fill it from the same fake.
    for (const char* uri : {"files/receipt.JPG", "files/team.png"})
        AuthImageCache::instance().bytesOf(files, QString::fromUtf8(uri));
    // The identifier is a number here and a string in the next two widgets. Both spellings must
    // ask for the same group, form/12.
    auto* list = view("fileUploader", R"({"fileCategoryType": "form", "identifier": 12})");
    auto* grid = view("detailFileUploader", R"({"fileCategoryType": "form", "identifier": "12"})");
    auto* gallery = view("galleryBoard", R"({"fileCategoryType": "form", "identifier": "12", "useOnlyImage": true})");
    auto box = column({list, grid, gallery});
    ASSERT_TRUE(waitFor(
        [&] { return gallery->face() == FileGroupView::Face::Files && list->face() == FileGroupView::Face::Files; }));
    settle(60);

    EXPECT_EQ(list->findChildren<QPushButton*>("fileRow").size(), 4);
    const QStringList listed = texts(list);
    // Sizes are divided by 1024 and shown with one decimal: 182344 / 1024 is 178.07, shown as
    // 178.1 KB, and 1536 / 1024 is 1.5 KB.
    EXPECT_TRUE(listed.contains("178.1 KB"));
    EXPECT_TRUE(listed.contains("1.5 KB"));
    EXPECT_TRUE(listed.contains("You can upload files on the web"));
    // The four files split into two pictures and two others. With useOnlyImage the gallery drops
    // the spreadsheet and the text file instead of drawing plain cells for them.
    EXPECT_EQ(grid->findChildren<QPushButton*>("fileCellImage").size(), 2);
    EXPECT_EQ(grid->findChildren<QFrame*>("fileCellOther").size(), 2);
    EXPECT_EQ(gallery->findChildren<QPushButton*>("fileCellImage").size(), 2);
    EXPECT_EQ(gallery->findChildren<QFrame*>("fileCellOther").size(), 0);
    EXPECT_FALSE(texts(gallery).contains("You can upload files on the web"));
    // Three widgets give three requests with the same key, so each view asks once.
    EXPECT_EQ(files->listed, (QStringList{"form/12", "form/12", "form/12"}));
    box->resize(420, box->sizeHint().height());
    saveBothThemes(*box, QStringLiteral("file_group_widgets"));
}

TEST_F(FileGroupTest, MissingGroupsFailuresAndRetry) {
    // Without an identifier there is no group to ask for. The view must go to NoGroup by itself
    // and not send a request for the incomplete key "form/".
    auto* noIdentifier = view("fileUploader", R"({"fileCategoryType": "form"})");
    auto* numbered = view("fileUploader", R"({"fileCategoryType": 3, "identifier": "board"})");
    auto* onlyImages = view("fileUploader", R"({"fileCategoryType": 3, "identifier": "board", "useOnlyImage": true})");
    // The failing view gets its own fake, so its failure does not touch the other three and its
    // requests can be counted apart.
    auto refusing = std::make_shared<FakeFiles>();
    refusing->failList = true;
    auto* failing = new FileGroupView(*container, refusing,
                                      widgetOf("galleryBoard", R"({"fileCategoryType": "form", "identifier": "12"})"));
    auto box = column({noIdentifier, numbered, onlyImages, failing});
    ASSERT_TRUE(waitFor([&] { return failing->face() == FileGroupView::Face::Failed; }));
    ASSERT_TRUE(waitFor([&] {
        return numbered->face() == FileGroupView::Face::Files && onlyImages->face() == FileGroupView::Face::Files;
    }));
    settle();

    EXPECT_EQ(noIdentifier->face(), FileGroupView::Face::NoGroup);
    EXPECT_TRUE(texts(noIdentifier).contains("No files"));
    EXPECT_FALSE(files->listed.contains("form/"));
    EXPECT_TRUE(texts(numbered).contains("5120.0 MB"));
    // The group was listed, but its one file is a PDF and is filtered out. The face is therefore
    // Files, not NoGroup, and it still says that there are no files and that uploads are made on
    // the web.
    EXPECT_TRUE(texts(onlyImages).contains("No files"));
    EXPECT_TRUE(texts(onlyImages).contains("You can upload files on the web"));
    saveBothThemes(*box, QStringLiteral("file_group_states"));

    // The fake is repaired before the click, because the retry sends its request from there. The
    // failed attempt was recorded as well, so two entries are expected afterwards.
    refusing->failList = false;
    refusing->groups = files->groups;
    failing->findChild<QPushButton*>("fileGroupRetry")->click();
    ASSERT_TRUE(waitFor([&] { return failing->face() == FileGroupView::Face::Files; }));
    EXPECT_EQ(refusing->listed, (QStringList{"form/12", "form/12"}));
}

class NoteDocumentTest : public WidgetTest {};

// Most blocks carry an edge case: a heading level of 0, nested lists, an empty paragraph between
// numbered items, code with styles and a link inside, a picture without an address but with a
// child, a table with a short row and a row that is just a number, and an unknown kind. The
// expected counts in the test below depend on this exact content.
const char* kNote = R"({"title": "Weekly sync", "content": [
  {"type": "heading", "props": {"level": 0}, "content": "Weekly sync"},
  {"type": "heading", "props": {"level": 2}, "content": "Agenda"},
  {"type": "paragraph", "content": [{"text": "Plain, "}, {"text": "bold", "styles": {"bold": true}},
     {"text": ", "}, {"text": "code", "styles": {"code": true}}, {"text": " and a "},
     {"type": "link", "href": "https://intra.example/doc", "content": [{"text": "link"}]}]},
  {"type": "numberedListItem", "content": "First"},
  {"type": "numberedListItem", "content": "Second", "children": [
     {"type": "numberedListItem", "content": "Nested one"},
     {"type": "bulletListItem", "props": {"checked": true}, "content": "Done bullet"}]},
  {"type": "paragraph", "content": ""},
  {"type": "numberedListItem", "content": "Restarted"},
  {"type": "checkListItem", "props": {"checked": true}, "content": "Shipped"},
  {"type": "checkListItem", "content": "Open"},
  {"type": "quote", "content": "Quoted words"},
  {"type": "codeBlock", "content": [{"text": "let x", "styles": {"bold": true}},
     {"type": "link", "href": "https://x.test", "content": " = 1"}]},
  {"type": "divider"},
  {"type": "image", "props": {}, "children": [{"type": "paragraph", "content": "hidden child"}]},
  {"type": "table", "content": {"rows": [{"cells": ["A", {"content": [{"text": "B"}]}]}, {"cells": ["only one"]}, 5]}},
  {"type": "callout", "content": "Unknown kinds show their text"}
]})";

TEST_F(NoteDocumentTest, DrawsEveryBlockKind) {
    const auto blocks = noteBlocks(QString::fromUtf8(kNote));
    auto* document = new NoteDocumentView(*container, blocks);
    auto box = column({document}, 460);
    settle();

    QStringList markers;
    // The marks of checklist items have no text and are skipped here; a later test reads them by
    // their accessible names.
    for (auto* label : document->findChildren<QLabel*>("noteMarker"))
        if (!label->text().isEmpty())
            markers << label->text();
    // First and Second count 1 and 2, the nested list starts again at 1, and the nested bullet has
    // a dot. The empty paragraph ends the outer list, so "Restarted" is 1 again and not 3.
    EXPECT_EQ(markers, (QStringList{"1.", "2.", "1.", "•", "1."}));
    // Level 0 is drawn as a level 1 heading, so the two heading blocks give one of each name.
    EXPECT_EQ(document->findChildren<QLabel*>("noteHeading1").size(), 1);
    EXPECT_EQ(document->findChildren<QLabel*>("noteHeading2").size(), 1);
    // A checked bullet counts as well as a checked checklist item: "Done bullet" and "Shipped"
    // make two.
    EXPECT_EQ(document->findChildren<QLabel*>("noteItemChecked").size(), 2);
    // A code block joins the plain text of its parts, "let x" and " = 1", and drops the bold style
    // and the link.
    EXPECT_EQ(document->findChild<QLabel*>("noteCode")->text(), "let x = 1");
    EXPECT_EQ(document->findChildren<QWidget*>("noteBlankLine").size(), 1);
    bool hiddenChild = false;
    for (auto* label : document->findChildren<QLabel*>())
        hiddenChild = hiddenChild || label->text().contains("hidden child");
    EXPECT_FALSE(hiddenChild);
    EXPECT_TRUE(document->findChild<QWidget*>("noteTable"));
    saveBothThemes(*box, QStringLiteral("note_document"));

    // A tapped link opens only a web address.
    QLabel* paragraph = nullptr;
    for (auto* label : document->findChildren<QLabel*>("noteParagraph"))
        if (label->text().contains("href"))
            paragraph = label;
    ASSERT_TRUE(paragraph);
    // The signal is emitted by hand, so targets that are not in the note can be tried as well. A
    // relative target is not completed into a web address; it is dropped like the other schemes.
    for (const char* href : {"https://intra.example/doc", "file:///etc/passwd", "mailto:a@b.test", "relative/page"})
        emit paragraph->linkActivated(QString::fromUtf8(href));
    settle();
    EXPECT_EQ(launcher.launched, QList<QUrl>{QUrl("https://intra.example/doc")});
}

// A keyboard member and a tool meet the note in the window's language, and see where the focus is: the
// checklist's marks and the picture are named in it, renewed on a switch, and the picture's ring lies over it.
TEST_F(NoteDocumentTest, MarksAndThePictureFollowTheLanguageAndThePictureShowsItsRing) {
    auto files = std::make_shared<FakeFileApi>();
    files->images["files/plan.png"] = pngBytes(200, 120, QColor(0x0F, 0x76, 0x6E));
    // Installs the fake for the whole process, so the last line of the test takes it out again.
    setFileApi(files);
    const char* note = R"({"content": [
      {"type": "checkListItem", "props": {"checked": true}, "content": "Shipped"},
      {"type": "checkListItem", "content": "Open"},
      {"type": "image", "props": {"url": "files/plan.png"}}]})";
    auto* document = new NoteDocumentView(*container, noteBlocks(QString::fromUtf8(note)));
    auto box = column({document}, 460);
    auto* picture = document->findChild<QPushButton*>("noteImage");
    ASSERT_NE(picture, nullptr);
    auto* image = picture->findChild<QWidget*>("authImage");
    ASSERT_NE(image, nullptr);
    const QColor ring = picture->palette().color(QPalette::Highlight);
    // The ring is found by counting pixels of its exact colour, so the picture must have a
    // different one, or its own pixels would be counted.
    ASSERT_NE(ring, QColor(0x0F, 0x76, 0x6E));
    ASSERT_TRUE(waitFor([&] { return files->asked.contains("files/plan.png"); }));
    settle(100);

    // The marks come in document order, then the picture's button, then the image inside it. The
    // names are read afresh on each call, so the same widgets can be compared before and after a
    // change of language.
    const auto names = [&] {
        QStringList seen;
        for (auto* label : document->findChildren<QLabel*>("noteMarker"))
            if (label->text().isEmpty())
                seen << label->accessibleName();
        seen << picture->accessibleName() << image->accessibleName();
        return seen;
    };
    EXPECT_EQ(names(), (QStringList{"Checked", "Not checked", "Image", "Image"}));
    // The document is not built again after the switch: the existing widgets have to renew their
    // names themselves.
    scope_->setLocale(QStringLiteral("ko"));
    EXPECT_EQ(names(), (QStringList{"체크됨", "체크 안 됨", "이미지", "이미지"}));
    scope_->setLocale(QStringLiteral("en"));

    // Reached by Tab, the ring shows on all four sides over the picture, not a sliver beside it.
    const auto ringPixels = [&] {
        const QImage shot = picture->grab().toImage();
        int count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y) == ring)
                    ++count;
        return count;
    };
    picture->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_GT(picture->width(), 40);
    // A line one pixel thick along two sides has fewer pixels than width plus height, while a full
    // frame has nearly twice that many. For a button of 200 by 120 the limit is 320 and a
    // one-pixel frame has 636.
    EXPECT_GT(ringPixels(), picture->width() + picture->height());
    const QImage shot = picture->grab().toImage();
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, 4), ring) << "top";
    EXPECT_EQ(shot.pixelColor(4, shot.height() / 2), ring) << "left";
    picture->clearFocus();
    settle();
    EXPECT_EQ(ringPixels(), 0);
    setFileApi(nullptr);
}

// Loopback stands in for the public internet; every other address gets the application's check.
std::shared_ptr<LinkPreviewApi> loopbackPictures() {
    // Starts from the application's own options and replaces just the address check, so limits
    // such as the size cap are tested as they are in use.
    LinkPreviewApi::Options options = notePictureFetchOptions();
    // The comparison admits the plain IPv4 loopback address alone. Its IPv6-mapped form is a
    // different address here and goes on to isPublicAddress(), which a later test relies on.
    options.addressAllowed = [](const QHostAddress& a) {
        return a == QHostAddress(QHostAddress::LocalHost) || isPublicAddress(a);
    };
    return std::make_shared<LinkPreviewApi>(options);
}

// A note names any address for its pictures: one within the cap shows, one past it takes no space.
TEST_F(NoteDocumentTest, WebPicturesShowOnlyWithinTheCap) {
    TestHttpServer server;
    ASSERT_TRUE(server.listen());
    const QByteArray png = pngBytes(40, 30, QColor(0x0EA5E9));
    // Still a readable picture, only past the cap: bytes after the end of a picture are ignored by its reader.
    const QByteArray huge = png + QByteArray(17 * 1024 * 1024, '\0');
    // Proves that the padded file can still be decoded, so a height of 0 further down comes from
    // the cap and not from broken bytes.
    ASSERT_FALSE(QImage::fromData(huge).isNull());
    server.route("GET", "/small.png", Answer::text(200, png, "image/png"));
    server.route("GET", "/huge.png", Answer::text(200, huge, "image/png"));
    const QString note = QString::fromUtf8(R"({"content": [
      {"type": "image", "props": {"url": "%1/small.png"}},
      {"type": "image", "props": {"url": "%1/huge.png"}}]})")
                             .arg(server.baseUrl());
    auto* document = new NoteDocumentView(*container, noteBlocks(note), loopbackPictures());
    auto box = column({document}, 460);
    const QList<QWidget*> pictures = document->findChildren<QWidget*>("notePicture");
    ASSERT_EQ(pictures.size(), 2);
    // Both pictures must have settled before the heights are read, since a picture still loading
    // could be mistaken for a refused one.
    ASSERT_TRUE(waitFor(
        [&] { return pictures[0]->property("settled").toBool() && pictures[1]->property("settled").toBool(); }, 10000));
    EXPECT_GT(pictures[0]->height(), 0);
    EXPECT_EQ(pictures[1]->height(), 0);
}

// The services the build was made for may sit on loopback; only their exact origins are trusted, and nothing
// of the session goes to them.
TEST_F(NoteDocumentTest, WebPicturesTrustOnlyTheConfiguredServiceOrigins) {
    TestHttpServer web;
    TestHttpServer elsewhere;
    ASSERT_TRUE(web.listen());
    ASSERT_TRUE(elsewhere.listen());
    const QByteArray png = pngBytes(40, 30, QColor(0x0EA5E9));
    web.route("GET", "/pictures/map.png", Answer::text(200, png, "image/png"));
    elsewhere.route("GET", "/pictures/map.png", Answer::text(200, png, "image/png"));
    // The web server's real origin takes the second place, because its port is known only after
    // listen(). The addresses are in place before notePictureFetchOptions() is called below and
    // stay until the test ends.
    ScopedBaseUrlsForTesting urls(BaseUrls{QStringLiteral("http://127.0.0.1:8000"), web.baseUrl(),
                                           QStringLiteral("http://127.0.0.1:8110"),
                                           QStringLiteral("http://127.0.0.1:4000")});
    const QUrl webOrigin(web.baseUrl());
    const QString webPort = QString::number(webOrigin.port());
    LinkPreviewApi pictures(notePictureFetchOptions());

    // The address is given next to the URL, as if the name had already been resolved, so no lookup
    // is needed and both parts of the decision can be varied.
    struct Case {
        QString url;
        const char* address;
        bool allowed;
    };
    const QHostAddress loopback(QHostAddress::LocalHost);
    // An origin is scheme, host and port together, and each refused loopback row differs from a
    // configured one in at least one of them. "localhost" is refused although it leads to the same
    // address, because the host is compared as written. The last row is an ordinary public host,
    // which needs no configuration.
    const Case cases[] = {
        {web.baseUrl() + "/pictures/map.png", "127.0.0.1", true},
        {QStringLiteral("http://127.0.0.1:8000/files/a.png"), "127.0.0.1", true},
        {QStringLiteral("http://127.0.0.1:8001/files/a.png"), "127.0.0.1", false},
        {elsewhere.baseUrl() + "/pictures/map.png", "127.0.0.1", false},
        {QStringLiteral("https://127.0.0.1:%1/").arg(webPort), "127.0.0.1", false},
        {QStringLiteral("http://localhost:%1/").arg(webPort), "127.0.0.1", false},
        {QStringLiteral("http://127.0.0.2:%1/").arg(webPort), "127.0.0.2", false},
        {QStringLiteral("http://[::1]:%1/").arg(webPort), "::1", false},
        {QStringLiteral("http://10.0.0.7:8000/"), "10.0.0.7", false},
        {QStringLiteral("https://photos.example/a.png"), "93.184.216.34", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(pictures.allows(QUrl(c.url), QHostAddress(QString::fromLatin1(c.address))), c.allowed);
    }

    // Fetched from the configured origin without the session's headers; the same host on another port is
    // refused before connecting.
    const auto fetched = test::await(pictures.fetchImage(web.baseUrl() + "/pictures/map.png"));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(*fetched, png);
    // Exactly one request arrived, so front() below is the picture's own request.
    ASSERT_EQ(web.requests().size(), 1);
    for (const char* name : {"Cookie", "Authorization"})
        EXPECT_FALSE(web.requests().front().header(name)) << name;
    // The exception alone would not show when the refusal came. The empty request list on the next
    // line shows that the server was never asked.
    EXPECT_THROW(test::await(pictures.fetchImage(elsewhere.baseUrl() + "/pictures/map.png")), LinkPreviewRefused);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

// A picture let go for the decode budget keeps its place in the note and is decoded again when painted.
TEST_F(NoteDocumentTest, AWebPictureLetGoForTheBudgetComesBackWhenPainted) {
    TestHttpServer server;
    ASSERT_TRUE(server.listen());
    const QColor blue(0x0E, 0xA5, 0xE9);
    server.route("GET", "/small.png", Answer::text(200, pngBytes(40, 30, blue), "image/png"));
    const QString note =
        QStringLiteral(R"({"content": [{"type": "image", "props": {"url": "%1/small.png"}}]})").arg(server.baseUrl());
    auto* document = new NoteDocumentView(*container, noteBlocks(note), loopbackPictures());
    auto box = column({document}, 460);
    auto* picture = document->findChild<QWidget*>("notePicture");
    ASSERT_TRUE(picture);
    ASSERT_TRUE(waitFor([&] { return picture->property("settled").toBool(); }, 10000));
    ASSERT_EQ(picture->height(), 30);
    // Grabbing the widget paints it, and a paint is what asks for a missing picture again. The
    // point (20, 15) is the middle of the 40 by 30 picture.
    const auto shows = [&] { return picture->grab().toImage().pixelColor(20, 15) == blue; };
    ASSERT_TRUE(shows());

    // Pictures shown after it take more than the whole budget, so the note's picture, shown least recently and
    // off screen meanwhile, goes.
    box->hide();
    const QByteArray tall = plainPngBytes(256, 65536); // 64 MiB decoded
    std::vector<std::unique_ptr<ScaledPicture>> others;
    // Each picture is decoded before the next one starts, which fixes the order in which they were
    // shown. Three times 64 MiB makes 192 MiB in all.
    for (int i = 0; i < 3; ++i) {
        auto& other = others.emplace_back(std::make_unique<ScaledPicture>());
        other->setBytes(tall);
        other->show({256, 0}, Qt::KeepAspectRatio);
        ASSERT_TRUE(waitFor([&] { return other->decoded(); }, 20000));
    }
    // Checks the first of the new pictures instead of the note's own, since grabbing that one
    // would bring it back. Pictures go in the order they were last shown, so if this one has gone,
    // the note's older one went before it.
    ASSERT_TRUE(others.front()->image().isNull()) << "the budget let nothing go";

    box->show();
    // Each poll paints the picture again, so this waits for the new decode to finish and not for a
    // single paint.
    EXPECT_TRUE(waitFor(shows, 10000)) << "painted, the picture is not asked for again";
    // The height stayed at 30, so the text around the picture does not move while its pixels are
    // away.
    EXPECT_EQ(picture->height(), 30);
}

// Two tall pictures whose join is on screen take more than the decode budget together: painted in turn, neither
// lets the other go, so neither is ever painted blank.
TEST_F(NoteDocumentTest, TwoPicturesOnScreenAreNeverPaintedBlank) {
    TestHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", "/tall.png", Answer::text(200, plainPngBytes(460, 40000), "image/png")); // 70 MiB decoded
    // The different queries make two addresses, and so two pictures, out of one route on the
    // server.
    const QString note = QStringLiteral(R"({"content": [{"type": "image", "props": {"url": "%1/tall.png?a"}},
      {"type": "image", "props": {"url": "%1/tall.png?b"}}]})")
                             .arg(server.baseUrl());
    auto* document = new NoteDocumentView(*container, noteBlocks(note), loopbackPictures());
    QScrollArea area;
    area.setWidgetResizable(true);
    // The scroll area takes ownership of the document and deletes it when the test ends.
    area.setWidget(document);
    area.resize(560, 300);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    const QList<QWidget*> pictures = document->findChildren<QWidget*>("notePicture");
    ASSERT_EQ(pictures.size(), 2);
    ASSERT_TRUE(
        waitFor([&] { return pictures[0]->property("settled").toBool() && pictures[1]->property("settled").toBool(); },
                120000));
    QWidget* upper = pictures[0];
    QWidget* lower = pictures[1];
    ASSERT_EQ(upper->height(), 40000);
    // Once the note's layout has taken the pictures' heights: the join in the middle.
    ASSERT_TRUE(waitFor(
        [&] {
            // Scrolls until the end of the upper picture lies 150 below the top of the view, half
            // of its height of 300. It is repeated on each poll because the scroll range grows
            // only when the layout takes the new heights.
            area.verticalScrollBar()->setValue(upper->mapTo(document, QPoint(0, upper->height())).y() - 150);
            return !upper->visibleRegion().isEmpty() && !lower->visibleRegion().isEmpty();
        },
        60000));

    // A paint of a picture whose image went is blank, and asks for it again.
    const QColor sky(0x0E, 0xA5, 0xE9);
    // Paints just a patch of 4 by 4 pixels, which keeps each check cheap for a picture 40000
    // pixels high. The points used are 20 pixels to either side of the join, well inside the
    // visible part.
    const auto painted = [&](QWidget* picture, int y) { return picture->grab(QRect(200, y, 4, 4)).toImage(); };
    const auto shows = [&](QWidget* picture, int y) { return painted(picture, y).pixelColor(1, 1) == sky; };
    ASSERT_TRUE(waitFor([&] { return shows(upper, upper->height() - 20) && shows(lower, 20); }, 120000));
    int blank = 0;
    for (int round = 0; round < 4; ++round) {
        for (auto [picture, y] : {std::pair(upper, upper->height() - 20), std::pair(lower, 20)}) {
            // One paint without a retry: a blank is counted here, before the wait on the next line
            // gives the picture time to come back. Four rounds over two pictures make eight such
            // paints, and alternating between them is what would make one push the other out.
            blank += shows(picture, y) ? 0 : 1;
            ASSERT_TRUE(waitFor([&] { return shows(picture, y); }, 120000));
        }
    }
    EXPECT_EQ(blank, 0);
}

// The process's resident memory, from the kernel's own count.
qint64 residentBytes() {
    // Reads the VmRSS line, whose number is in units of 1024 bytes: "VmRSS: 2048 kB" gives
    // 2097152. The result is -1 when the file cannot be opened or has no such line, and the
    // caller's check for a positive value then stops the test.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// Small files that claim huge canvases: each picture is decoded off the window's thread at the width it is
// shown at, so the memory they take stays bounded; one past the pixel bound takes no space, like any picture
// that fails.
TEST_F(NoteDocumentTest, HugeCanvasesAreKeptAtTheWidthShown) {
    TestHttpServer server;
    ASSERT_TRUE(server.listen());
    const QByteArray canvas = plainPngBytes(5600, 5600);                    // 125 MB once decoded whole
    // The bound is 8192 by 4096, or 33554432 pixels. The canvases above have 31360000 and stay
    // under it. One bit per pixel keeps this picture small while the test makes it.
    const QByteArray past = plainPngBytes(8192, 4097, QImage::Format_Mono); // one row past the bound
    // Both files are under 1 MiB, so the download cap cannot be what refuses them and the pixel
    // count has to decide.
    ASSERT_LT(canvas.size(), 1024 * 1024);
    ASSERT_LT(past.size(), 1024 * 1024);
    constexpr int kCanvases = 8;
    QString blocks;
    for (int i = 0; i < kCanvases; ++i) {
        server.route("GET", "/canvas-" + QByteArray::number(i) + ".png", Answer::text(200, canvas, "image/png"));
        blocks +=
            QStringLiteral(R"({"type": "image", "props": {"url": "%1/canvas-%2.png"}}, )").arg(server.baseUrl()).arg(i);
    }
    server.route("GET", "/past.png", Answer::text(200, past, "image/png"));
    blocks += QStringLiteral(R"({"type": "image", "props": {"url": "%1/past.png"}})").arg(server.baseUrl());
    // Measured after the test's own pictures are made and before the document exists, so the
    // difference is mostly what showing them costs.
    const qint64 before = residentBytes();
    ASSERT_GT(before, 0);

    auto* document = new NoteDocumentView(*container, noteBlocks(QStringLiteral(R"({"content": [%1]})").arg(blocks)),
                                          loopbackPictures());
    auto box = column({document}, 460);
    const QList<QWidget*> pictures = document->findChildren<QWidget*>("notePicture");
    // One widget for each canvas and one for the picture past the bound, which comes last and is
    // checked apart from the loop.
    ASSERT_EQ(pictures.size(), kCanvases + 1);
    ASSERT_TRUE(waitFor(
        [&] {
            return std::all_of(pictures.begin(), pictures.end(),
                               [](QWidget* p) { return p->property("settled").toBool(); });
        },
        60000));
    for (int i = 0; i < kCanvases; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(pictures[i]->height(), 0);
        // At a shown width of 460 and a pixel ratio of 1 the limit below is 576, against the 5600
        // of the canvas.
        const QSize kept = pictures[i]->property("decodedSize").toSize();
        EXPECT_GT(kept.width(), 0);
        // A little ahead of the width shown, far below the canvas.
        EXPECT_LE(kept.width(), pictures[i]->width() * pictures[i]->devicePixelRatioF() * 1.25 + 1);
    }
    EXPECT_EQ(pictures.last()->height(), 0);
    // Eight canvases decoded whole would take about 1000 MB, so staying under 300 MiB is possible
    // only if they are not kept at full size.
    EXPECT_LT(residentBytes() - before, qint64(300) * 1024 * 1024);
}

// Every viewer fetches what any member wrote: the member's own machine and network stay out of reach, at the
// first address and at every redirect.
TEST_F(NoteDocumentTest, WebPicturesReachOnlyPublicHosts) {
    TestHttpServer server;
    ASSERT_TRUE(server.listen());
    const QByteArray png = pngBytes(40, 30, QColor(0x0EA5E9));
    server.route("GET", "/small.png", Answer::text(200, png, "image/png"));
    // This redirect leads from an admitted host to a private address, while the other one stays on
    // the same server. Together they show that redirects are followed, but that each new address
    // is checked again.
    Answer inward = Answer::text(302, {});
    inward.headers.append({"Location", QStringLiteral("http://10.0.0.7:%1/small.png").arg(server.port()).toUtf8()});
    server.route("GET", "/inward", inward);
    Answer along = Answer::text(302, {});
    along.headers.append({QByteArray("Location"), QByteArray("/small.png")});
    server.route("GET", "/along", along);
    const QString port = QString::number(server.port());
    // The first two rows use the same URL, refused under the application's own check and shown
    // once loopback is admitted. The third writes loopback in its IPv6-mapped form, which stays
    // refused even then.
    const struct {
        QString url;
        bool loopbackPublic; // loopback stands in for a public host
        bool shows;
    } cases[] = {
        {"http://127.0.0.1:" + port + "/small.png", false, false},
        {"http://127.0.0.1:" + port + "/small.png", true, true},
        {"http://[::ffff:127.0.0.1]:" + port + "/small.png", true, false},
        {"http://127.0.0.1:" + port + "/inward", true, false},
        {"http://127.0.0.1:" + port + "/along", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString() + (c.loopbackPublic ? " (loopback public)" : ""));
        // Forgets the requests of the previous case, or an earlier fetch of /small.png would count
        // for this one. The routes are still needed and stay.
        server.clear();
        const QString note = QStringLiteral(R"({"content": [{"type": "image", "props": {"url": "%1"}}]})").arg(c.url);
        // Without a third argument the document uses its own way of fetching, so the first row
        // tests what the application does by default.
        auto* document = c.loopbackPublic ? new NoteDocumentView(*container, noteBlocks(note), loopbackPictures())
                                          : new NoteDocumentView(*container, noteBlocks(note));
        auto box = column({document}, 460);
        auto* picture = document->findChild<QWidget*>("notePicture");
        ASSERT_TRUE(picture);
        ASSERT_TRUE(waitFor([&] { return picture->property("settled").toBool(); }, 10000));
        EXPECT_EQ(picture->height() > 0, c.shows);
        // The height alone would miss a picture that was fetched and then not shown. For the
        // inward redirect the server does see /inward, so the check looks for /small.png by its
        // path.
        const bool fetched = std::any_of(server.requests().begin(), server.requests().end(),
                                         [](const RecordedRequest& r) { return r.path == "/small.png"; });
        EXPECT_EQ(fetched, c.shows);
    }
}

} // namespace
} // namespace vl::test
