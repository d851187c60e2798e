// The feed board: posts of images and one text over the board's own rows controller, its pages, the
// row sheet over that controller, and its empty, failed and unset states.
#include "app/screens/board/boards/feed_board_view.h"
#include "app/screens/board/grid/grid_row_sheet.h"
#include "boards_fixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

namespace vl::test {
namespace {

class FeedBoardTest : public BoardsTest {
protected:
    // Image column 7 and text column 1 by default. Passing nullopt for the table makes a board
    // that is tied to none.
    boards::FeedBoardView* show(const char* props = R"({"feedRepImageColumnField": 7, "feedRepInfoColumnField": "1"})",
                                std::optional<std::int64_t> table = 104) {
        board = place(new boards::FeedBoardView(*container, widgetOf("feedBoard", props, table),
                                                QStringLiteral("Help desk"), services()));
        return board;
    }
    QWidget* post(std::int64_t n) const {
        return board->findChild<QWidget*>(QStringLiteral("post-") + QString::number(n));
    }
    // Null both for a post that is not shown and for a post without an image block, so callers
    // check before use.
    boards::FeedImages* imagesOf(std::int64_t n) const {
        QWidget* p = post(n);
        return p ? p->findChild<boards::FeedImages*>() : nullptr;
    }
    QPushButton* moreButton() const { return board->findChild<QPushButton*>(QStringLiteral("board-load-more")); }

