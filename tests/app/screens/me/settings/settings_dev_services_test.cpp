// The settings form of every field type against the real dev services: filled by keyboard, saved,
// and read back from the service exactly as it was entered.
#include "app/api/form_builder_api.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/me/settings/dynamic_form_field.h"
#include "app/screens/me/settings/dynamic_form_renderer.h"
#include "app/screens/me/settings/form_date_pickers.h"
#include "app/screens/me/settings/user_settings_screen.h"
#include "tests/app/screens/me/dev_services.h"

#include <boost/json/serialize.hpp>

#include <QCalendarWidget>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

namespace vl::test {
namespace {

// The fixture signs a member in to services it starts itself, so saves and reads in a test go
// through a live backend and not through canned answers. Its helpers act on the widget that holds
// the focus: a test moves the focus, sends keys, and lets pending events run before it looks at
// the result.
class SettingsDevServicesTest : public MeDevServicesTest {
protected:
    // MeTest::SetUp is called by its own name, so a SetUp of the direct base would not run. The
    // services have to be up before the sign-in that uses them, and a failed assertion here keeps
    // gtest from running the test body.
    void SetUp() override {
        MeTest::SetUp();
        ASSERT_TRUE(services.start()) << "the dev services did not start";
        ASSERT_TRUE(signInAt(services, QStringLiteral("member@velmora.test")));
    }
    template <class Pred>
    void until(Pred done) {
        waitFor([&] {
            QApplication::processEvents();
            return done();
        });
    }
    // The focus widget is looked up anew for every key, so a Tab or an opened dialog decides where
    // the next key goes.
    static void key(int k) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(k));
        QApplication::processEvents();
    }
    static void focus(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        widget->setFocus();
        QApplication::processEvents();
    }

    DevServices services;
};

