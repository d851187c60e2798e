// The authorized image and its cache: one fetch per address, eviction first in first out by count and by
// bytes, a failed fetch asked again, and nothing of one member shown to the next.
#include "app/shell/app_router.h"
#include "app/images/auth_image.h"
#include "app/images/picture_worker.h"
#include "app/l10n/bind_text.h"
#include "app/shell/velmora_app.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/modal_overlay.h"
#include "tests/app/screens/page/page_fixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QPainter>
#include <QScrollArea>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <vector>

namespace vl::test {
namespace {

// Drives the image cache, the widget that shows its pictures and the full-window viewer against a
// fake file service. A test puts bytes into the fake or makes it fail, then asks the cache for an
// address directly or lets a widget do so, and reads the outcome from the fetch state, the
// widget's face and the fake's list of asked addresses. The cache is one instance for the whole
// process, so settings changed in a test must be put back afterwards. Answers and decoded pictures
// arrive through the event loop, so results are waited for before they are checked.
class AuthImageTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        files = std::make_shared<FakeFileApi>();
        setFileApi(files);
    }
    // Runs even when an ASSERT has left a test early, so the byte bounds lowered by two of the
    // tests can't carry over into the next one. The base class is torn down last, the reverse of
    // the set-up.
    void TearDown() override {
        setFileApi(nullptr);
        AuthImageCache::instance().setMaxBytes(AuthImageCache::kMaxBytes);
        PageTest::TearDown();
    }
    AuthImageCache& cache() { return AuthImageCache::instance(); }
    std::shared_ptr<AuthImageFetch> fetch(const QString& uri) { return cache().bytesOf(files, uri); }
    // Runs the event loop until the fetch has ended either way, for at most two seconds. The
    // result of the wait is dropped: a fetch that never ends shows up in the checks that follow,
    // not here.
    static void settle(const std::shared_ptr<AuthImageFetch>& f) {
        (void)QTest::qWaitFor([&] { return f->state() != AuthImageFetch::State::Pending; }, 2000);
    }

    std::shared_ptr<FakeFileApi> files;
};

TEST_F(AuthImageTest, OneFetchPerAddressAndFailuresAreAskedAgain) {
    files->images["a.png"] = pngBytes(4, 2, Qt::red);
    auto first = fetch("a.png");
    auto second = fetch("a.png");
    // The second request comes while the first may still be running, so it must join that fetch.
    // The one after settle covers the finished case. Together the three requests leave a single
    // entry in the list of asked addresses.
    EXPECT_EQ(first, second);
    settle(first);
    EXPECT_EQ(fetch("a.png"), first);
    EXPECT_EQ(files->asked, QStringList{"a.png"});

    files->fail = true;
    auto failed = fetch("b.png");
    settle(failed);
    EXPECT_EQ(failed->state(), AuthImageFetch::State::Failed);
    EXPECT_FALSE(cache().contains("b.png"));
    files->fail = false;
    auto again = fetch("b.png");
    // The failed fetch is still held here, so its memory can't be reused for the new one and
    // comparing the two pointers is a fair test.
    EXPECT_NE(again, failed);
    EXPECT_EQ(files->asked.count("b.png"), 2);
}

TEST_F(AuthImageTest, TheOldestAddressLeavesFirstByCountAndByBytes) {
    // Nothing is waited for in this loop: an address takes its place in the cache when it is asked
    // for, not when its answer comes.
    for (int i = 0; i < 201; ++i)
        fetch(QStringLiteral("img-%1").arg(i));
    EXPECT_EQ(cache().size(), 201u);
    fetch("img-0"); // a hit does not refresh its place
    // One address more than the 201 that fit. Had the hit on img-0 moved it to the back, img-1
    // would be the one to leave; in plain order of arrival it is img-0.
    fetch("img-201");
    EXPECT_EQ(cache().size(), 201u);
    EXPECT_FALSE(cache().contains("img-0"));
    EXPECT_TRUE(cache().contains("img-1"));
    EXPECT_TRUE(cache().contains("img-201"));

    cache().clear();
    // Two answers of 1000 bytes fit into 2500, a third makes 3000, so the oldest has to go and
    // 2000 remain. Each answer is also below half the bound, 1250, past which it would not be kept
    // at all.
    cache().setMaxBytes(2500);
    files->images["big-1"] = QByteArray(1000, 'x');
    files->images["big-2"] = QByteArray(1000, 'y');
    files->images["big-3"] = QByteArray(1000, 'z');
    // Each fetch is settled before the next is asked for, so the answers come in the same order as
    // the addresses.
    for (const char* uri : {"big-1", "big-2", "big-3"})
        settle(fetch(QString::fromLatin1(uri)));
    EXPECT_FALSE(cache().contains("big-1"));
    EXPECT_TRUE(cache().contains("big-3"));
    EXPECT_LE(cache().byteCount(), 2500);
}

