// What the member sees in the real window, drawn whole: the dashboard's tab chips at every width, the
// invite link on the members screen's first show, the composer's controls while the paste notice shows, and a
// note's pictures.
#include "tests/e2e/app_flow_fixture.h"
#include "app/api/file_api.h"
#include "app/api/link_preview_api.h"
#include "app/images/auth_image.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/page/widgets/note_document_view.h"
#include "tests/support/await.h"
#include "app/screens/dm/chat_composer.h"
#include "app/screens/page/native_page_screen.h"
#include "app/screens/page/widgets/tab_design_view.h"
#include "kit/ui/snack_bar_host.h"
#include "tests/support/screen_shot.h"

#include <QPushButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>

#include <cmath>

namespace vl {
namespace {

using e2e::AppFlowTest;

// Drives the real window at a narrow 430 and a wide 1300 pixels and measures what is laid out
// there. Each test signs in once, then for each width resizes, opens the screen, waits for its
// content, lets the layout settle and compares sizes, positions or pixels before saving a shot.
// That order matters: a rectangle read before the waits could belong to an unfinished layout.
// Pixel checks grab the window and score it against the decoded picture with differenceFrom.
class ScreenFitFlowTest : public AppFlowTest {
protected:
    void resizeTo(int width) {
        window_->window()->resize(width, 880);
        QTest::qWait(300);
    }
    // The widget's rectangle in the window's coordinates.
    QRect inWindow(const QWidget* widget) const { return {widget->mapTo(window_->window(), QPoint()), widget->size()}; }
};

// How far the window's pixels in `rect` are from `picture` drawn there: the mean difference of a channel,
// 0 to 255, over the inside of the rectangle (the rounded corners left out).
double differenceFrom(const QImage& shot, const QRect& rect, const QImage& picture) {
    // A side under 24 leaves almost nothing inside the 10 pixel margins: 23 gives a single sample
    // row, at 10. Such a rectangle gets 255, the worst score, so a collapsed picture fails the
    // caller's upper limit.
    if (rect.width() < 24 || rect.height() < 24)
        return 255;
    // The aspect ratio is ignored because the caller has already worked out the exact size, so
    // pixel (x, y) here matches the same offset inside `rect`.
    const QImage drawn = picture.convertToFormat(QImage::Format_RGB32)
                             .scaled(rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage seen = shot.convertToFormat(QImage::Format_RGB32);
    double total = 0;
    int count = 0;
    // Samples one pixel in three both ways: a 300 x 200 rectangle gives 94 columns by 60 rows,
    // 5640 samples.
    for (int y = 10; y < rect.height() - 10; y += 3)
        for (int x = 10; x < rect.width() - 10; x += 3) {
            const QPoint at = rect.topLeft() + QPoint(x, y);
            // One sample outside the window rejects the whole rectangle, so a picture cut off by
            // the window's edge can't pass on its visible part.
            if (!seen.rect().contains(at))
                return 255;
            const QRgb a = seen.pixel(at);
            const QRgb b = drawn.pixel(x, y);
            // For example, (200, 100, 50) against (194, 109, 50) adds (6 + 9 + 0) / 3 = 5 to the
            // total.
            total +=
                (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b))) / 3.0;
            ++count;
        }
    return count ? total / count : 255;
}

TEST_F(ScreenFitFlowTest, TheDashboardsTabChipsReadAtEveryWidth) {
    signInThroughTheForm(QStringLiteral("member@velmora.test"), QStringLiteral("velmora-demo-1"));
    for (const int width : {430, 1300}) {
        SCOPED_TRACE(width);
        resizeTo(width);
        app()->router().go(QStringLiteral("/page/p-dashboard"));
        ASSERT_TRUE(reaches(QStringLiteral("/page/p-dashboard")));
        TabDesignView* tabs = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Sets `tabs` again on each poll, so the pointer used below comes from the poll
                // that succeeded, on a page that has reloaded at least once.
                auto* page = find<NativePageScreen>("nativePageScreen");
                return page && page->reloadCount() >= 1 && (tabs = page->findChild<TabDesignView*>()) != nullptr;
            },
            20000));
        // Climbs to the nearest scroll area around the tabs and stops there. The chips' own strip
        // lies below the tab view, so this climb can't pick it.
        for (QWidget* up = tabs->parentWidget(); up; up = up->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                QTest::qWait(500); // the widgets above settle their heights
                scroll->ensureWidgetVisible(tabs, 0, 200);
                break;
            }
        QTest::qWait(300);
        auto* strip = tabs->findChild<QScrollArea*>("tabDesignChips");
        ASSERT_TRUE(strip && strip->isVisible());
        // A null chip ends the loop, so the test needs no fixed number of tabs.
        for (int i = 0; tabs->chip(i); ++i) {
            QPushButton* chip = tabs->chip(i);
            SCOPED_TRACE(chip->text().toStdString());
            // The height must match the hint exactly, while the width may be stretched beyond it
            // but not squeezed below it.
            EXPECT_EQ(chip->height(), chip->sizeHint().height());
            EXPECT_GE(chip->width(), chip->sizeHint().width());
            // Above the bar, when the strip has one.
            EXPECT_LE(chip->mapTo(strip, QPoint(0, chip->height())).y(), strip->viewport()->height());
        }
        // The trend tab shows its chart.
        tabs->chip(1)->click();
        QTest::qWait(1500);
        test::saveShot(*window_->window(), QStringLiteral("e2e_dashboard_tabs_%1").arg(width));
    }
}

