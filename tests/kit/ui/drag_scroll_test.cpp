/*
 * Sends made-up mouse gestures to widgets and checks whether each one ends as a scroll, a click or
 * a selection. The fixture installs DragScroll on the application and owns the window. Each test
 * fills that window, calls show() and only then drags, so the gestures meet an exposed window. The
 * outcome is read from scroll bar values, click spies and selections.
 */
#include "kit/ui/drag_scroll.h"

#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using vl::kit::ui::DragScroll;

namespace {

// Presses at `from`, moves in a few steps to `to` and lets go, all on one widget as a real grab would.
void drag(QWidget* w, QPoint from, QPoint to) {
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    // From y 250 to y 50 the moves land on 200, 150, 100 and 50, so the release comes where the
    // last move ended.
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(w, from + (to - from) * i / 4);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

class DragScrollTest : public ::testing::Test {
protected:
    void SetUp() override {
        DragScroll::install(qApp);
        window.resize(300, 300);
    }
    void show() {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
};

TEST_F(DragScrollTest, DraggingAListScrollsItWithoutAClickWhileATapStillClicks) {
    auto* list = new QListWidget(&window);
    for (int i = 0; i < 200; ++i)
        list->addItem(QStringLiteral("row %1").arg(i));
    list->resize(300, 300);
    QSignalSpy clicks(list, &QListWidget::itemClicked);
    show();

    drag(list->viewport(), {50, 250}, {50, 40});
    EXPECT_GT(list->verticalScrollBar()->value(), 0);
    EXPECT_EQ(clicks.count(), 0);

    const int scrolled = list->verticalScrollBar()->value();
    drag(list->viewport(), {50, 40}, {50, 200});
    EXPECT_LT(list->verticalScrollBar()->value(), scrolled) << "dragging down goes back";

    // The spy is never cleared, so a count of one also shows that the second drag did not click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, {50, 20});
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(DragScrollTest, APressOnAButtonInsideAScrollAreaBecomesAScrollAndTheButtonLetsGo) {
    auto* area = new QScrollArea(&window);
    area->resize(300, 300);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* button = new QPushButton(QStringLiteral("Tall"));
    button->setMinimumHeight(1000);
    layout->addWidget(button);
    area->setWidget(content);
    area->setWidgetResizable(true);
    QSignalSpy clicks(button, &QPushButton::clicked);
    show();

    // The points are relative to the button, which moves as the area scrolls, so the check asks
    // for more than 100 of the 200 pixels pulled, not an exact value.
    drag(button, {50, 250}, {50, 50});
    EXPECT_GT(area->verticalScrollBar()->value(), 100);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_FALSE(button->isDown());
}

// Where a drag means something else the widget keeps it.
TEST_F(DragScrollTest, TextSelectionAndDragSelectingListsKeepTheGesture) {
    auto* layout = new QVBoxLayout(&window);
    auto* text = new QPlainTextEdit;
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("line %1 with some words").arg(i);
    text->setPlainText(lines.join(QLatin1Char('\n')));
    auto* list = new QListWidget;
    // The list in the first test keeps the default single selection and scrolls; this mode is what
    // makes a drag select rows.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (int i = 0; i < 200; ++i)
        list->addItem(QStringLiteral("row %1").arg(i));
    layout->addWidget(text);
    layout->addWidget(list);
    show();

    // An upward drag would raise the bar from 0 if it scrolled, so a value still at 0 shows the
    // widget kept the gesture.
    drag(text->viewport(), {5, 100}, {5, 10});
    EXPECT_EQ(text->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(text->textCursor().hasSelection());

    drag(list->viewport(), {20, 100}, {20, 10});
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    EXPECT_GT(list->selectedItems().size(), 1);
}

} // namespace