TEST_F(AuthImageTest, OneLargeEntryDoesNotEmptyTheCache) {
    // With a bound of 4 MiB, the 3 MiB answer is past half of it. The large picture takes 2048 x
    // 2048 x 4 bytes, 16 MiB, once decoded, four times the bound, yet it must push nothing out:
    // its decoded pixels don't count here.
    cache().setMaxBytes(4 * 1024 * 1024);
    const QStringList small{"small-1", "small-2", "small-3"};
    for (const QString& uri : small) {
        files->images[uri] = pngBytes(8, 8, Qt::red);
        settle(fetch(uri));
    }
    // A picture of 16 MiB decoded whole, and an answer past half the bound.
    files->images["large.png"] = plainPngBytes(2048, 2048);
    files->images["huge.bin"] = QByteArray(3 * 1024 * 1024, 'x');
    auto large = fetch("large.png");
    settle(large);
    // Fetching alone decodes nothing; the picture is read once a size to show is asked for. Asking
    // for its full size makes the decoded image as big as it can get.
    large->picture().show({2048, 2048}, Qt::KeepAspectRatio);
    ASSERT_TRUE(QTest::qWaitFor([&] { return large->picture().decoded(); }, 10000));
    ASSERT_EQ(large->picture().image().size(), QSize(2048, 2048));
    auto huge = fetch("huge.bin");
    settle(huge);
    // Checked only after both large entries have settled, as either one could have pushed the
    // small ones out.
    for (const QString& uri : small)
        EXPECT_TRUE(cache().contains(uri)) << uri.toStdString();
    EXPECT_TRUE(cache().contains("large.png"));
    EXPECT_FALSE(cache().contains("huge.bin")) << "not kept for later views";
    EXPECT_EQ(huge->bytes().size(), 3 * 1024 * 1024) << "the view that asked keeps it";
    EXPECT_LE(cache().byteCount(), 4 * 1024 * 1024);
}

TEST_F(AuthImageTest, ACoveringImageHoldsAndPaintsTheCentreOfATallPicture) {
    // Three bands, red, green and blue from the top: covering a wide box, only the green middle shows.
    QImage tall(60, 6000, QImage::Format_RGB32);
    QPainter bands(&tall);
    bands.fillRect(0, 0, 60, 2000, Qt::red);
    bands.fillRect(0, 2000, 60, 2000, Qt::green);
    bands.fillRect(0, 4000, 60, 2000, Qt::blue);
    bands.end();
    files->images["tall.png"] = encodedImage(tall, "PNG");
    QWidget box;
    auto* layout = new QVBoxLayout(&box);
    auto* image = new AuthImage(*container, "tall.png", ImageFit::Cover);
    // Covering 120 x 90 with a picture 60 wide doubles it, so the box shows 90 / 2 = 45 of the
    // 6000 rows. Around the centre these are rows 2978 to 3022, well inside the green band from
    // 2000 to 4000.
    image->setFixedSize(120, 90);
    layout->addWidget(image);
    box.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return image->face() == AuthImage::Face::Image; }, 5000));
    const qreal ratio = image->devicePixelRatioF();
    // The decoded image is measured in device pixels and the box in logical ones, hence the ratio.
    // The extra pixel leaves room for rounding.
    EXPECT_LE(image->image().height(), qCeil(90 * ratio) + 1) << "not a strip of the whole height";
    const QImage shot = image->grab().toImage();
    // The centre and a point near each of two opposite corners: red or blue at either corner would
    // mean that the wrong part is shown or that the picture is squeezed into the box.
    for (const QPoint at : {QPoint(60, 45), QPoint(2, 2), QPoint(117, 87)})
        EXPECT_EQ(shot.pixelColor(at * ratio), QColor(Qt::green)) << at.x() << "," << at.y();
}