TEST_F(ScreenFitFlowTest, TheInviteLinkShowsWholeOnTheMembersScreensFirstShow) {
    signInThroughTheForm(QStringLiteral("owner@velmora.test"), QStringLiteral("velmora-demo-1"));
    for (const int width : {1300, 430}) {
        SCOPED_TRACE(width);
        resizeTo(width);
        // Goes by way of the profile so that the members screen is entered at the new width
        // instead of being resized while open.
        app()->router().go(QStringLiteral("/me"));
        ASSERT_TRUE(reaches(QStringLiteral("/me")));
        app()->router().go(QStringLiteral("/me/settings/employee"));
        QLabel* url = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (url = find<QLabel>("inviteLinkUrl")) && url->isVisible(); }, 20000))
            << location().toStdString();
        QTest::qWait(500);
        const QString whole = url->toolTip();
        // The tooltip is the reference for the full link. An empty one would fit any width and
        // equal an empty label, so it is ruled out first.
        ASSERT_TRUE(whole.startsWith(QStringLiteral("http"))) << whole.toStdString();
        // Decides which outcome is right: with 360 pixels of room, a 300 pixel link must appear
        // unchanged, while a 400 pixel one must end in an ellipsis and measure at most 360.
        const int room = url->contentsRect().width();
        if (url->fontMetrics().horizontalAdvance(whole) <= room)
            EXPECT_EQ(url->text().toStdString(), whole.toStdString());
        else
            EXPECT_TRUE(url->text().endsWith(QChar(0x2026)) &&
                        url->fontMetrics().horizontalAdvance(url->text()) <= room)
                << url->text().toStdString();
        test::saveShot(*window_->window(), QStringLiteral("e2e_members_%1").arg(width));
    }
}

TEST_F(ScreenFitFlowTest, ThePasteNoticeLeavesTheComposersControlsInSight) {
    signInThroughTheForm(QStringLiteral("member@velmora.test"), QStringLiteral("velmora-demo-1"));
    kit::ui::SnackBarHost* host = app()->snackBars();
    // Built from the current localization and the composer's own limit, so the match below follows
    // changes in either.
    const QString notice = currentLocalizations().chatPasteTooLong(QString::number(ComposerField::kMaxLength));
    for (const int width : {430, 1300}) {
        SCOPED_TRACE(width);
        resizeTo(width);
        app()->router().go(QStringLiteral("/dm/c-general"));
        QPlainTextEdit* field = nullptr;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (field = find<QPlainTextEdit>("chat_field")) && field->isVisible(); }, 20000));
        QTest::qWait(300);
        field->clear();
        QApplication::clipboard()->setText(QString(ComposerField::kMaxLength + 200, QLatin1Char('x')));
        field->setFocus();
        // Pastes with the real shortcut, so the text goes through the field's own key handling.
        // Setting it directly would bypass the paste.
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->isShowing() && host->currentText() == notice; }, 5000));
        QTest::qWait(100);
        // Bar and controls have different parents, so their rectangles can be compared only in the
        // window's coordinates.
        const QRect bar = inWindow(host);
        for (const char* name : {"chat_attach", "sticker_toggle", "chat_field", "chat_send"}) {
            QWidget* control = find(name);
            ASSERT_TRUE(control) << name;
            EXPECT_FALSE(bar.intersects(inWindow(control))) << name;
        }
        test::saveShot(*window_->window(), QStringLiteral("e2e_paste_notice_%1").arg(width));
        // Without this the notice from 430 could still be showing at 1300 and satisfy the wait
        // before the new paste had any effect.
        host->hideCurrent();
        field->clear();
    }
}

