// Return and keypad Enter press whatever button holds the focus, as Space does, except where Return already
// means something else.
#include "kit/ui/accessible_role.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/key_press.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

using namespace vl::kit::ui;

namespace {

// A control drawn by hand that declares its press as the Space key, as the kit's announced buttons do.
class PaintedButton final : public QWidget {
public:
    explicit PaintedButton(QWidget* parent) : QWidget(parent) {
        setFocusPolicy(Qt::StrongFocus);
        announceAs(this, QAccessible::Button);
        setAccessibleName(QStringLiteral("Painted"));
    }
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Space)
            ++presses;
        else
            QWidget::keyPressEvent(event);
    }
};

class ReturnPressTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReturnPress::install(QCoreApplication::instance());
        window.resize(400, 400);
        new QVBoxLayout(&window);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    template <class W>
    W* add(W* widget) {
        window.layout()->addWidget(widget);
        widget->show();
        return widget;
    }

    QWidget window;
};

TEST_F(ReturnPressTest, ReturnAndEnterPressTheFocusedButton) {
    auto* tool = add(new QToolButton);
    tool->setText(QStringLiteral("Back"));
    auto* push = add(new QPushButton(QStringLiteral("Add row")));
    auto* check = add(new QCheckBox(QStringLiteral("Remember")));
    auto* painted = add(new PaintedButton(&window));
    int clicks = 0;
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(tool), static_cast<QAbstractButton*>(push)})
        QObject::connect(b, &QAbstractButton::clicked, [&] { ++clicks; });

    const struct {
        const char* name;
        QWidget* target;
        std::function<int()> presses;
    } buttons[] = {
        {"tool button", tool, [&] { return clicks; }},
        {"push button", push, [&] { return clicks; }},
        {"check box", check, [&] { return int(check->isChecked()); }},
        {"painted button", painted, [&] { return painted->presses; }},
    };
    for (const auto& b : buttons)
        for (const auto& [keyName, key, modifiers] :
             {std::tuple{"Return", Qt::Key_Return, Qt::KeyboardModifiers{}},
              std::tuple{"keypad Enter", Qt::Key_Enter, Qt::KeyboardModifiers{Qt::KeypadModifier}}}) {
            SCOPED_TRACE(std::string(b.name) + ", " + keyName);
            check->setChecked(false);
            b.target->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(b.target->hasFocus());
            const int before = b.presses();
            QTest::keyClick(b.target, key, modifiers);
            EXPECT_EQ(b.presses(), before + 1);
        }
}

// Where Return has a meaning of its own, or the control is no button, the rule stays out of the way.
TEST_F(ReturnPressTest, ReturnKeepsItsOwnMeaningElsewhere) {
    int clicks = 0;
    auto* push = add(new QPushButton(QStringLiteral("Send")));
    QObject::connect(push, &QPushButton::clicked, [&] { ++clicks; });
    auto* field = add(new QLineEdit);
    int returns = 0;
    QObject::connect(field, &QLineEdit::returnPressed, [&] { ++returns; });

    // A field keeps Return for itself.
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(clicks, 0);

    // Ctrl+Return is a shortcut, not a press.
    push->setFocus(Qt::TabFocusReason);
    QTest::keyClick(push, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicks, 0);

    // Held down, a button is pressed once.
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QApplication::sendEvent(push, &repeated);
    EXPECT_EQ(clicks, 0);

    // In a dialog of Qt's own, Return presses its default button, once, whatever has the focus.
    QDialog dialog(&window);
    auto* layout = new QVBoxLayout(&dialog);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    auto* other = new QToolButton(&dialog);
    layout->addWidget(ok);
    layout->addWidget(other);
    ok->setDefault(true);
    int oks = 0;
    int others = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++oks; });
    QObject::connect(other, &QToolButton::clicked, [&] { ++others; });
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    other->setFocus(Qt::TabFocusReason);
    QTest::keyClick(other, Qt::Key_Return);
    EXPECT_EQ(others, 0);
    EXPECT_EQ(oks, 1);
    dialog.hide();

    // A button covered by an open overlay is not pressed from behind it.
    QApplication::setActiveWindow(&window);
    auto answer = showConfirmDialog(field, {{}, "Leave the room?", "Leave", "Cancel"});
    ModalOverlay* overlay = ModalOverlay::topmost();
    ASSERT_NE(overlay, nullptr);
    QTest::keyClick(push, Qt::Key_Return);
    EXPECT_EQ(clicks, 0);
    overlay->finish(false);
}

// The confirmation reads as a dialog named by what it asks, its title first where it has one.
TEST_F(ReturnPressTest, TheConfirmationIsADialogNamedByItsQuestion) {
    auto* field = add(new QLineEdit);
    const struct {
        ConfirmDialogOptions options;
        const char* name;
        const char* description;
    } cases[] = {
        {{{}, "Delete this page?", "Delete", "Cancel"}, "Delete this page?", ""},
        {{"Log Out", "Are you sure you want to log out?", "Log Out", "Cancel"},
         "Log Out",
         "Are you sure you want to log out?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = showConfirmDialog(field, c.options);
        ModalOverlay* overlay = ModalOverlay::topmost();
        ASSERT_NE(overlay, nullptr);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(overlay->panel());
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::Dialog);
        EXPECT_EQ(face->text(QAccessible::Name), QString::fromUtf8(c.name));
        EXPECT_EQ(face->text(QAccessible::Description), QString::fromUtf8(c.description));
        // The focus lands inside what the tool reads as the dialog.
        QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
        bool inside = false;
        for (QAccessibleInterface* p = focused; p && !inside; p = p->parent())
            inside = p->object() == overlay->panel();
        EXPECT_TRUE(inside);
        // The name is read from the title as it stands, so a dialog whose title changes is renamed.
        auto* title = overlay->panel()->findChild<QLabel*>(c.options.title.isEmpty() ? QStringLiteral("dialogMessage")
                                                                                     : QStringLiteral("dialogTitle"));
        ASSERT_NE(title, nullptr);
        title->setText(QStringLiteral("Renamed"));
        EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Renamed"));
        overlay->finish(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A picture that covers its whole button still shows the button's ring, over the picture and whole.
TEST_F(ReturnPressTest, TheRingOfACoveredAreaLiesOverItsPicture) {
    const QColor ringColour(0xFF, 0x00, 0xFF);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Highlight, ringColour);
    window.setPalette(palette);
    auto* before = add(new QPushButton(QStringLiteral("Before")));
    auto* button = add(new QPushButton);
    button->setFixedSize(160, 120);
    new RingOverlay(button);
    // The picture comes after the ring, as a view adds its image once it is fetched.
    auto* inner = new QVBoxLayout(button);
    inner->setContentsMargins(0, 0, 0, 0);
    auto* picture = new QLabel(button);
    picture->setAutoFillBackground(true);
    QPalette dark = picture->palette();
    dark.setColor(QPalette::Window, Qt::darkGreen);
    picture->setPalette(dark);
    inner->addWidget(picture);
    picture->show();
    QApplication::processEvents();

    const auto ringPixels = [&] {
        const QImage image = button->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == ringColour)
                    ++count;
        return count;
    };
    before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus());
    QApplication::processEvents();
    // All four sides, not a sliver: at least the ring's two long sides' length.
    EXPECT_GT(ringPixels(), 2 * 140);
    // Resized, it follows the area.
    button->setFixedSize(200, 150);
    QApplication::processEvents();
    const QImage image = button->grab().toImage();
    EXPECT_EQ(image.pixelColor(image.width() - 5, image.height() / 2), ringColour);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(ringPixels(), 0);
}

} // namespace