TEST_F(AuthImageTest, FacesAndHeights) {
    files->images["pic.png"] = pngBytes(200, 100, Qt::blue);
    files->images["empty.png"] = QByteArray();
    files->images["junk.png"] = QByteArrayLiteral("not an image");
    // These three must be answered while the gate is still open; the fetches made after it closes
    // are held back.
    for (const char* uri : {"pic.png", "empty.png", "junk.png"})
        settle(fetch(QString::fromLatin1(uri)));

    // Views made while their fetch runs: one that will fail, one that stays pending.
    files->gate.isOpen = false;
    auto gone = fetch("gone.png");
    auto slow = fetch("slow.png");
    AuthImage failed(*container, "gone.png");
    AuthImage pending(*container, "slow.png");
    EXPECT_EQ(pending.face(), AuthImage::Face::Placeholder);
    // With no picture to take proportions from, the placeholder has a height of its own.
    EXPECT_EQ(pending.heightForWidth(300), 160);
    // The failure is set before the gate opens, so that the held fetches meet it when they go on.
    files->fail = true;
    files->gate.isOpen = true;
    settle(gone);
    settle(slow);
    EXPECT_EQ(failed.face(), AuthImage::Face::Broken);
    files->fail = false;

    QWidget box;
    box.resize(320, 420);
    auto* layout = new QVBoxLayout(&box);
    auto* picture = new AuthImage(*container, "pic.png");
    auto* junk = new AuthImage(*container, "junk.png", ImageFit::Contain);
    auto* empty = new AuthImage(*container, "empty.png");
    for (AuthImage* image : {picture, junk, empty})
        layout->addWidget(image);
    box.show();
    // This has to come before the wait below: the decoded picture can only arrive once the event
    // loop runs.
    EXPECT_EQ(picture->face(), AuthImage::Face::Placeholder) << "while it is decoded, off the window's thread";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return picture->face() == AuthImage::Face::Image && junk->face() == AuthImage::Face::Broken; }, 5000));
    // 200 x 100 laid out at a width of 300 gives 300 x 100 / 200 = 150, so the height follows the
    // width even past the picture's own size.
    EXPECT_EQ(picture->heightForWidth(300), 150);
    // An empty answer is not a broken image: it keeps the placeholder, while bytes that can't be
    // read as a picture turn Broken.
    EXPECT_EQ(empty->face(), AuthImage::Face::Placeholder);
    saveBothThemes(box, QStringLiteral("auth_image_faces"));
}

// A stored picture is decoded at the size it is shown at, and one past the pixel bound is a broken image.
TEST_F(AuthImageTest, PicturesAreKeptAtTheSizeShownWithinThePixelBound) {
    files->images["large.png"] = plainPngBytes(4000, 2000);
    // One row past the bound of 8192 x 4096 pixels. At one bit a pixel the test's own copy takes
    // about 4 MiB rather than the 128 MiB of a 32-bit image.
    files->images["past.png"] = plainPngBytes(8192, 4097, QImage::Format_Mono);
    QWidget box;
    box.resize(320, 600);
    auto* layout = new QVBoxLayout(&box);
    auto* large = new AuthImage(*container, "large.png", ImageFit::Contain);
    auto* past = new AuthImage(*container, "past.png");
    layout->addWidget(large);
    layout->addWidget(past);
    box.show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return large->face() == AuthImage::Face::Image && past->face() == AuthImage::Face::Broken; }, 10000));
    EXPECT_EQ(large->heightForWidth(300), 150) << "laid out by the picture's own proportions";
    // A picture may be decoded up to a quarter larger than it is shown, plus a pixel for rounding:
    // a view 300 wide at ratio 1 allows 376, far below the 4000 of the file.
    EXPECT_LE(large->image().width(), large->width() * large->devicePixelRatioF() * 1.25 + 1);

    // A second view of the address shares the picture: shown at once, with nothing decoded again.
    QSignalSpy decoded(&cache().bytesOf(files, "large.png")->picture(), &ScaledPicture::changed);
    AuthImage again(*container, "large.png", ImageFit::Contain);
    // The same size as the first view, so the image already held is large enough. A larger view
    // could rightly ask for a new decode.
    again.resize(large->size());
    again.show();
    EXPECT_EQ(again.face(), AuthImage::Face::Image);
    // That nothing is decoded can only be seen by giving a stray decode time to report.
    QTest::qWait(50);
    EXPECT_EQ(decoded.count(), 0);
}