TEST_F(SettingsDevServicesTest, EveryFieldTypeFilledByKeyboardIsStoredAsEntered) {
    auto* screen = show(new UserSettingsScreen(*container, [] {}));
    until([&] { return screen->model()->rowOf(9) >= 0; });
    const SettingsFormItemDto entry{9, QStringLiteral("f-work-profile"), QStringLiteral("Work profile"),
                                    QStringLiteral("briefcase")};
    screen->openForm(entry);
    auto* view = screen->findChild<FormRecordsView*>();
    until([&] { return !view->isLoading(); });
    ASSERT_FALSE(view->errorText().has_value()) << view->errorText()->toStdString();
    QTest::mouseClick(view->findChild<QToolButton*>(QStringLiteral("formRecordsNew")), Qt::LeftButton);
    auto* record = screen->findChild<RecordScreen*>();
    ASSERT_NE(record, nullptr);
    DynamicFormRenderer* form = record->renderer();
    auto editor = [&](const char* id) { return form->fieldWidget(QString::fromLatin1(id)); };

    // Both fields depend on other answers: the leave shows once the years exceed two, the Qt
    // version once the qt chip is chosen. They start hidden, so the later checks prove a change.
    EXPECT_FALSE(editor("fld-qt-version")->isVisibleTo(window.get()));
    EXPECT_FALSE(editor("fld-leave")->isVisibleTo(window.get()));
    focus(editor("fld-nickname")->focusTarget());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Minjun"));
    key(Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("3y")); // the letter is dropped
    EXPECT_TRUE(editor("fld-leave")->isVisibleTo(window.get())) << "more than two years shows the leave";
    focus(editor("fld-newsletter")->focusTarget());
    key(Qt::Key_Space); // on by default: now off
    focus(editor("fld-team")->focusTarget());
    key(Qt::Key_Space);
    key(Qt::Key_Down); // design, then engineering
    focus(editor("fld-office")->focusTarget());
    key(Qt::Key_Down);
    // This option's value holds a comma itself. The set is stored as a JSON array, ["design,
    // ux","qt"], which reads back as two choices; joined by commas it would read as three.
    focus(editor("fld-skills")->findChild<QPushButton*>(QStringLiteral("formChip-design, ux")));
    key(Qt::Key_Space);
    focus(editor("fld-skills")->findChild<QPushButton*>(QStringLiteral("formChip-qt")));
    key(Qt::Key_Space);
    ASSERT_TRUE(editor("fld-qt-version")->isVisibleTo(window.get())) << "choosing Qt asks for its version";
    focus(editor("fld-qt-version")->focusTarget());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("6.4"));

    focus(editor("fld-start")->focusTarget());
    key(Qt::Key_Space);
    auto* calendar = topDialog()->findChild<QCalendarWidget*>(QStringLiteral("formDateCalendar"));
    ASSERT_NE(calendar, nullptr);
    // Three steps right from 1 March 2024 give 4 March, stored as 2024-03-04. The first is a
    // Friday, so the steps also cross into the calendar's next week row.
    calendar->setSelectedDate(QDate(2024, 3, 1));
    focus(calendar->findChild<QTableView*>());
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    key(Qt::Key_Return);
    // The next step asks for the top dialog, so this one has to be gone before it.
    until([&] { return kit::ui::ModalOverlay::topmost() == nullptr; });

    focus(editor("fld-leave")->focusTarget());
    key(Qt::Key_Space);
    auto* picker = qobject_cast<DateRangePicker*>(topDialog());
    ASSERT_NE(picker, nullptr);
    picker->calendar()->setSelectedDate(QDate(2024, 8, 1));
    focus(picker->calendar()->findChild<QTableView*>());
    key(Qt::Key_Space);
    // The first Space set the start on 1 August; four steps reach 5 August, where the second Space
    // sets the end and Return accepts the range.
    for (int i = 0; i < 4; ++i)
        key(Qt::Key_Right);
    key(Qt::Key_Space);
    key(Qt::Key_Return);
    until([&] { return kit::ui::ModalOverlay::topmost() == nullptr; });

    QTest::mouseClick(record->findChild<QPushButton*>(QStringLiteral("recordSaveButton")), Qt::LeftButton);
    until([&] { return screen->findChild<RecordScreen*>() == nullptr; });
    until([&] { return !view->isLoading() && view->history() && !view->history()->items.isEmpty(); });
    EXPECT_EQ(snacks->currentText(), scope_->localizations().cfgRecordSaved());

    // What the service stored, in the order it was sent.
    auto reading = formBuilderApi()->getRecordHistory(entry.formId, entry.inputStoreKey());
    const FormRecordHistoryDto history = test::await(std::move(reading));
    ASSERT_EQ(history.items.size(), 1);
    // boost::json::object keeps the order of insertion, so the comparison below also checks the
    // order of the fields.
    boost::json::object stored;
    for (const auto& [key, value] : history.items[0].fields)
        stored[key.toStdString()] = value.toStdString();
    // fld-remote and fld-signature were not touched and are still sent, as "false" and as an empty
    // text. All values are strings, the number and the switch included.
    EXPECT_EQ(QString::fromStdString(boost::json::serialize(stored)),
              QStringLiteral(R"({"fld-nickname":"Minjun","fld-years":"3","fld-remote":"false",)"
                             R"("fld-newsletter":"false","fld-team":"engineering","fld-office":"seoul",)"
                             R"("fld-skills":"[\"design, ux\",\"qt\"]","fld-qt-version":"6.4",)"
                             R"("fld-start":"2024-03-04","fld-leave":"2024-08-01~2024-08-05","fld-signature":""})"));

    // Opened again, the chips read back as they were chosen.
    QStyleOptionViewItem option;
    option.rect = view->list()->visualRect(view->model()->index(0));
    option.font = view->list()->font();
    // The edit action is painted by the delegate and is no widget, so its place is asked from the
    // delegate and the click goes to the list's viewport.
    const QRect edit = static_cast<RecordCellDelegate*>(view->list()->itemDelegate())->editRect(option, 0);
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, edit.center());
    auto* again = screen->findChild<RecordScreen*>();
    ASSERT_NE(again, nullptr);
    auto* skills = again->renderer()->fieldWidget(QStringLiteral("fld-skills"));
    EXPECT_TRUE(skills->findChild<QPushButton*>(QStringLiteral("formChip-design, ux"))->isChecked());
    EXPECT_TRUE(skills->findChild<QPushButton*>(QStringLiteral("formChip-qt"))->isChecked());
    EXPECT_FALSE(skills->findChild<QPushButton*>(QStringLiteral("formChip-cpp"))->isChecked());
    saveBothThemes(*window, QStringLiteral("user_settings_every_field"));
}

} // namespace
} // namespace vl::test