    boards::FeedBoardView* board = nullptr;
};

TEST_F(FeedBoardTest, ShowsEachPostsImagesAndText) {
    fill(3);
    // Files are looked up by column and row: "7_1" is image column 7 of row 1. Of these three only
    // the two pictures count, and the ending in capitals is accepted too.
    files->byIdentifier.insert(QStringLiteral("7_1"),
                               {storedFile(1, "harbour.jpg"), storedFile(2, "notes.pdf"), storedFile(3, "boats.PNG")});
    files->byIdentifier.insert(QStringLiteral("7_2"), {storedFile(4, "minutes.docx")});
    show();
    // One request for each post with the table as category, also for row 3, which has no files.
    EXPECT_EQ(files->calls, QStringList({"104 7_1", "104 7_2", "104 7_3"}));
    images.removeDuplicates(); // the page's image widget caches what it fetched
    EXPECT_EQ(images, QStringList({"/files/harbour.jpg", "/files/boats.PNG"}));
    boards::FeedImages* first = imagesOf(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pageCount(), 2);
    EXPECT_EQ(first->height(), first->width()); // square
    // The images take arrow keys once they have the focus; Right goes from page 0 to page 1.
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Right);
    EXPECT_EQ(first->currentPage(), 1);
    // Only non-image files, or none: the block takes no space.
    EXPECT_FALSE(imagesOf(2)->isVisibleTo(board));
    EXPECT_EQ(imagesOf(3)->pageCount(), 0);
    auto* text = post(2)->findChild<QWidget*>(QStringLiteral("post-info"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->accessibleName(), QStringLiteral("#1002 Login fails"));
    EXPECT_EQ(board->findChild<QLabel*>(QStringLiteral("widgetCardTitle"))->text(), QStringLiteral("Support tickets"));
    saveBothThemes(*window, QStringLiteral("feed_board"));
    // A reload keeps each post's file list.
    await(board->controller()->load());
    settle();
    // Still the three requests of the first load.
    EXPECT_EQ(files->calls.size(), 3);
}

TEST_F(FeedBoardTest, PagesThroughTheControllersRows) {
    // One row more than a page holds, so a single click completes the list and removes the button.
    fill(31);
    show(R"({"feedRepInfoColumnField": 1})");
    ASSERT_NE(moreButton(), nullptr);
    EXPECT_EQ(moreButton()->text(), QStringLiteral("Load more (1)"));
    QTest::mouseClick(moreButton(), Qt::LeftButton);
    settle();
    EXPECT_NE(post(31), nullptr);
    EXPECT_EQ(moreButton(), nullptr);
    EXPECT_TRUE(files->calls.isEmpty()); // no image column
}

TEST_F(FeedBoardTest, AnAutomatedInfoColumnCarriesItsBadge) {
    fill(2);
    // Column 6 is the automated one in the test table.
    show(R"({"feedRepInfoColumnField": 6})");
    auto* badge = post(1)->findChild<QLabel*>(QStringLiteral("post-automated"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), QStringLiteral("자동"));
}

TEST_F(FeedBoardTest, EditsInTheSheetReachTheFeedWithoutAReload) {
    fill(2);
    show();
    // A click on the post opens its row in a sheet, found below through the topmost overlay.
    QTest::mouseClick(post(1), Qt::LeftButton);
    settle();
    auto* overlay = kit::ui::ModalOverlay::topmost();
    ASSERT_NE(overlay, nullptr);
    auto* sheet = overlay->findChild<GridRowSheet*>();
    ASSERT_NE(sheet, nullptr);
    // Counted once the sheet is open, so only loads caused by the edit would change the number.
    const int rowLoads = source->calls.filter(QStringLiteral("rows")).size();
    // Saves through the board's own controller while the sheet is open, so the new text has to
    // reach the post from the row the controller holds.
    await(board->controller()->saveCell(1, 1, QStringLiteral("Printer jam")));
    settle();
    overlay->finish();
    settle();
    EXPECT_EQ(post(1)->findChild<QWidget*>(QStringLiteral("post-info"))->accessibleName(),
              QStringLiteral("Printer jam"));
    EXPECT_EQ(source->calls.filter(QStringLiteral("rows")).size(), rowLoads);
}

// A post's value left in doubt (its save and read-back unanswered) shows marked, and settles by itself
// once the service answers: stored, the mark goes and nothing is said.
TEST_F(FeedBoardTest, AValueInDoubtIsMarkedUntilItSettlesByItself) {
    // Makes the virtual clock the default one for this test, so that waits taken from the default
    // clock also move with clock.advance().
    kit::ScopedDefaultClock useClock(clock);
    fill(2);
    show();
    source->lateWriteMs = 30000;
    // With the write answered late and the read-back failing, nothing tells the board whether the
    // value was stored.
    source->failRows = serviceUnavailable();
    // The save cannot finish until the clock is advanced below, so awaiting it here would block.
    // The optional keeps the running task instead.
    std::optional<QCoro::Task<void>> saving;
    saving.emplace(board->controller()->saveCell(1, 1, QStringLiteral("Printer jam")));
    settle();
    clock.advance(30000);
    settle();
    // Looks the label up again on each call, since it comes and goes; null means the post carries
    // no mark.
    const auto mark = [this] { return post(1)->findChild<QLabel*>(QStringLiteral("post-unconfirmed")); };
    ASSERT_NE(mark(), nullptr);
    EXPECT_EQ(mark()->text(), l().gridMayHaveSaved());
    EXPECT_TRUE(post(1)->accessibleName().contains(l().gridMayHaveSaved()));
    // The doubt belongs to the one row that was saved.
    EXPECT_EQ(post(2)->findChild<QLabel*>(QStringLiteral("post-unconfirmed")), nullptr);

    source->failRows = nullptr;
    source->lateWriteMs = 0;
    clock.advance(2000);
    // Pumps events until the mark is gone, for up to 20 seconds of real time, not of the virtual
    // clock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mark() == nullptr; }, 20000));
    EXPECT_EQ(post(1)->findChild<QWidget*>(QStringLiteral("post-info"))->accessibleName(),
              QStringLiteral("Printer jam"));
    // Another message may be showing; only the one for a failed save would be wrong here.
    EXPECT_FALSE(snacks->isShowing() && snacks->currentText() == l().gridCouldNotSave());
}

TEST_F(FeedBoardTest, EmptyFailedAndUnsetStates) {
    // No rows were filled in, so the load succeeds with an empty table.
    show();
    auto* none = board->findChild<QLabel*>(QStringLiteral("feed-empty"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->text(), l().feedNoPosts());
    saveBothThemes(*window, QStringLiteral("feed_board_empty"));
}

TEST_F(FeedBoardTest, WithoutATableNothingIsAsked) {
    show(R"({"feedRepInfoColumnField": 1})", std::nullopt);
    // No table means no controller, so callers of controller() have to expect null.
    EXPECT_EQ(board->controller(), nullptr);
    EXPECT_TRUE(source->calls.isEmpty());
    auto* line = board->findChild<QLabel*>(QStringLiteral("board-not-set-up"));
    ASSERT_NE(line, nullptr);
    // The title label exists but stays hidden, as there is no table whose name it could show.
    EXPECT_FALSE(board->findChild<QLabel*>(QStringLiteral("widgetCardTitle"))->isVisible());
}

TEST_F(FeedBoardTest, AFailedFirstLoadOffersRetryAndADenialItsCard) {
    fill(2);
    source->failMeta = std::make_exception_ptr(std::runtime_error("down"));
    show();
    auto* retry = board->findChild<QAbstractButton*>(QStringLiteral("board-retry"));
    ASSERT_NE(retry, nullptr);
    // Cleared before the click, so the retry meets a working service and the posts appear.
    source->failMeta = nullptr;
    QTest::mouseClick(retry, Qt::LeftButton);
    settle();
    EXPECT_NE(post(1), nullptr);

    source->failMeta = readDenied();
    // A second board, not stored in board, so post() keeps searching the first. It has no columns
    // set, yet the denial's card is what it shows.
    auto* denied = place(new boards::FeedBoardView(*container, widgetOf("feedBoard", "{}"), std::nullopt, services()));
    EXPECT_NE(denied->findChild<QWidget*>(QStringLiteral("table-read-denied-card")), nullptr);
}

} // namespace
} // namespace vl::test