TEST_F(AuthImageTest, AFailedImageIsAskedAgainWhenShownOrPressed) {
    files->fail = true;
    QWidget box;
    auto* layout = new QVBoxLayout(&box);
    auto* image = new AuthImage(*container, "later.png");
    layout->addWidget(image);
    box.resize(320, 200);
    box.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return image->face() == AuthImage::Face::Broken; }, 2000));
    EXPECT_EQ(image->focusPolicy(), Qt::StrongFocus) << "a broken image is a control";
    EXPECT_EQ(image->accessibleName(), "Image failed to load. Press to try again");
    const auto asked = [&] { return files->asked.count("later.png"); };
    // Later counts are compared with this one, so the test doesn't depend on how often the first
    // showing asked.
    const int first = asked();

    // A click while the service still fails asks once more and stays broken.
    QTest::mouseClick(image, Qt::LeftButton, {}, image->rect().center());
    // The count is waited for first. The face is already Broken from the earlier failure, so
    // waiting on it alone would pass before the click had any effect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked() == first + 1; }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return image->face() == AuthImage::Face::Broken; }, 2000));

    // Shown again once the service answers: the image appears without rebuilding its view.
    files->images["later.png"] = pngBytes(40, 20, Qt::green);
    files->fail = false;
    box.hide();
    box.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return image->face() == AuthImage::Face::Image; }, 2000));
    EXPECT_EQ(image->focusPolicy(), Qt::NoFocus);
    const int loaded = asked();
    // Neither a click nor another showing may ask again once the image is there; both are tried
    // before the count is compared.
    QTest::mouseClick(image, Qt::LeftButton, {}, image->rect().center());
    box.hide();
    box.show();
    QTest::qWait(20);
    EXPECT_EQ(asked(), loaded) << "a shown image is not fetched again";

    // The keyboard retries too.
    files->fail = true;
    auto* other = new AuthImage(*container, "keyed.png");
    layout->addWidget(other);
    // The service must go on failing until the face is Broken, or the image would load by itself
    // and leave the key nothing to retry.
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->face() == AuthImage::Face::Broken; }, 2000));
    files->fail = false;
    files->images["keyed.png"] = pngBytes(40, 20, Qt::blue);
    other->setFocus();
    QTest::keyClick(other, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->face() == AuthImage::Face::Image; }, 2000));
}

TEST_F(AuthImageTest, TheViewerShowsTheWholeImageAndAClickClosesIt) {
    files->images["pic.png"] = pngBytes(300, 200, Qt::darkCyan);
    settle(fetch("pic.png"));
    QWidget window;
    window.resize(430, 600);
    window.show();
    bool closed = false;
    auto viewing = [&]() -> QCoro::Task<void> {
        co_await showAuthImageViewer(&window, *container, QStringLiteral("pic.png"));
        closed = true;
    }();
    // The viewer's overlay is waited for, not expected at once, and is found as the topmost one.
    ASSERT_TRUE(QTest::qWaitFor([] { return kit::ui::ModalOverlay::topmost() != nullptr; }, 2000));
    auto* overlay = kit::ui::ModalOverlay::topmost();
    auto* image = overlay->findChild<AuthImage*>();
    ASSERT_TRUE(image);
    ASSERT_TRUE(QTest::qWaitFor([&] { return image->face() == AuthImage::Face::Image; }, 5000));
    // The pan area takes the focus; assistive tools read its name in the member's language, following a switch.
    auto* panel = overlay->findChild<QScrollArea*>();
    ASSERT_TRUE(panel);
    for (const char* locale : {"en", "ko", "ja"}) {
        scope_->setLocale(QString::fromLatin1(locale));
        // The panel was made before the switch, so its name matches only if it is set again for
        // each language.
        EXPECT_EQ(panel->accessibleName(), currentLocalizations().pageImage()) << locale;
    }
    QWidget* viewport = image->parentWidget();
    // The click goes to the image's parent, at its centre, and not to the image itself: the area
    // around the picture closes the viewer too.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, viewport->rect().center());
    await(std::move(viewing));
    EXPECT_TRUE(closed);
}