// A note's pictures fill its width, never past their own size, each in a box as high as the picture: the one
// stored on the service (shown inside the button that opens the viewer) and the one from the web, which the
// dev services serve from loopback, fetched as the app fetches it.
TEST_F(ScreenFitFlowTest, ANotesPicturesFillItsWidthUpToTheirOwnSize) {
    signInThroughTheForm(QStringLiteral("member@velmora.test"), QStringLiteral("velmora-demo-1"));
    for (const int width : {430, 1300}) {
        SCOPED_TRACE(width);
        resizeTo(width);
        app()->router().go(QStringLiteral("/page/p-handbook"));
        ASSERT_TRUE(reaches(QStringLiteral("/page/p-handbook")));
        QWidget* document = nullptr;
        QWidget* button = nullptr;
        AuthImage* stored = nullptr;
        QWidget* fromWeb = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Each lookup depends on the one before and yields null if that failed. The whole
                // chain is repeated per poll, so the pointers come from the same state of the
                // page.
                auto* page = find<NativePageScreen>("nativePageScreen");
                document = page && page->reloadCount() >= 1 ? page->findChild<QWidget*>("noteDocument") : nullptr;
                button = document ? document->findChild<QWidget*>("noteImage") : nullptr;
                stored = button ? button->findChild<AuthImage*>() : nullptr;
                fromWeb = document ? document->findChild<QWidget*>("notePicture") : nullptr;
                return stored && fromWeb && stored->isVisible();
            },
            20000));
        const auto bringIntoView = [](QWidget* widget) {
            for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
                if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                    scroll->ensureWidgetVisible(widget, 0, 0);
                    break;
                }
            QTest::qWait(300);
        };
        // Scrolls before waiting, so the wait also works if a picture loads only once it is in
        // view.
        bringIntoView(button);
        ASSERT_TRUE(QTest::qWaitFor([&] { return stored->face() == AuthImage::Face::Image; }, 20000));
        bringIntoView(fromWeb);
        ASSERT_TRUE(QTest::qWaitFor([&] { return fromWeb->property("settled").toBool(); }, 20000));
        QTest::qWait(500); // the layout settles around what arrived

        // Asks the shared cache with the widget's own uri. The widget already shows its image, so
        // the fetch is expected to be done without another wait.
        const auto storedFetch = AuthImageCache::instance().bytesOf(container().read(fileApiProvider), stored->uri());
        ASSERT_EQ(storedFetch->state(), AuthImageFetch::State::Done);
        const QImage storedPicture = QImage::fromData(storedFetch->bytes());
        const QString webAddress = services_.origin("web") + QStringLiteral("/pictures/office-map.png");
        const std::shared_ptr<LinkPreviewApi> web = container().read(notePictureApiProvider);
        const std::optional<QByteArray> webBytes = test::await(web->fetchImage(webAddress));
        ASSERT_TRUE(webBytes);
        const QImage webPicture = QImage::fromData(*webBytes);
        ASSERT_FALSE(storedPicture.isNull());
        ASSERT_FALSE(webPicture.isNull());
        // With equal sizes, one picture laid out in the other's place would pass the height check.
        ASSERT_NE(storedPicture.size(), webPicture.size());

        EXPECT_EQ(button->accessibleName(), QStringLiteral("Where the team sits")) << "named by its caption";
        const int room = document->width();
        struct Shown {
            const char* name;
            QWidget* box; // what the note lays out for the picture
            QImage picture;
        };
        for (const Shown& shown : {Shown{"stored", button, storedPicture}, Shown{"web", fromWeb, webPicture}}) {
            SCOPED_TRACE(shown.name);
            bringIntoView(shown.box);
            const QSize own = shown.picture.size();
            const int wide = std::min(room, own.width());
            // In a room of 398, an 800 x 400 picture becomes 398 wide and lround(398 * 400 / 800)
            // = 199 high, while a 300 x 200 one keeps its size. Using double avoids cutting the
            // fraction before rounding.
            const int high = int(std::lround(double(wide) * own.height() / own.width()));
            EXPECT_NEAR(shown.box->height(), high, 1) << "the box is as high as the picture";
            // Takes the box's corner but the computed size, because the box may be wider than the
            // picture drawn at its left.
            const QRect at(shown.box->mapTo(window_->window(), QPoint()), QSize(wide, high));
            // Grabbed anew for each picture, since bringing one into view can move the other.
            const QImage shot = window_->window()->grab().toImage();
            // The limit of 16 out of 255 allows for small differences in how the picture is
            // scaled.
            EXPECT_LT(differenceFrom(shot, at, shown.picture), 16.0)
                << "the whole picture at " << wide << " x " << high;
        }
        test::saveShot(*window_->window(), QStringLiteral("e2e_note_pictures_%1").arg(width));
    }
}

} // namespace
} // namespace vl
