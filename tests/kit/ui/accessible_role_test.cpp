// Widgets and painted rows announced through the kit, as an assistive tool reads them.
#include "kit/ui/accessible_role.h"

#include <gtest/gtest.h>

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

using namespace vl::kit::ui;

namespace {

// A hand-drawn card that opens on Space, as the app's cards do.
class Card : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Space)
            ++presses;
    }
};

} // namespace

TEST(AccessibleRole, ACardAnnouncedAsAButtonIsPressedLikeOne) {
    Card card;
    card.setFocusPolicy(Qt::StrongFocus);
    card.setAccessibleName("Pages");
    announceAs(&card, QAccessible::Button);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&card);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_EQ(face->text(QAccessible::Name), "Pages");
    QAccessibleActionInterface* actions = face->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(card.presses, 1);
    card.setEnabled(false);
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(card.presses, 1); // a disabled card is not pressed
}

// An announced state is read afresh each time a tool asks, over what Qt gives the widget.
TEST(AccessibleRole, AnAnnouncedStateIsReadEachTime) {
    Card line;
    line.setFocusPolicy(Qt::StrongFocus);
    line.setAccessibleName("Payroll");
    bool expanded = false;
    announceAs(&line, QAccessible::Button, [&](QAccessible::State& state) {
        state.expandable = true;
        state.expanded = expanded;
        state.collapsed = !expanded;
    });
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&line);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_TRUE(face->state().expandable);
    EXPECT_TRUE(face->state().collapsed);
    EXPECT_TRUE(face->state().focusable); // Qt's own part stays
    expanded = true;
    EXPECT_TRUE(face->state().expanded);
    EXPECT_FALSE(face->state().collapsed);

    // Announced again without one, it reads Qt's state alone.
    announceAs(&line, QAccessible::Button);
    face = QAccessible::queryAccessibleInterface(&line);
    EXPECT_FALSE(face->state().expandable);
    EXPECT_FALSE(face->state().expanded);
}

// Rows follow their view: hidden with it, focused only while it holds the focus, blank room no stop.
TEST(AccessibleRole, AnnouncedRowsFollowTheirView) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* stack = new QStackedWidget(&window);
    layout->addWidget(stack);
    auto* other = new QPushButton("Elsewhere", &window);
    layout->addWidget(other);
    auto* list = new QListView;
    announceRows(list);
    list->setAccessibleName("Channels");
    QStandardItemModel model;
    for (const char* name : {"General", "Launch", ""})
        model.appendRow(new QStandardItem(QString::fromLatin1(name)));
    model.item(2)->setFlags(Qt::NoItemFlags);
    list->setModel(&model);
    list->setCurrentIndex(model.index(0, 0));
    auto* cover = new QWidget;
    stack->addWidget(list);
    stack->addWidget(cover);
    window.resize(300, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list);
    ASSERT_EQ(face->role(), QAccessible::List);
    ASSERT_EQ(face->childCount(), 3);
    QAccessibleInterface* general = face->child(0);
    EXPECT_EQ(general->role(), QAccessible::ListItem);
    EXPECT_EQ(general->text(QAccessible::Name), "General");

    other->setFocus();
    EXPECT_FALSE(general->state().focused) << "current, but the list lacks the focus";
    list->setFocus();
    EXPECT_TRUE(general->state().focused);
    EXPECT_FALSE(face->child(1)->state().focused);
    EXPECT_FALSE(face->child(2)->state().focusable);

    stack->setCurrentWidget(cover);
    EXPECT_TRUE(general->state().invisible);
    EXPECT_FALSE(general->state().focused);
}

// Rows given their own actions offer those alone, named as asked, with their keys, each run on its row.
TEST(AccessibleRole, RowsGivenTheirOwnActionsOfferThose) {
    QListView list;
    QStandardItemModel model;
    for (const char* name : {"Roadmap", "Budget"})
        model.appendRow(new QStandardItem(QString::fromLatin1(name)));
    list.setModel(&model);
    QString removeName = "Remove";
    QStringList done;
    announceRows(&list, {{[] { return QAccessibleActionInterface::pressAction(); }, QKeySequence(Qt::Key_Return),
                          [&](const QModelIndex& index) { done << "open " + index.data().toString(); }},
                         {[&] { return removeName; }, QKeySequence(Qt::Key_Delete),
                          [&](const QModelIndex& index) { done << "remove " + index.data().toString(); }}});

    QAccessibleInterface* budget = QAccessible::queryAccessibleInterface(&list)->child(1);
    ASSERT_NE(budget, nullptr);
    QAccessibleActionInterface* actions = budget->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(), QStringList({QAccessibleActionInterface::pressAction(), "Remove"}));
    EXPECT_EQ(actions->keyBindingsForAction("Remove"), QStringList{QKeySequence(Qt::Key_Delete).toString()});
    removeName = "Entfernen"; // the language changed
    EXPECT_EQ(actions->actionNames().value(1), "Entfernen");
    actions->doAction(QAccessibleActionInterface::pressAction());
    actions->doAction("Entfernen");
    EXPECT_EQ(done, QStringList({"open Budget", "remove Budget"}));
    EXPECT_FALSE(list.currentIndex().isValid()) << "the row's own actions decide what becomes current";
}

// A focused scroll area is the one focused element a tool reads: its viewport, whose focus proxy it is, is
// not a second, nameless one.
TEST(AccessibleRole, AFocusedScrollAreaReadsAsTheOnlyFocusedElement) {
    installAccessibleFaces();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* area = new QScrollArea;
    area->setAccessibleName("Photos");
    area->setWidget(new QPushButton("Inside"));
    layout->addWidget(area);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    area->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(area->viewport()->hasFocus()) << "Qt's focus proxy, which the face must not repeat";
    QStringList focused;
    std::function<void(QAccessibleInterface*)> visit = [&](QAccessibleInterface* node) {
        if (node->state().focused)
            focused << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i)
            visit(node->child(i));
    };
    visit(QAccessible::queryAccessibleInterface(&window));
    EXPECT_EQ(focused, QStringList{"Photos"});
}

// A tool counts a scroll area's children in one call and asks for each in the next; a scroll bar that hides
// in between leaves it asking past the end, which it is answered with nothing, never a stale element.
TEST(AccessibleRole, AScrollAreaAskedForAChildItNoLongerHasAnswersNothing) {
    installAccessibleFaces();
    QWidget window;
    window.resize(200, 200);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    auto* content = new QWidget;
    content->setMinimumHeight(2000);
    area->setWidget(content);
    layout->addWidget(area);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return area->verticalScrollBar()->isVisible(); }));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(area);
    ASSERT_TRUE(face);
    const int counted = face->childCount();
    ASSERT_EQ(counted, 2) << "the viewport and the scroll bar's holder";
    QAccessibleInterface* holder = face->child(1);
    ASSERT_TRUE(holder && holder->childCount() == 1);
    EXPECT_EQ(holder->child(0)->role(), QAccessible::ScrollBar);
    EXPECT_EQ(face->indexOfChild(holder), 1);

    content->setMinimumHeight(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !area->verticalScrollBar()->isVisible(); }));
    EXPECT_EQ(face->childCount(), 1);
    EXPECT_EQ(face->child(0), QAccessible::queryAccessibleInterface(area->viewport()));
    for (int index : {counted - 1, counted, 64, 4096, -1})
        EXPECT_EQ(face->child(index), nullptr) << index;
}