// In a narrow window the viewer reads as one focused image that says which keys it takes, and shows a
// named control that closes it.
TEST_F(AuthImageTest, TheViewerIsOneFocusedImageWithACloseInSight) {
    files->images["wide.png"] = pngBytes(300, 200, Qt::darkCyan);
    settle(fetch("wide.png"));
    QWidget window;
    window.resize(430, 880);
    window.show();
    window.activateWindow();
    // Qt reports a focus widget only for an active window, so the focus checks below mean nothing
    // before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    bool closed = false;
    auto viewing = [&]() -> QCoro::Task<void> {
        co_await showAuthImageViewer(&window, *container, QStringLiteral("wide.png"));
        closed = true;
    }();
    ASSERT_TRUE(QTest::qWaitFor([] { return kit::ui::ModalOverlay::topmost() != nullptr; }, 2000));
    auto* overlay = kit::ui::ModalOverlay::topmost();
    auto* panel = overlay->findChild<QScrollArea*>();
    ASSERT_TRUE(panel);
    ASSERT_EQ(QApplication::focusWidget(), panel);
    QStringList focused;
    // Walks the whole accessibility tree of the window and collects the name of each node that
    // reports focus. A std::function is used because the lambda calls itself.
    std::function<void(QAccessibleInterface*)> visit = [&](QAccessibleInterface* node) {
        if (node->state().focused)
            focused << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i)
            visit(node->child(i));
    };
    visit(QAccessible::queryAccessibleInterface(&window));
    // Exactly one entry: a second focused node, such as the image inside the panel, would add its
    // name and fail the comparison.
    EXPECT_EQ(focused, QStringList{currentLocalizations().pageImage()});
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(panel);
    // The panel is a scroll area, but it must present itself as a picture, with its keys in the
    // description.
    EXPECT_EQ(face->role(), QAccessible::Graphic);
    EXPECT_EQ(face->text(QAccessible::Description), currentLocalizations().pageImageViewerKeys());

    auto* close = overlay->findChild<QAbstractButton*>(QStringLiteral("authImageViewerClose"));
    ASSERT_TRUE(close);
    EXPECT_TRUE(close->isVisible());
    // The button's corner is mapped into window coordinates, so this holds only if the whole
    // button lies inside the window, not just a part of it.
    EXPECT_TRUE(window.rect().contains(QRect(close->mapTo(&window, QPoint(0, 0)), close->size())));
    EXPECT_EQ(close->accessibleName(), currentLocalizations().pageImageViewerClose());
    QTest::keyClick(panel, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), close);
    // Back on the image by keyboard, its ring shows over the picture.
    QTest::keyClick(close, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), panel);
    auto* ring = panel->findChild<kit::ui::FocusRing*>();
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->isVisible());
    QTest::keyClick(panel, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), close);
    QTest::keyClick(close, Qt::Key_Space);
    await(std::move(viewing));
    EXPECT_TRUE(closed);
}

// The cache belongs to the member who fetched: signing out and signing in both empty it. So does every picture
// worker, which may have decoded the member's pictures (and been taken over by one): none of them decodes the
// next member's.
TEST_F(AuthImageTest, TheNextMemberNeverSeesTheFirstMembersImages) {
    using Phase = RedirectSession::Phase;
    const RedirectSession out{Phase::Data};
    // Both sessions have the same phase and differ only in their flags, so signing in or out must
    // be noticed from those alone.
    RedirectSession in{Phase::Data, false, true, false, true, true};
    container->notifier(redirectSessionProvider).publish(out);
    // Built after the signed-out session is published, so that this is its starting state and the
    // later sessions reach it as changes.
    VelmoraApp app(*container, nullptr);
    // Starts the workers, notes their process ids, publishes the session and expects none of the
    // old ids among the workers that remain. The check that the first list isn't empty matters:
    // with no workers at all the loop would pass without proving anything.
    const auto endedAt = [this](const RedirectSession& next) {
        warmPictureWorkers();
        const std::vector<qint64> before = pictureWorkerProcesses();
        EXPECT_FALSE(before.empty());
        container->notifier(redirectSessionProvider).publish(next);
        for (const qint64 pid : pictureWorkerProcesses())
            EXPECT_EQ(std::find(before.begin(), before.end(), pid), before.end()) << pid << " outlived the member";
    };
    endedAt(in);

    files->images["me.png"] = pngBytes(2, 2, Qt::green);
    settle(fetch("me.png"));
    ASSERT_TRUE(cache().contains("me.png"));
    endedAt(out);
    EXPECT_EQ(cache().size(), 0u);

    // A fetch still running when the member leaves does not land in the next member's cache.
    auto late = fetch("late.png");
    container->notifier(redirectSessionProvider).publish(in);
    // Looked at twice: right after the change of member, when the running fetch must have lost its
    // place, and again once it has settled, when its answer must not put it back. The test holds
    // the fetch itself, so it can still be waited for.
    EXPECT_EQ(cache().size(), 0u);
    settle(late);
    EXPECT_EQ(cache().size(), 0u);
    EXPECT_EQ(cache().byteCount(), 0);
    settle(fetch("me.png"));
    // Once for each member: the second request can't be answered from what the first one left
    // behind.
    EXPECT_EQ(files->asked.count("me.png"), 2);
}

} // namespace
} // namespace vl::test
