// The settings pages of the Me tab against a loopback fake of the API service: settings forms and
// their records, the field editors, members, permission groups, notification switches, and the app
// settings with a language switch that reaches every open page.
#include "app/config/app_config.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/me/settings/app_settings_screen.h"
#include "app/screens/me/settings/dynamic_form_field.h"
#include "app/screens/me/settings/dynamic_form_renderer.h"
#include "app/screens/me/settings/employee_settings_screen.h"
#include "app/screens/me/settings/form_date_pickers.h"
#include "app/screens/me/settings/notification_settings_screen.h"
#include "app/screens/me/settings/permission_settings_screen.h"
#include "app/company/permission_controller.h"
#include "app/company/employee_controller.h"
#include "app/company/settings_form_controller.h"
#include "app/screens/me/settings/settings_ui.h"
#include "app/screens/me/settings/user_settings_screen.h"
#include "app/state/theme_controller.h"
#include "app/widgets/pull_to_refresh.h"
#include "app/theme/appearance_binding.h"
#include "app/theme/system_appearance.h"
#include "kit/async/detached.h"
#include "kit/ui/toggle_switch.h"
#include "tests/app/screens/me/me_fixture.h"

#include <boost/json/parse.hpp>

#include <QAccessible>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QPointer>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QWheelEvent>

namespace vl::test {
namespace {

using namespace std::chrono_literals;

// Parsing and printing again turns a literal laid out over several lines into a one-line body.
// QJsonObject keeps its keys sorted, so the fields may leave in another order than written: a
// form's id, formId, formName, icon become formId, formName, icon, id. The literal has to be a
// valid object or array, since the document holds nothing else.
QByteArray compact(const char* json) { return QJsonDocument::fromJson(json).toJson(QJsonDocument::Compact); }

// Wraps the literal as the data of a successful answer with status 200. The text is copied into
// the new body before the call returns, so passing constData() of a temporary QByteArray works.
Answer dataJson(const char* json) {
    return Answer::json(200, QByteArray(R"({"success":true,"data":)") + compact(json) + "}");
}

// Finds a descendant by both object name and class, so the right name on another class counts as
// missing. A miss is recorded as a test failure, but null is still returned and the caller goes
// on.
template <class W = QWidget>
W* child(QWidget* root, const QString& name) {
    W* found = root->findChild<W*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// isVisibleTo the window asks whether the widget would show together with its window, so a hidden
// parent page makes it false even when the widget was not hidden itself. A missing widget also
// counts as not shown, so a false result does not tell absent from hidden.
bool shown(QWidget* root, const QString& name) {
    QWidget* w = root->findChild<QWidget*>(name);
    return w && w->isVisibleTo(root->window());
}

// The pull-to-refresh that shows on the page, if any.
PullToRefresh* shownPull(QWidget* root) {
    // Hidden pulls are skipped, and the first visible one found is taken. Null means that the page
    // offers no refresh in its present state, which some tests assert.
    for (auto* pull : root->findChildren<PullToRefresh*>())
        if (pull->isVisibleTo(root->window()))
            return pull;
    return nullptr;
}

// Scrolls the wheel up past the top of the pull's list, as far as a pull that refreshes.
void wheelPull(PullToRefresh* pull) {
    QWidget* viewport = pull->area()->viewport();
    for (int i = 0; i < 4; ++i) {
        // An angle delta of 120 is one notch of a common wheel, and a positive one scrolls up;
        // four notches make 480. sendEvent delivers at once, so the viewport has seen them all
        // when this function returns.
        QWheelEvent wheel(QPointF(40, 40), viewport->mapToGlobal(QPointF(40, 40)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
}

// Matches by the start of the path, so "/api/input-store/" counts the histories of every entry and
// either spelling of the key. Where a test needs one exact address it uses requestsOf.
int count(const TestHttpServer& server, const QByteArray& method, const QByteArray& pathStart) {
    int n = 0;
    for (const auto& r : server.requests())
        if (r.method == method && r.path.startsWith(pathStart))
            ++n;
    return n;
}

// Keeps the order in which the server recorded the requests, so index 0 is the first one. The path
// is compared whole and without the query, which a record holds separately.
QList<RecordedRequest> requestsOf(const TestHttpServer& server, const QByteArray& method, const QByteArray& path) {
    QList<RecordedRequest> out;
    for (const auto& r : server.requests())
        if (r.method == method && r.path == path)
            out << r;
    return out;
}

// The numeric id names the place where an entry's records are stored, as in settings-form:7, while
// formId names the definition to load. The second entry's empty icon feeds the icon check of the
// list test.
const char* kForms = R"({"settingsForms":[
    {"id":7,"formId":"f-contact","formName":"Emergency contact","icon":"phone"},
    {"id":8,"formId":"f-gear","formName":"Equipment","icon":""}]})";

// The order numbers differ from the places in the array: sorted, the fields are name, relation,
// phone, badge. Phone and badge lack showInList, and the badge is required but of an uploader
// type, which the save test expects to hold nothing up.
const char* kContactForm = R"({"form":{"id":"f-contact","name":"Emergency contact","fields":[
    {"id":"fld-phone","name":"Phone","type":"text-input","order":3,"required":true},
    {"id":"fld-name","name":"Contact name","type":"text-input","order":1,"required":true,"showInList":true},
    {"id":"fld-relation","name":"Relation","type":"radio-button","order":2,"showInList":true,
     "options":[{"label":"Family","value":"family"},{"label":"Friend","value":"friend"}]},
    {"id":"fld-badge","name":"Badge","type":"image-uploader","order":4,"required":true}]}})";

// A typical test sets the routes of the fake server first, then signs in, shows a page and waits
// with until(). A route given several answers serves them in turn, so their order in the list is
// the order of the loads that the test goes through.
class SettingsScreensTest : public MeTest {
protected:
    void SetUp() override {
        MeTest::SetUp();
        // The permissions go into the member before any sign-in, and so do a test's own changes to
        // it, such as the titles or allAdmin.
        member.permissions = {QStringLiteral("settings_edit"), QStringLiteral("user_manage"),
                              QStringLiteral("permission_manage")};
    }
    // The colon in the record key can reach the server as it is or as %3A. Both paths get the same
    // answer, so the tests do not depend on how the client encodes it.
    void routeHistory(int entry, Answer answer) {
        for (const char* key : {"settings-form%3A", "settings-form:"})
            server.route("GET", QByteArray("/api/input-store/") + key + QByteArray::number(entry) + "/history", answer);
    }
    // Both spellings get the whole list of answers. A client that keeps to one spelling therefore
    // walks through the list from its start.
    void routeHistory(int entry, QList<Answer> answers) {
        for (const char* key : {"settings-form%3A", "settings-form:"})
            server.route("GET", QByteArray("/api/input-store/") + key + QByteArray::number(entry) + "/history",
                         answers);
    }
    // Events are run before each look at the condition, because answers, timers and deferred work
    // reach the widgets through the event loop. The condition may be asked many times, so it
    // should have no side effect that a repeat would spoil.
    template <class Pred>
    void until(Pred done) {
        waitFor([&] {
            QApplication::processEvents();
            return done();
        });
    }
    void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        // A radio button takes clicks on its mark and text, at its start.
        const bool radio = qobject_cast<QRadioButton*>(button) != nullptr;
        // With a null point QTest clicks the middle of the widget. For a radio button stretched
        // wide the middle can lie beyond its text, so the click goes 8 pixels from the left, at
        // half height.
        QTest::mouseClick(button, Qt::LeftButton, {}, radio ? QPoint(8, button->height() / 2) : QPoint());
        QApplication::processEvents();
    }
    const AppLocalizations& l() const { return scope_->localizations(); }
    // Clicks one of the painted actions of a record's row.
    void clickRecordAction(FormRecordsView* view, int row,
                           QRect (RecordCellDelegate::*where)(const QStyleOptionViewItem&, int) const) {
        ASSERT_NE(view, nullptr);
        QListView* list = view->list();
        QStyleOptionViewItem option;
        // The delegate works out its action rectangles from the row's rectangle and font, so the
        // option carries those that the list uses for the row. The result is in viewport
        // coordinates, where the click is sent; the member pointer chooses between edit and
        // delete.
        option.rect = list->visualRect(view->model()->index(row));
        option.font = list->font();
        const QRect rect = (static_cast<RecordCellDelegate*>(list->itemDelegate())->*where)(option, row);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QApplication::processEvents();
    }
};

// --- settings forms

TEST_F(SettingsScreensTest, FormListShowsErrorThenEmptyThenCards) {
    // The three answers serve the first load, the Retry press and the direct refresh, in that
    // order.
    server.route("GET", "/api/builder/settings/forms",
                 QList<Answer>{refusal(500, "INTERNAL_ERROR"), dataJson(R"({"settingsForms":[]})"), dataJson(kForms)});
    signIn();
    auto* screen = show(new UserSettingsScreen(*container, [] {}));
    until([&] { return shown(screen, "userFormsError"); });
    EXPECT_EQ(child<QLabel>(screen, "userFormsErrorText")->text(), l().cfgFormsLoadFailed());
    click(child<QPushButton>(screen, "userFormsRetry"));
    until([&] { return shown(screen, "userFormsEmpty"); });
    EXPECT_EQ(child<QLabel>(screen, "userFormsEmpty")->text(), l().cfgNoForms());
    EXPECT_EQ(shownPull(screen), nullptr) << "an empty list offers no refresh";
    // The empty page offers no pull, so the reload is asked of the controller itself.
    test::await(container->notifier(settingsFormControllerProvider).refresh());
    until([&] { return shown(screen, "userFormsRows") && screen->model()->count() == 2; });
    EXPECT_EQ(screen->model()->item(0).entry.formName, QStringLiteral("Emergency contact"));
    EXPECT_EQ(screen->model()->item(1).entry.formName, QStringLiteral("Equipment"));
    EXPECT_EQ(screen->model()->data(screen->model()->index(1), Qt::AccessibleTextRole).toString(),
              QStringLiteral("Equipment"));
    EXPECT_FALSE(shown(screen, "userFormsEmpty"));
    EXPECT_NE(shownPull(screen), nullptr);
    // A present icon text gives the document icon, an empty one the gear.
    EXPECT_TRUE(screen->model()->item(0).document());
    EXPECT_FALSE(screen->model()->item(1).document());
    saveBothThemes(*window, QStringLiteral("user_settings_forms"));
}

// A click or Enter on a form's row opens its records.
TEST_F(SettingsScreensTest, FormRowOpensItsRecordsByClickAndKeyboard) {
    server.route("GET", "/api/builder/settings/forms", dataJson(kForms));
    server.route("GET", "/api/builder/forms/f-gear",
                 dataJson(R"({"form":{"id":"f-gear","name":"Equipment","fields":[]}})"));
    routeHistory(8, dataJson(R"({"tableId":202,"items":[],"totalCount":0})"));
    signIn();
    auto* screen = show(new UserSettingsScreen(*container, [] {}));
    until([&] { return screen->model()->count() == 2; });
    QListView* list = screen->list();
    const struct {
        const char* how;
        std::function<void()> act;
    } ways[] = {
        {"click",
         [&] {
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                               list->visualRect(screen->model()->index(1)).center());
         }},
        {"enter",
         [&] {
             list->setFocus();
             list->setCurrentIndex(screen->model()->index(1));
             QTest::keyClick(list, Qt::Key_Return);
         }},
    };
    for (const auto& way : ways) {
        way.act();
        QApplication::processEvents();
        auto* view = screen->findChild<FormRecordsView*>();
        ASSERT_NE(view, nullptr) << way.how;
        EXPECT_EQ(screen->pages()->top(), view) << way.how;
        screen->pages()->pop();
        // A popped page is deleted later, by a posted event. Sending those events now makes sure
        // the next round finds its own new page and not the one just closed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(screen->findChild<FormRecordsView*>(), nullptr) << way.how;
    }
}

// A refresh with one form renamed keeps the focused row, its selection and the scroll position, and
// shows the new name.
TEST_F(SettingsScreensTest, FormListRefreshKeepsFocusSelectionAndScroll) {
    // arg fills the lowest marker left, so the first call puts the number in both places of %1 and
    // the second fills %2. For i = 25 and the second answer this gives
    // {"id":25,"formId":"f-25","formName":"Renamed","icon":""}.
    const auto formsJson = [](const QString& renamed) {
        QStringList forms;
        for (int i = 1; i <= 30; ++i)
            forms << QStringLiteral(R"({"id":%1,"formId":"f-%1","formName":"%2","icon":""})")
                         .arg(i)
                         .arg(i == 25 ? renamed : QStringLiteral("Form %1").arg(i));
        return (QStringLiteral(R"({"settingsForms":[)") + forms.join(QLatin1Char(',')) + QStringLiteral("]}")).toUtf8();
    };
    server.route("GET", "/api/builder/settings/forms",
                 QList<Answer>{dataJson(formsJson(QStringLiteral("Form 25")).constData()),
                               dataJson(formsJson(QStringLiteral("Renamed")).constData())});
    signIn();
    auto* screen = show(new UserSettingsScreen(*container, [] {}));
    until([&] { return screen->model()->count() == 30; });
    QListView* list = screen->list();
    list->setFocus();
    // Row 24 holds form 25, the very one that the refresh renames, so the focused row is also the
    // changed one. Thirty rows are more than the window shows, which makes the scroll position
    // worth checking.
    list->setCurrentIndex(screen->model()->index(24));
    QApplication::processEvents();
    QScrollBar* scroll = child<QScrollArea>(screen, "userFormsList")->verticalScrollBar();
    const int position = scroll->value();
    ASSERT_GT(position, 0); // the current row was brought into view

    test::await(container->notifier(settingsFormControllerProvider).refresh());
    QApplication::processEvents();

    EXPECT_EQ(screen->model()->item(24).entry.formName, QStringLiteral("Renamed"));
    EXPECT_EQ(screen->model()->count(), 30);
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(list->currentIndex().row(), 24);
    // A model that was reset would lose its current index and selection. That they survive shows
    // that the refresh changed the rows in place.
    EXPECT_EQ(list->selectionModel()->selectedRows(), QModelIndexList{screen->model()->index(24)});
    EXPECT_EQ(scroll->value(), position);
}

// Walks a form from its list of records through a Save that is held back to a stored record. The
// first Save has empty required fields and must stop before any request; the second follows
// keyboard input and uses the other Save control, and its body is compared as a whole.
TEST_F(SettingsScreensTest, RecordsShowListedFieldsAndANewRecordIsValidatedTypedAndSaved) {
    server.route("GET", "/api/builder/settings/forms", dataJson(kForms));
    server.route("GET", "/api/builder/forms/f-contact", dataJson(kContactForm));
    routeHistory(7, dataJson(R"({"tableId":201,"items":[
        {"rowNum":1,"fields":{"fld-name":"Jisoo Kim","fld-phone":"010-1"}}],"totalCount":1})"));
    server.route("POST", "/api/input-store/save", dataJson(R"({"tableId":201,"rowNum":2,"isNewRecord":true})"));
    signIn();
    auto* screen = show(new UserSettingsScreen(*container, [] {}));
    until([&] { return screen->model()->rowOf(7) >= 0; });
    screen->openForm({7, QStringLiteral("f-contact"), QStringLiteral("Emergency contact"), QStringLiteral("phone")});
    until([&] {
        auto* records = screen->findChild<FormRecordsView*>();
        return records && shown(records, "formRecordsRows") && records->model()->rowOf(1) >= 0;
    });
    // Only the fields shown in lists, in the definition's order; a missing value shows "-".
    auto* records = screen->findChild<FormRecordsView*>();
    // Phone comes first in the definition's array but lacks showInList, so it stays out although
    // the record has a value. Relation is listed and missing from the record, hence the dash.
    const QList<QPair<QString, QString>> listed{{"Contact name", "Jisoo Kim"}, {"Relation", "-"}};
    EXPECT_EQ(records->model()->item(0).shown, listed);
    EXPECT_EQ(records->model()->data(records->model()->index(0), Qt::AccessibleTextRole).toString(),
              QStringLiteral("Contact name: Jisoo Kim, Relation: -"));
    saveBothThemes(*window, QStringLiteral("user_settings_records"));

    click(child<QToolButton>(screen, "formRecordsNew"));
    auto* record = screen->findChild<RecordScreen*>();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(child<QLabel>(record, "recordTitle")->text(), l().cfgNewRecord());
    // Empty required fields: nothing is sent, the messages show.
    click(child<QPushButton>(record, "recordSaveButton"));
    EXPECT_EQ(count(server, "POST", "/api/input-store/save"), 0);
    auto* renderer = record->renderer();
    EXPECT_EQ(renderer->fieldWidget("fld-name")->errorText(), l().cfgRequired());
    EXPECT_EQ(renderer->fieldWidget("fld-phone")->errorText(), l().cfgRequired());
    // The badge is required too, yet it raises no message and does not hold up the Save below; its
    // field is also left out of the body sent.
    EXPECT_FALSE(renderer->fieldWidget("fld-badge")->errorText().has_value());
    saveBothThemes(*window, QStringLiteral("user_settings_record_required"));

    // Typed by keyboard: the name, Tab to the first radio option, Space, the phone.
    auto* name = renderer->fieldWidget("fld-name")->focusTarget();
    name->setFocus();
    // The blanks at both ends must reach the service: the body below carries " Yuna " untrimmed.
    QTest::keyClicks(name, QStringLiteral(" Yuna "));
    EXPECT_FALSE(renderer->fieldWidget("fld-name")->errorText().has_value()) << "typing clears the message";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Each key goes to the widget that has the focus at that moment, so the lookup is repeated.
    // Space picks the first option and Down moves on to the second, which is why the body holds
    // friend and not family.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); // "Family"
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);  // then "Friend"
    QTest::keyClicks(renderer->fieldWidget("fld-phone")->focusTarget(), QStringLiteral("010-9"));
    // Taken before the Save, so that the wait further down notices the list's reload, however many
    // loads came earlier.
    const int historyLoads = count(server, "GET", "/api/input-store/");
    click(child<QPushButton>(record, "recordSaveAction"));
    // The order of the two conditions matters: once the record screen is deleted, findChild gives
    // null and the old pointer is not used.
    until([&] { return screen->findChild<RecordScreen*>() == nullptr || !record->isVisible(); });
    const auto saves = requestsOf(server, "POST", "/api/input-store/save");
    ASSERT_EQ(saves.size(), 1);
    // Compared as text because the order of the fields counts too: it follows the definition's
    // order numbers, name 1, relation 2, phone 3. A new record sends no rowNum, and widgetId ends
    // in the entry's id 7.
    EXPECT_EQ(saves[0].body.toStdString(),
              std::string(R"({"pageId":"settings","widgetId":"settings-form:7","widgetType":"user-form",)"
                          R"("managementCycle":"none","dataMode":"individual","fields":[)"
                          R"({"fieldName":"fld-name","value":" Yuna "},)"
                          R"({"fieldName":"fld-relation","value":"friend"},)"
                          R"({"fieldName":"fld-phone","value":"010-9"}],"formId":"f-contact"})"));
    until([&] { return snacks->isShowing(); });
    EXPECT_EQ(snacks->currentText(), l().cfgRecordSaved());
    until([&] { return count(server, "GET", "/api/input-store/") > historyLoads; });
    auto* view = screen->findChild<FormRecordsView*>();
    until([&] { return !view->isLoading(); });
}

// The one record has row number 0, which makes zero a real row throughout: it must be found in the
// list, sent with the update and put in the delete address. The first half refuses an update, the
// second asks twice to delete.
TEST_F(SettingsScreensTest, AFailedUpdateKeepsTheInputAndADeleteAsksFirst) {
    server.route("GET", "/api/builder/settings/forms", dataJson(kForms));
    server.route("GET", "/api/builder/forms/f-contact", dataJson(kContactForm));
    // No table id in the answer: a delete sends 0.
    routeHistory(7, dataJson(R"({"items":[{"rowNum":0,"fields":{"fld-name":"Jisoo","fld-phone":"1"}}]})"));
    Answer refused = refusal(400, "INVALID_PARAMETER");
    refused.delay = 200ms;
    server.route("POST", "/api/input-store/save", refused);
    server.route("DELETE", "/api/input-store/0", dataJson(R"({"deletedRowNum":0})"));
    signIn();
    auto* screen = show(new UserSettingsScreen(*container, [] {}));
    screen->openForm({7, QStringLiteral("f-contact"), QStringLiteral("Emergency contact"), std::nullopt});
    until([&] {
        auto* records = screen->findChild<FormRecordsView*>();
        return records && shown(records, "formRecordsRows") && records->model()->rowOf(0) >= 0;
    });
    clickRecordAction(screen->findChild<FormRecordsView*>(), 0, &RecordCellDelegate::editRect);
    auto* record = screen->findChild<RecordScreen*>();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(child<QLabel>(record, "recordTitle")->text(), l().cfgEditRecord());
    auto* name = qobject_cast<QTextEdit*>(record->renderer()->fieldWidget("fld-name")->focusTarget());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->toPlainText(), QStringLiteral("Jisoo"));
    name->moveCursor(QTextCursor::End);
    QTest::keyClicks(name, QStringLiteral(" Park"));
    // The save runs until it first has to wait and then lets the test go on, so the progress can
    // be checked right after. Awaiting it here would return when it was already over.
    kit::startDetached("test", record->save());
    // While saving: both Save controls show progress and the button takes no second press.
    EXPECT_TRUE(record->isSaving());
    EXPECT_TRUE(shown(record, "recordSaving"));
    EXPECT_TRUE(shown(record, "recordSaveButtonRing"));
    EXPECT_FALSE(shown(record, "recordSaveAction"));
    EXPECT_FALSE(child<QPushButton>(record, "recordSaveButton")->isEnabled());
    until([&] { return !record->isSaving(); });
    // The message carries a reason that the test does not fix, so its first ten characters alone
    // are compared, with those of the message built for an empty reason.
    EXPECT_TRUE(snacks->currentText().startsWith(l().cfgSaveFailedWith(QString()).left(10)));
    EXPECT_EQ(name->toPlainText(), QStringLiteral("Jisoo Park"));
    EXPECT_TRUE(child<QPushButton>(record, "recordSaveButton")->isEnabled());
    // A missing row number and row 0 would both read as 0 by default. The key is therefore looked
    // for by name, and toInt gets -1 as its fallback, so that an update without the number cannot
    // pass.
    EXPECT_TRUE(jsonBody(requestsOf(server, "POST", "/api/input-store/save")[0]).contains("rowNum"));
    EXPECT_EQ(jsonBody(requestsOf(server, "POST", "/api/input-store/save")[0]).value("rowNum").toInt(-1), 0);
    click(child<QToolButton>(record, "recordBack"));
    auto* view = screen->findChild<FormRecordsView*>();

    // Cancel, where the question opens, sends nothing, pressed by Return; confirm sends the row with table id 0.
    kit::startDetached("test", view->confirmDelete(FormRecordDto{0, {}}));
    // confirmDelete waits for the member's answer, so it was started detached; the question is
    // already open when the dialog is looked up.
    auto* cancel = child<QPushButton>(topDialog(), "dialogCancelButton");
    ASSERT_EQ(cancel->window()->focusWidget(), cancel);
    QTest::keyClick(cancel, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(count(server, "DELETE", "/api/input-store/"), 0);
    kit::startDetached("test", view->confirmDelete(FormRecordDto{0, {}}));
    click(child<QPushButton>(topDialog(), "dialogConfirmButton"));
    until([&] { return count(server, "DELETE", "/api/input-store/") == 1; });
    EXPECT_EQ(requestsOf(server, "DELETE", "/api/input-store/0")[0].query, QByteArray("tableId=0&groupId=0"));
    until([&] { return snacks->currentText() == l().cfgRecordDeleted(); });
    until([&] { return !view->isLoading(); });
}

// The service stores a new record but answers after the client's receive time-out, and the records are
// then read again: found there, the record is saved (closed as saved, stored once); not readable (a 503,
// or a stall to the next time-out), the member hears at the first time-out that it may have been saved and
// keeps the input, marked; a Save meanwhile looks before it stores, and once the list shows the record the
// screen closes as saved. Stored once throughout.
struct LateRecordCase {
    const char* name;
    // Reads of the history fail from the moment the record is stored until the test turns them on
    // again.
    bool readFails;
    // Counts only together with readFails: the failing read is then not answered at all and runs
    // into the client's time-out instead of giving a 503.
    bool readStalls;
    // gtest prints a failing test's parameter through this, so the report shows the case's name
    // instead of its bytes.
    friend void PrintTo(const LateRecordCase& c, std::ostream* os) { *os << c.name; }
};

// The fixture already derives from testing::Test through its base, so the parameter is mixed in by
// WithParamInterface; TestWithParam would bring in a second Test.
class LateRecordTest : public SettingsScreensTest, public ::testing::WithParamInterface<LateRecordCase> {};

// The service's side is kept in local variables that the routes change: a POST adds to the stored
// records first and then, if the case asks for it, makes reads fail. So the client's read-back
// right after the time-out already meets the case's condition. The test returns early where the
// record was found and otherwise goes on through the doubtful state.
TEST_P(LateRecordTest, ANewRecordStoredTooLateToAnswerIsStoredOnce) {
    const LateRecordCase& c = GetParam();
    server.route("GET", "/api/builder/settings/forms", dataJson(kForms));
    server.route("GET", "/api/builder/forms/f-contact", dataJson(kContactForm));
    // The member's records as the service holds them; an identical older one must not be taken.
    QJsonArray stored{
        QJsonObject{{"rowNum", 1}, {"fields", QJsonObject{{"fld-name", "Yuna"}, {"fld-phone", "010-9"}}}}};
    bool readsFail = false;
    // Holds the snack bar's text at each failing read. Its first entry tells what the member had
    // been told when the first read-back reached the service.
    QStringList toldBeforeReadBack;
    for (const char* key : {"settings-form%3A7", "settings-form:7"})
        server.route("GET", QByteArray("/api/input-store/") + key + "/history", [&](const RecordedRequest&) {
            if (readsFail) {
                toldBeforeReadBack.append(snacks->currentText());
                Answer answer = Answer::json(503, R"({"error":"UNAVAILABLE"})");
                answer.hang = c.readStalls;
                return answer;
            }
            const QJsonObject data{{"tableId", 201}, {"items", stored}, {"totalCount", int(stored.size())}};
            return Answer::json(200, QJsonDocument(QJsonObject{{"success", true}, {"data", data}}).toJson());
        });
    server.route("POST", "/api/input-store/save", [&](const RecordedRequest& request) {
        const QJsonObject body = jsonBody(request);
        QJsonObject fields;
        for (const auto& field : body.value("fields").toArray())
            fields.insert(field.toObject().value("fieldName").toString(), field.toObject().value("value"));
        // Row 1 is taken by the older record, so the new one becomes row 2, which the waits for
        // the list look for.
        const int rowNum = int(stored.size()) + 1;
        stored.append(QJsonObject{{"rowNum", rowNum}, {"fields", fields}});
        readsFail = c.readFails;
        Answer answer = dataJson(
            QStringLiteral(R"({"tableId":201,"rowNum":%1,"isNewRecord":true})").arg(rowNum).toUtf8().constData());
        // Five times the receive time-out set below, 1500 ms against 300.
        answer.delay = 1500ms; // stored, answered after the client gave up
        return answer;
    });
    signIn();
    // Shortened only after the sign-in, which thus still runs with the usual limit.
    apiClient().options().receiveTimeout = 300ms;
    auto* screen = show(new UserSettingsScreen(*container, [] {}));
    until([&] { return screen->model()->rowOf(7) >= 0; });
    screen->openForm({7, QStringLiteral("f-contact"), QStringLiteral("Emergency contact"), QStringLiteral("phone")});
    auto* view = screen->findChild<FormRecordsView*>();
    until([&] {
        view = screen->findChild<FormRecordsView*>();
        return view && !view->isLoading() && view->model()->rowOf(1) >= 0;
    });
    click(child<QToolButton>(screen, "formRecordsNew"));
    // Saving can close and delete the record screen. The QPointer then turns null, so the waits
    // below ask it first and do not touch a deleted widget.
    QPointer<RecordScreen> record = screen->findChild<RecordScreen*>();
    ASSERT_NE(record, nullptr);
    QTest::keyClicks(record->renderer()->fieldWidget("fld-name")->focusTarget(), QStringLiteral("Yuna"));
    QTest::keyClicks(record->renderer()->fieldWidget("fld-phone")->focusTarget(), QStringLiteral("010-9"));

    // Awaiting the save itself covers the time-out and the read-back, so what is checked next is
    // already settled.
    test::await(record->save());
    ASSERT_EQ(stored.size(), 2) << "the service stored the record";
    EXPECT_EQ(requestsOf(server, "POST", "/api/input-store/save").size(), 1);
    ASSERT_TRUE(snacks->isShowing());
    // The read-back found the new record, so the screen closes as after an ordinary save and the
    // rest of the test does not apply.
    if (!c.readFails) {
        until([&] { return !record || !record->isVisible(); });
        EXPECT_EQ(snacks->currentText(), l().cfgRecordSaved());
        until([&] { return !view->isLoading() && view->model()->rowOf(2) >= 0; });
        return;
    }
    // value(0) gives an empty text when no read was made, so a missing read-back fails the
    // comparison instead of reaching past the list.
    EXPECT_EQ(toldBeforeReadBack.value(0), l().cfgMayHaveSaved()) << "told at the first time-out";
    EXPECT_EQ(snacks->currentText(), l().cfgMayHaveSaved()) << "not a failure to try again";
    // The input stays, marked, over the list.
    ASSERT_TRUE(record && record->isVisible());
    EXPECT_TRUE(record->isUnconfirmed());
    EXPECT_TRUE(shown(record, "recordUnconfirmed"));
    const auto typed = record->renderer()->collectValues();
    EXPECT_EQ(typed.value(0), (QPair<QString, QString>{QStringLiteral("fld-name"), QStringLiteral("Yuna")}));
    saveBothThemes(*window, QStringLiteral("user_settings_record_unconfirmed"));
    // Save while the records cannot be read: it looks first and stores nothing.
    test::await(record->save());
    EXPECT_EQ(requestsOf(server, "POST", "/api/input-store/save").size(), 1);
    EXPECT_TRUE(record->isUnconfirmed());
    EXPECT_EQ(snacks->currentText(), l().cfgMayHaveSaved());
    // The list shows the record once the records can be read, and the screen closes as saved.
    readsFail = false;
    // A load that started while reads were refused is let finish first; the one started next then
    // gets the full list.
    until([&] { return !view->isLoading(); });
    kit::startDetached("test", view->loadData());
    until([&] { return !record || !record->isVisible(); });
    EXPECT_EQ(snacks->currentText(), l().cfgRecordSaved());
    until([&] { return !view->isLoading() && view->model()->rowOf(2) >= 0; });
    EXPECT_EQ(stored.size(), 2);
    EXPECT_EQ(requestsOf(server, "POST", "/api/input-store/save").size(), 1);
}

// A Save the service never stored, unanswered and not readable after: the input stays; the list read next
// shows the record without it, so the screen says it failed and the next Save stores it, once. An edit that
// only empties a field is not taken as stored when the record still holds the old value.
const char* kNoteForm = R"({"form":{"id":"f-contact","name":"Emergency contact","fields":[
    {"id":"fld-name","name":"Contact name","type":"text-input","order":1,"required":true,"showInList":true},
    {"id":"fld-note","name":"Note","type":"text-input","order":2}]}})";

// Three Saves of the same emptied note go through three outcomes in turn: read back and not
// stored, not readable, and answered. The number of POSTs grows by one each time, 1, 2, 3, because
// a Save sends again once the one before it is known to have failed.
TEST_F(SettingsScreensTest, AnUnstoredSaveOfUnknownOutcomeKeepsTheInputUntilTheListShowsItMissing) {
    server.route("GET", "/api/builder/settings/forms", dataJson(kForms));
    server.route("GET", "/api/builder/forms/f-contact", dataJson(kNoteForm));
    bool readsFail = false;
    for (const char* key : {"settings-form%3A7", "settings-form:7"})
        server.route("GET", QByteArray("/api/input-store/") + key + "/history", [&](const RecordedRequest&) {
            if (readsFail)
                return Answer::json(503, R"({"error":"UNAVAILABLE"})");
            // The record the service holds does not change here, so each successful read shows the
            // note as it was before the edit.
            return dataJson(R"({"tableId":201,"items":[
                {"rowNum":1,"fields":{"fld-name":"Jisoo","fld-note":"gate 12"}}],"totalCount":1})");
        });
    // Never stored, never answered in time.
    server.route("POST", "/api/input-store/save", Answer{.hang = true});
    signIn();
    apiClient().options().receiveTimeout = 300ms;
    auto* screen = show(new UserSettingsScreen(*container, [] {}));
    screen->openForm({7, QStringLiteral("f-contact"), QStringLiteral("Emergency contact"), std::nullopt});
    FormRecordsView* view = nullptr;
    until([&] {
        view = screen->findChild<FormRecordsView*>();
        return view && !view->isLoading() && view->model()->rowOf(1) >= 0;
    });
    clickRecordAction(view, 0, &RecordCellDelegate::editRect);
    QPointer<RecordScreen> record = screen->findChild<RecordScreen*>();
    ASSERT_NE(record, nullptr);
    auto* note = qobject_cast<QTextEdit*>(record->renderer()->fieldWidget("fld-note")->focusTarget());
    ASSERT_NE(note, nullptr);
    // Emptying the note is the whole edit. The name still agrees with the stored record, so the
    // note alone can tell that nothing was stored.
    note->clear();

    // Read back at once: the record still holds the note, so the emptied note was not stored.
    test::await(record->save());
    EXPECT_EQ(requestsOf(server, "POST", "/api/input-store/save").size(), 1);
    ASSERT_TRUE(record && record->isVisible());
    // The read-back succeeded and showed the old note, so the outcome is known: the screen reports
    // a failure and carries no mark of doubt.
    EXPECT_FALSE(record->isUnconfirmed());
    EXPECT_TRUE(snacks->currentText().startsWith(l().cfgSaveFailedWith(QString()).left(10)))
        << snacks->currentText().toStdString();
    EXPECT_TRUE(note->toPlainText().isEmpty());

    // Unreadable after the time-out: kept and marked, not failed.
    readsFail = true;
    test::await(record->save());
    EXPECT_EQ(requestsOf(server, "POST", "/api/input-store/save").size(), 2);
    ASSERT_TRUE(record && record->isVisible());
    EXPECT_TRUE(record->isUnconfirmed());
    EXPECT_EQ(snacks->currentText(), l().cfgMayHaveSaved());
    // The list read again shows the record without it: failed, and Save stores it once more.
    readsFail = false;
    until([&] { return !view->isLoading(); });
    kit::startDetached("test", view->loadData());
    until([&] { return !record->isUnconfirmed(); });
    EXPECT_TRUE(record->isVisible());
    EXPECT_TRUE(snacks->currentText().startsWith(l().cfgSaveFailedWith(QString()).left(10)));
    EXPECT_TRUE(note->toPlainText().isEmpty());
    // This route takes the place of the one that never answers, so the last Save gets its
    // confirmation.
    server.route("POST", "/api/input-store/save", dataJson(R"({"tableId":201,"rowNum":1,"isNewRecord":false})"));
    test::await(record->save());
    EXPECT_EQ(requestsOf(server, "POST", "/api/input-store/save").size(), 3);
    until([&] { return !record || !record->isVisible(); });
    EXPECT_EQ(snacks->currentText(), l().cfgRecordUpdated());
}

// A Save whose answer and read-back both went unanswered is read again by itself, 2 s after and twice as
// long each time, for as long as the records cannot be read; nobody reloads anything. Stored, the screen
// closes as saved; not stored, it says so, keeps the input and lets Save store it.
int g_readBackFailures = 0;
// Qt takes a plain function as its message handler, so the count lives in a global that a test
// sets to 0 before installing this. While installed, it stands in for the previous handler and
// passes nothing on; each warning about a failed read-back marks one finished attempt.
void countReadBackFailures(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg && message.contains(QStringLiteral("] read-back failure")))
        ++g_readBackFailures;
}

struct RecordInDoubtCase {
    const char* name;
    // Whether the service keeps the note sent with the Save. The client cannot tell from the Save
    // itself, which is unanswered either way.
    bool stored;
    friend void PrintTo(const RecordInDoubtCase& c, std::ostream* os) { *os << c.name; }
};

class RecordInDoubtTest : public SettingsScreensTest, public ::testing::WithParamInterface<RecordInDoubtCase> {};

// The Save and its first read-back run in real time against the server; the pauses between later
// attempts run on the fixture's clock, which the test moves by hand. Counting the logged failures
// tells when an attempt was made, and the test stops refusing reads just before the fourth pause.
TEST_P(RecordInDoubtTest, ASaveInDoubtIsReadAgainByItselfUntilTheRecordsCanBeRead) {
    const RecordInDoubtCase& c = GetParam();
    server.route("GET", "/api/builder/settings/forms", dataJson(kForms));
    server.route("GET", "/api/builder/forms/f-contact", dataJson(kNoteForm));
    // Held by the routes: the list read after settling may still be on its way when the test ends.
    struct Service {
        bool readsFail = false;
        QString storedNote = QStringLiteral("gate 12");
    };
    const auto service = std::make_shared<Service>();
    for (const char* key : {"settings-form%3A7", "settings-form:7"})
        server.route("GET", QByteArray("/api/input-store/") + key + "/history", [service](const RecordedRequest&) {
            if (service->readsFail)
                return Answer::json(503, R"({"error":"UNAVAILABLE"})");
            const QJsonObject record{{"rowNum", 1},
                                     {"fields", QJsonObject{{"fld-name", "Jisoo"}, {"fld-note", service->storedNote}}}};
            const QJsonObject data{{"tableId", 201}, {"items", QJsonArray{record}}, {"totalCount", 1}};
            return Answer::json(200, QJsonDocument(QJsonObject{{"success", true}, {"data", data}}).toJson());
        });
    // Stored or not, never answered in time.
    server.route("POST", "/api/input-store/save", [service, stored = c.stored](const RecordedRequest&) {
        // A stored edit makes the note gate 9, the text typed below; otherwise it stays gate 12.
        // The read-back tells the two cases apart by this value alone.
        if (stored)
            service->storedNote = QStringLiteral("gate 9");
        // Set by the Save itself, so the list could load before it and the read-back right after
        // already fails.
        service->readsFail = true;
        return Answer{.hang = true};
    });
    signIn();
    apiClient().options().receiveTimeout = 300ms;
    auto* screen = show(new UserSettingsScreen(*container, [] {}));
    screen->openForm({7, QStringLiteral("f-contact"), QStringLiteral("Emergency contact"), std::nullopt});
    FormRecordsView* view = nullptr;
    until([&] {
        view = screen->findChild<FormRecordsView*>();
        return view && !view->isLoading() && view->model()->rowOf(1) >= 0;
    });
    clickRecordAction(view, 0, &RecordCellDelegate::editRect);
    QPointer<RecordScreen> record = screen->findChild<RecordScreen*>();
    ASSERT_NE(record, nullptr);
    auto* note = qobject_cast<QTextEdit*>(record->renderer()->fieldWidget("fld-note")->focusTarget());
    ASSERT_NE(note, nullptr);
    note->setPlainText(QStringLiteral("gate 9"));

    g_readBackFailures = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countReadBackFailures);
    test::await(record->save());
    ASSERT_TRUE(record && record->isUnconfirmed());
    EXPECT_TRUE(shown(record, "recordUnconfirmed"));
    ASSERT_EQ(g_readBackFailures, 1) << "the read-back right after the Save";
    for (const qint64 pause : {2000, 4000, 8000}) {
        const int failures = g_readBackFailures;
        // One millisecond short of the pause nothing may happen, and the last one starts the read.
        // The pauses follow each other, so the attempts fall 2000, 6000 and 14000 ms after the
        // first read-back on this clock.
        clock.advance(pause - 1);
        EXPECT_EQ(g_readBackFailures, failures) << "not read before " << pause << " ms";
        clock.advance(1);
        // The pause ends on the test's clock, but the request travels in real time, so the failure
        // has to be waited for.
        until([&] { return g_readBackFailures > failures; });
        ASSERT_TRUE(record && record->isUnconfirmed());
    }
    qInstallMessageHandler(previous);
    service->readsFail = false;
    // The pause doubles once more, from 8000 to 16000 ms, and this time the read gets an answer.
    clock.advance(16000);
    until([&] { return !record || !record->isUnconfirmed(); });
    if (c.stored) {
        until([&] { return !record || !record->isVisible(); });
        EXPECT_EQ(snacks->currentText(), l().cfgRecordUpdated());
    } else {
        ASSERT_TRUE(record && record->isVisible());
        EXPECT_FALSE(shown(record, "recordUnconfirmed"));
        EXPECT_TRUE(snacks->currentText().startsWith(l().cfgSaveFailedWith(QString()).left(10)))
            << snacks->currentText().toStdString();
        EXPECT_EQ(note->toPlainText(), QStringLiteral("gate 9")) << "the input stays";
    }
    EXPECT_EQ(requestsOf(server, "POST", "/api/input-store/save").size(), 1) << "never sent again by itself";
}

// The returned name becomes the last part of the test's name, where gtest accepts letters, digits
// and underscores, and it has to differ between cases.
INSTANTIATE_TEST_SUITE_P(Settled, RecordInDoubtTest,
                         ::testing::Values(RecordInDoubtCase{"stored", true}, RecordInDoubtCase{"notStored", false}),
                         [](const ::testing::TestParamInfo<RecordInDoubtCase>& info) { return info.param.name; });

// The fourth combination, stalling without failing, is left out: readStalls is looked at only
// while reads fail, so it would repeat the first case.
INSTANTIATE_TEST_SUITE_P(ReadBack, LateRecordTest,
                         ::testing::Values(LateRecordCase{"found", false, false}, LateRecordCase{"failed", true, false},
                                           LateRecordCase{"stalled", true, true}),
                         [](const ::testing::TestParamInfo<LateRecordCase>& info) { return info.param.name; });

// Each way to act on a record's row: its painted actions, Enter, and the Delete key.
TEST_F(SettingsScreensTest, RecordRowActionsOpenTheEditorOrAskToDelete) {
    server.route("GET", "/api/builder/forms/f-contact", dataJson(kContactForm));
    routeHistory(7, dataJson(R"({"tableId":201,"items":[{"rowNum":4,"fields":{"fld-name":"Jisoo"}}]})"));
    signIn();
    auto* screen = show(new UserSettingsScreen(*container, [] {}));
    screen->openForm({7, QStringLiteral("f-contact"), QStringLiteral("Emergency contact"), std::nullopt});
    auto* view = screen->findChild<FormRecordsView*>();
    until([&] { return !view->isLoading() && view->model()->count() == 1; });
    QListView* list = view->list();
    // Each way brings the focus or the click it needs, so none relies on the one before. The flag
    // says which result to expect: the editor, opened on the row's record, or the question before
    // a delete.
    const struct {
        const char* how;
        std::function<void()> act;
        bool editor; // else the delete question
    } ways[] = {
        {"edit click", [&] { clickRecordAction(view, 0, &RecordCellDelegate::editRect); }, true},
        {"enter",
         [&] {
             list->setFocus();
             list->setCurrentIndex(view->model()->index(0));
             QTest::keyClick(list, Qt::Key_Return);
         },
         true},
        {"delete click", [&] { clickRecordAction(view, 0, &RecordCellDelegate::deleteRect); }, false},
        {"delete key",
         [&] {
             list->setFocus();
             list->setCurrentIndex(view->model()->index(0));
             QTest::keyClick(list, Qt::Key_Delete);
         },
         false},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        way.act();
        QApplication::processEvents();
        if (way.editor) {
            auto* record = screen->findChild<RecordScreen*>();
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(child<QLabel>(record, "recordTitle")->text(), l().cfgEditRecord());
            click(child<QToolButton>(record, "recordBack"));
            // Without this the closed editor would wait for its posted deletion, and the next
            // round could find it in place of a new one.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_EQ(screen->findChild<RecordScreen*>(), nullptr);
        } else {
            QWidget* dialog = topDialog();
            ASSERT_NE(dialog, nullptr);
            click(child<QPushButton>(dialog, "dialogCancelButton"));
            // The question has to be gone before the next way runs, as topDialog could otherwise
            // give the old one.
            until([] { return kit::ui::ModalOverlay::topmost() == nullptr; });
        }
    }
    EXPECT_EQ(count(server, "DELETE", "/api/input-store/"), 0);
}

// A reload with one record changed keeps the focused row, its selection and the scroll position, and
// shows the new value.
TEST_F(SettingsScreensTest, RecordListReloadKeepsFocusSelectionAndScroll) {
    server.route("GET", "/api/builder/forms/f-contact", dataJson(kContactForm));
    const auto historyJson = [](const QString& changed) {
        QStringList items;
        for (int i = 1; i <= 20; ++i)
            items << QStringLiteral(R"({"rowNum":%1,"fields":{"fld-name":"%2"}})")
                         .arg(i)
                         .arg(i == 15 ? changed : QStringLiteral("Name %1").arg(i));
        return (QStringLiteral(R"({"tableId":201,"items":[)") + items.join(QLatin1Char(',')) + QStringLiteral("]}"))
            .toUtf8();
    };
    // The first answer serves the load that the view starts on opening, the second the loadData
    // call of the test. They differ in record 15 alone, which sits in row 14, the row made current
    // below.
    routeHistory(7, QList<Answer>{dataJson(historyJson(QStringLiteral("Name 15")).constData()),
                                  dataJson(historyJson(QStringLiteral("Changed")).constData())});
    signIn();
    auto* view = show(new FormRecordsView(*container, {7, "f-contact", "Emergency contact", std::nullopt}, [] {}));
    until([&] { return !view->isLoading() && view->model()->count() == 20; });
    QListView* list = view->list();
    list->setFocus();
    list->setCurrentIndex(view->model()->index(14));
    QApplication::processEvents();
    QScrollBar* scroll = child<QScrollArea>(view, "formRecordsList")->verticalScrollBar();
    const int position = scroll->value();
    ASSERT_GT(position, 0); // the current row was brought into view

    test::await(view->loadData());
    QApplication::processEvents();

    EXPECT_EQ(view->model()->item(14).shown.value(0).second, QStringLiteral("Changed"));
    EXPECT_EQ(view->model()->count(), 20);
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(list->currentIndex().row(), 14);
    EXPECT_EQ(list->selectionModel()->selectedRows(), QModelIndexList{view->model()->index(14)});
    EXPECT_EQ(scroll->value(), position);
}

// Two reloads overlap (a save's and a delete's): the one started last is what stays shown. The earlier one's
// answer is held back until the later one has been shown, so it answers last whatever the machine's pace.
TEST_F(SettingsScreensTest, OverlappingReloadsShowTheLaterOne) {
    server.route("GET", "/api/builder/forms/f-contact", dataJson(kContactForm));
    Answer slow = dataJson(R"({"tableId":201,"items":[{"rowNum":1,"fields":{"fld-name":"old"}}]})");
    // The body leaves in two pieces, the second on the test's cue. The server has thus taken the
    // request and begun to answer, but the reload cannot complete until sendNextPiece is called.
    slow.piecesOnCue = true;
    slow.bodyPieces = 2;
    // In turn: the opening load with no rows, the earlier reload held back, the later reload with
    // row 2.
    routeHistory(7, QList<Answer>{dataJson(R"({"tableId":201,"items":[]})"), slow,
                                  dataJson(R"({"tableId":201,"items":[{"rowNum":2,"fields":{"fld-name":"new"}}]})")});
    signIn();
    auto* view = show(new FormRecordsView(*container, {7, "f-contact", "Emergency contact", std::nullopt}, [] {}));
    until([&] { return !view->isLoading(); });
    const auto historyAsked = [&] {
        return std::count_if(server.requests().begin(), server.requests().end(),
                             [](const auto& request) { return request.path.endsWith("/history"); });
    };
    const auto before = historyAsked();
    // The task starts running when it is made. It is kept in a variable to be awaited after the
    // later reload.
    QCoro::Task<> earlier = view->loadData();
    // The earlier one is on its way first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return historyAsked() > before && server.cuedBodySent() > 0; }, 30000));
    // This request is sent while the earlier one is still open, so it takes the third answer and
    // completes first.
    test::await(view->loadData());
    ASSERT_TRUE(server.sendNextPiece()); // and answers last
    test::await(std::move(earlier));
    EXPECT_TRUE(shown(view, "formRecordsRows"));
    EXPECT_GE(view->model()->rowOf(2), 0);
    // The earlier answer with row 1 came last and was dropped; rowOf gives -1 for a row that is
    // not in the list.
    EXPECT_EQ(view->model()->rowOf(1), -1);
}

// A definition that fails shows the error even though the records arrived.
TEST_F(SettingsScreensTest, ADefinitionFailureShowsTheError) {
    server.route("GET", "/api/builder/forms/f-contact", refusal(404, "FORM_NOT_FOUND"));
    routeHistory(7, dataJson(R"({"tableId":201,"items":[]})"));
    signIn();
    auto* view = show(new FormRecordsView(*container, {7, "f-contact", "Emergency contact", std::nullopt}, [] {}));
    until([&] { return !view->isLoading(); });
    ASSERT_TRUE(view->errorText().has_value());
    EXPECT_TRUE(shown(view, "formRecordsError"));
    EXPECT_FALSE(child(view, "formRecordsNew")->isVisible()) << "no definition, no new record";
}

// --- field editors

FormFieldDto fieldOf(const char* json) {
    const auto value = boost::json::parse(json);
    return FormFieldDto::fromJson(kit::JsonReader(value.as_object(), "field"));
}

// All editors report through one callback into the same text, so it holds the last change made
// anywhere in the column. Each step acts on one editor and reads the text before the next editor
// can overwrite it. Some loaded values are odd, which shows how an editor reads what it would not
// write itself.
TEST_F(SettingsScreensTest, EditorsWriteTheirTexts) {
    QString written;
    auto onChange = [&](const QString& v) { written = v; };
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    auto add = [&](const char* json, const QString& value) {
        auto* f = new DynamicFormField(fieldOf(json), value, onChange, column);
        layout->addWidget(f);
        return f;
    };
    // The filter on the number editor is for typing: a loaded 1e3 stays as it is, while of the
    // typed -1a2.5x the letters fall out and -12.5 remains.
    auto* number = add(R"({"id":"n","name":"Count","type":"number-input"})", QStringLiteral("1e3"));
    auto* single = add(R"({"id":"s","name":"Office","type":"dropdown-single","options":[
        {"label":"Seoul","value":"seoul"},{"label":"Tokyo","value":"tokyo"}]})",
                       QStringLiteral("paris"));
    // The set is plain comma-separated text here, as no value holds a comma: a,b gains c at the
    // end and then loses a, leaving b,c.
    auto* multi = add(R"({"id":"m","name":"Skills","type":"dropdown-multi","options":[
        {"label":"A","value":"a"},{"label":"B","value":"b"},{"label":"C","value":"c"}]})",
                      QStringLiteral("a,b"));
    // Neither TRUE nor 1 counts as ticked; both editors start off and write the lower-case true
    // when switched on.
    auto* box = add(R"({"id":"c","name":"Remote","type":"checkbox","required":true})", QStringLiteral("TRUE"));
    auto* toggle = add(R"({"id":"w","name":"News","type":"switch"})", QStringLiteral("1"));
    // A stored date without leading zeros is still read: 2024-5-7 opens the calendar on 7 May.
    auto* date = add(R"({"id":"d","name":"First day","type":"date-picker"})", QStringLiteral("2024-5-7"));
    auto* odd = add(R"({"id":"x","name":"Signature","type":"signature"})", QString());
    show(column);

    auto* numberEdit = qobject_cast<QLineEdit*>(number->focusTarget());
    EXPECT_EQ(numberEdit->text(), QStringLiteral("1e3")) << "a loaded value shows unchanged";
    numberEdit->clear();
    QTest::keyClicks(numberEdit, QStringLiteral("-1a2.5x"));
    EXPECT_EQ(numberEdit->text(), QStringLiteral("-12.5"));
    EXPECT_EQ(written, QStringLiteral("-12.5"));

    auto* combo = qobject_cast<QComboBox*>(single->focusTarget());
    EXPECT_EQ(combo->currentIndex(), -1) << "no option matches: the hint shows";
    EXPECT_EQ(combo->placeholderText(), l().cfgSelect());
    // Emptied so that the text left by the number editor cannot pass for this one's. With nothing
    // selected, Down goes to the first option, seoul.
    written.clear();
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(written, QStringLiteral("seoul"));

    click(multi->findChild<QPushButton*>("formChip-c"));
    EXPECT_EQ(written, QStringLiteral("a,b,c"));
    click(multi->findChild<QPushButton*>("formChip-a"));
    EXPECT_EQ(written, QStringLiteral("b,c"));

    auto* check = qobject_cast<QCheckBox*>(box->focusTarget());
    EXPECT_FALSE(check->isChecked()) << "only \"true\" ticks";
    check->setFocus();
    QTest::keyClick(check, Qt::Key_Space);
    EXPECT_EQ(written, QStringLiteral("true"));
    auto* sw = qobject_cast<kit::ui::ToggleSwitch*>(toggle->focusTarget());
    EXPECT_FALSE(sw->isChecked());
    click(sw);
    EXPECT_EQ(written, QStringLiteral("true"));

    // The picker opens on the stored date and writes the two-digit form.
    click(qobject_cast<QPushButton*>(date->focusTarget()));
    auto* calendar = child<QCalendarWidget>(topDialog(), "formDateCalendar");
    EXPECT_EQ(calendar->selectedDate(), QDate(2024, 5, 7));
    EXPECT_EQ(calendar->minimumDate(), QDate(2000, 1, 1));
    calendar->setSelectedDate(QDate(2024, 5, 8));
    click(child<QPushButton>(topDialog(), "formDateOk"));
    until([&] { return written == QStringLiteral("2024-05-08"); });
    EXPECT_EQ(qobject_cast<QPushButton*>(date->focusTarget())->text(), QStringLiteral("2024-05-08"));

    EXPECT_EQ(child<QLabel>(odd, "formUnsupportedText")->text(), l().cfgWebOnlyField());
    saveBothThemes(*window, QStringLiteral("user_settings_editors"));
}

// Works through one complete choice in the picker: it opens on the stored range, the first Space
// drops that range and sets a new start, the second sets the end, and Return accepts it. The
// result covers the same days as the old range, so the check of the cleared end is what proves
// that a new choice was made.
TEST_F(SettingsScreensTest, TheRangePickerMarksStartThenEndByKeyboard) {
    QString written;
    auto* range =
        show(new DynamicFormField(fieldOf(R"({"id":"r","name":"Leave","type":"date-range-picker"})"),
                                  QStringLiteral("2024-05-01 ~ 2024-05-03"), [&](const QString& v) { written = v; }));
    click(qobject_cast<QPushButton*>(range->focusTarget()));
    auto* picker = qobject_cast<DateRangePicker*>(topDialog());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->start(), QDate(2024, 5, 1));
    EXPECT_EQ(picker->end(), QDate(2024, 5, 3));
    saveBothThemes(*window, QStringLiteral("user_settings_range_picker"));
    // The table inside QCalendarWidget takes the keys, so it gets the focus and not the calendar.
    QWidget* grid = picker->calendar()->findChild<QTableView*>();
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Space); // a new start on the selected day
    // Between the two marks the range is incomplete: no end is set and OK stays disabled.
    EXPECT_FALSE(picker->end().has_value());
    EXPECT_FALSE(child<QPushButton>(picker, "formDateRangeOk")->isEnabled());
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(picker->end(), QDate(2024, 5, 3));
    QTest::keyClick(grid, Qt::Key_Return);
    until([&] { return !written.isEmpty(); });
    // Written without the blanks that the loaded text had around its tilde.
    EXPECT_EQ(written, QStringLiteral("2024-05-01~2024-05-03"));
}

// --- members

TEST_F(SettingsScreensTest, MembersBySegmentWithBadgesInviteLinkAndCopy) {
    // The padded title comes out as Chief on the owner's badge. With no deputy title set, the
    // deputy's badge falls back to the text of meAdmin().
    member.ownerTitle = QStringLiteral("  Chief  ");
    member.deputyTitle = std::nullopt;
    server.route("GET", "/api/auth/pending-users",
                 dataJson(R"({"users":[{"id":31,"name":"Jiwoo Park","email":"jiwoo@x.test","phone":"010-2"}]})"));
    // Four members for the choices a row makes: owner before deputy when both flags are set, a
    // group line for Sales and none for the owner, and inactive only where isActive is false, a
    // missing flag counting as active.
    server.route("GET", "/api/auth/approved-users", dataJson(R"({"users":[
        {"id":1,"name":"Owner Kim","email":"o@x.test","isOwner":true,"isDeputy":true,"roleName":"Owner"},
        {"id":2,"name":"Deputy Lee","email":"d@x.test","isDeputy":true},
        {"id":3,"name":"Sales Park","email":"s@x.test","roleName":"Sales","isActive":false},
        {"id":4,"name":"No Role","email":"n@x.test"}]})"));
    server.route("GET", "/api/auth/rejected-users", dataJson(R"({"users":[]})"));
    // Refused roles do not keep the page from showing its members.
    server.route("GET", "/api/roles", refusal(403, "PERMISSION_DENIED"));
    signIn();
    auto* screen = show(new EmployeeSettingsScreen(*container, [] {}));
    // One column of the rows the member list shows.
    const auto rows = [&](QString EmployeeCell::*field) {
        // Takes a pointer to one field of a cell and gathers its texts down the list. Empty ones
        // are left out, so the result is shorter than the list where members lack the field: the
        // four approved members give two badges.
        QStringList out;
        if (shown(screen, "employeeList"))
            for (const EmployeeCell& cell : screen->model()->items())
                if (!(cell.*field).isEmpty())
                    out << cell.*field;
        return out;
    };
    until([&] { return shown(screen, "employeeList"); });
    EXPECT_EQ(rows(&EmployeeCell::name), QStringList{"Jiwoo Park"});
    EXPECT_EQ(rows(&EmployeeCell::phone), QStringList{"010-2"});
    EXPECT_EQ(screen->model()->data(screen->model()->index(0), Qt::AccessibleTextRole).toString(),
              QStringLiteral("Jiwoo Park, jiwoo@x.test, 010-2"));
    // The count shows on a segment that has not been opened yet, so the page has loaded that list
    // as well.
    EXPECT_EQ(child<QLabel>(screen, "segmentCount-approved")->text(), QStringLiteral("4"));
    EXPECT_EQ(screen->inviteCard()->shownText(), webBaseUrl() + QStringLiteral("/register?tenant=velmora-demo"));
    saveBothThemes(*window, QStringLiteral("employees_pending"));

    click(screen->segmentBar()->tab(EmployeeSegment::approved));
    EXPECT_EQ(rows(&EmployeeCell::badge), (QStringList{"Chief", l().meAdmin()}));
    EXPECT_EQ(screen->model()->item(0).leader, EmployeeCell::Leader::owner);
    EXPECT_EQ(screen->model()->item(1).leader, EmployeeCell::Leader::deputy);
    EXPECT_EQ(rows(&EmployeeCell::role), QStringList{l().cfgPermissionGroupLine("Sales")});
    EXPECT_EQ(rows(&EmployeeCell::status),
              (QStringList{l().cfgActive(), l().cfgActive(), l().cfgInactive(), l().cfgActive()}));
    saveBothThemes(*window, QStringLiteral("employees_approved"));

    click(screen->segmentBar()->tab(EmployeeSegment::rejected));
    EXPECT_EQ(child<QLabel>(screen, "employeeEmpty")->text(), l().cfgNoRejectedUsers());
    // A refresh stays on the chosen segment.
    test::await(container->notifier(employeeControllerProvider).refresh());
    QApplication::processEvents();
    EXPECT_EQ(container->read(employeeControllerProvider).value().segment, EmployeeSegment::rejected);

    auto* copy = screen->inviteCard()->copyButton();
    click(copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), screen->inviteCard()->shownText());
    EXPECT_EQ(copy->text(), l().cfgCopied());
    // Times on the test's clock: the first press at 0, the second at 1000. At 2000 the look ends,
    // when the second press is only 1000 old, so a repeated press does not prolong it.
    clock.advance(1000);
    click(copy);
    clock.advance(1000);
    QApplication::processEvents();
    EXPECT_EQ(copy->text(), l().cfgCopy()) << "the first wait ends the copied look";
}

// Members without an address or with a repeated one each keep their own row.
TEST(EmployeeRows, RepeatedAddressesKeepEveryMember) {
    EmployeeState state;
    state.segment = EmployeeSegment::pending;
    // Two members share an address and three have none, two of those with the same name as well.
    // Rows told apart by address alone would fall together, and the model has to keep all five in
    // order.
    for (const auto& [name, email] : {std::pair{"A", "same@x.test"}, std::pair{"B", "same@x.test"}, std::pair{"C", ""},
                                      std::pair{"D", ""}, std::pair{"C", ""}}) {
        PendingEmployeeDto user;
        user.name = QString::fromUtf8(name);
        user.email = QString::fromUtf8(email);
        state.pendingUsers.append(user);
    }
    // The model tells rows apart by the cell's key. The second function supplies a row's data,
    // which this test does not read, so an empty value will do.
    EmployeeListModel model([](const EmployeeCell& cell) { return cell.key; },
                            [](const EmployeeCell&, int) { return QVariant(); });
    model.setItems(employeeCells(state, {}, currentLocalizations()));
    QStringList names;
    for (const auto& cell : model.items())
        names << cell.name;
    EXPECT_EQ(names, (QStringList{"A", "B", "C", "D", "C"}));
}

// A refresh with one member renamed keeps the focused row, its selection and the scroll position, and
// shows the new name.
TEST_F(SettingsScreensTest, MemberListRefreshKeepsFocusSelectionAndScroll) {
    const auto usersJson = [](const QString& renamed) {
        QStringList users;
        for (int i = 1; i <= 30; ++i)
            users << QStringLiteral(R"({"id":%1,"name":"%2","email":"m%1@x.test"})")
                         .arg(i)
                         .arg(i == 25 ? renamed : QStringLiteral("Member %1").arg(i));
        return (QStringLiteral(R"({"users":[)") + users.join(QLatin1Char(',')) + QStringLiteral("]}")).toUtf8();
    };
    // Pending is the segment shown at first, so its list is the one with rows; the other two can
    // stay empty.
    server.route("GET", "/api/auth/pending-users",
                 QList<Answer>{dataJson(usersJson(QStringLiteral("Member 25")).constData()),
                               dataJson(usersJson(QStringLiteral("Renamed")).constData())});
    server.route("GET", "/api/auth/approved-users", dataJson(R"({"users":[]})"));
    server.route("GET", "/api/auth/rejected-users", dataJson(R"({"users":[]})"));
    server.route("GET", "/api/roles", dataJson(R"({"roles":[]})"));
    signIn();
    auto* screen = show(new EmployeeSettingsScreen(*container, [] {}));
    until([&] { return screen->model()->count() == 30 && shown(screen, "employeeList"); });
    QListView* list = screen->list();
    list->setFocus();
    list->setCurrentIndex(screen->model()->index(24));
    QApplication::processEvents();
    QScrollBar* scroll = screen->findChild<QScrollArea*>()->verticalScrollBar();
    const int position = scroll->value();
    ASSERT_GT(position, 0); // the current row was brought into view

    test::await(container->notifier(employeeControllerProvider).refresh());
    QApplication::processEvents();

    EXPECT_EQ(screen->model()->item(24).name, QStringLiteral("Renamed"));
    EXPECT_EQ(screen->model()->count(), 30);
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(list->currentIndex().row(), 24);
    EXPECT_EQ(list->selectionModel()->selectedRows(), QModelIndexList{screen->model()->index(24)});
    EXPECT_EQ(scroll->value(), position);
}

TEST(InviteAddress, TheCompanyIdIsOneEncodedQueryValue) {
    const QString base = webBaseUrl() + QStringLiteral("/register?tenant=");
    // A missing or empty id gives an empty address. In the others the reserved characters are
    // escaped: left as it is, the & in a&admin=1#x would begin a second parameter and the # would
    // cut off the rest as a fragment. The blank becomes %20 and the slash %2F.
    const struct {
        std::optional<QString> companyId;
        QString address;
    } cases[] = {
        {std::nullopt, QString()},
        {QString(), QString()},
        {QStringLiteral("velmora-demo"), base + QStringLiteral("velmora-demo")},
        {QStringLiteral("a&admin=1#x"), base + QStringLiteral("a%26admin%3D1%23x")},
        {QStringLiteral("a b/c"), base + QStringLiteral("a%20b%2Fc")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(buildInviteUrl(c.companyId), c.address)
            << c.companyId.value_or(QStringLiteral("(none)")).toStdString();
}

TEST_F(SettingsScreensTest, SegmentChoiceWhileLoadingChangesNothing) {
    Answer slow = dataJson(R"({"users":[]})");
    slow.delay = 200ms;
    server.route("GET", "/api/auth/pending-users", slow);
    server.route("GET", "/api/auth/approved-users", dataJson(R"({"users":[]})"));
    server.route("GET", "/api/auth/rejected-users", dataJson(R"({"users":[]})"));
    server.route("GET", "/api/roles", dataJson(R"({"roles":[]})"));
    signIn();
    auto& controller = container->notifier(employeeControllerProvider);
    (void)container->read(employeeControllerProvider);
    // The read before this started the load, and there are no lists yet for the choice to apply
    // to. It is dropped and not remembered: when the load ends, the segment is pending.
    controller.setSegment(EmployeeSegment::approved);
    until([&] { return container->read(employeeControllerProvider).hasValue(); });
    EXPECT_EQ(container->read(employeeControllerProvider).value().segment, EmployeeSegment::pending);
}

// A tab pressed while a pull to refresh runs applies at once and stays chosen when the lists arrive.
TEST_F(SettingsScreensTest, SegmentChoiceDuringARefreshApplies) {
    const char* pending = R"({"users":[{"id":31,"name":"Jiwoo Park","email":"jiwoo@x.test"}]})";
    Answer slow = dataJson(pending);
    slow.delay = 300ms;
    // The first load is answered at once, the refresh only after 300 ms, which leaves time to
    // press a tab meanwhile.
    server.route("GET", "/api/auth/pending-users", QList<Answer>{dataJson(pending), slow});
    server.route("GET", "/api/auth/approved-users",
                 dataJson(R"({"users":[{"id":1,"name":"Owner Kim","email":"o@x.test","isOwner":true}]})"));
    server.route("GET", "/api/auth/rejected-users", dataJson(R"({"users":[]})"));
    server.route("GET", "/api/roles", dataJson(R"({"roles":[]})"));
    signIn();
    auto* screen = show(new EmployeeSettingsScreen(*container, [] {}));
    until([&] { return shown(screen, "employeeList"); });
    auto& controller = container->notifier(employeeControllerProvider);
    auto refreshing = controller.refresh();
    // Unlike a first load, a refresh keeps the earlier value readable while it runs. The choice
    // has lists to work on, so it applies at once.
    ASSERT_TRUE(container->read(employeeControllerProvider).isLoading());

    click(screen->segmentBar()->tab(EmployeeSegment::approved));
    EXPECT_TRUE(container->read(employeeControllerProvider).isLoading()) << "the refresh is still under way";
    EXPECT_EQ(container->read(employeeControllerProvider).value().segment, EmployeeSegment::approved);
    ASSERT_EQ(screen->model()->count(), 1);
    EXPECT_EQ(screen->model()->item(0).name, QStringLiteral("Owner Kim"));

    test::await(std::move(refreshing));
    QApplication::processEvents();
    EXPECT_FALSE(container->read(employeeControllerProvider).isLoading());
    // The refresh began with pending chosen; its result has to take over the segment chosen since
    // and not the one from its start.
    EXPECT_EQ(container->read(employeeControllerProvider).value().segment, EmployeeSegment::approved);
    EXPECT_EQ(screen->model()->item(0).name, QStringLiteral("Owner Kim"));
}

// --- permission groups

TEST_F(SettingsScreensTest, PermissionGroupsWithNoticesChipsAndCounts) {
    member.allAdmin = true;
    // Owner has one permission with a translated name and one without, Member lacks the field
    // altogether, and Sales has a single permission and no flags.
    server.route("GET", "/api/roles", dataJson(R"({"roles":[
        {"id":1,"name":"Owner","isSystem":true,"isDefault":true,"permissions":["user_manage","page_manage"]},
        {"id":2,"name":"Member","isSystem":true},
        {"id":3,"name":"Sales","permissions":["mcp_use"]}]})"));
    signIn();
    auto* screen = show(new PermissionSettingsScreen(*container, [] {}));
    until([&] { return shown(screen, "permissionGroups") && screen->model()->count() == 3; });
    EXPECT_TRUE(shown(screen, "permission-admin-mode-notice"));
    EXPECT_LT(child(screen, "permission-admin-mode-notice")->y(), child(screen, "permissionViewOnlyNotice")->y());
    const auto group = [&](qint64 id) { return screen->model()->item(screen->model()->rowOf(id)); };
    EXPECT_EQ(group(1).chip, l().cfgDefault());
    // user_manage has a translated name; page_manage has none and shows as the raw code.
    EXPECT_EQ(group(1).permissions, (QStringList{l().cfgPermUserManage(), "page_manage"}));
    EXPECT_EQ(group(1).count, QStringLiteral("2 permissions"));
    EXPECT_EQ(group(1).none, QString());
    // A group answered without permissions counts as one with an empty list: the count says 0 and
    // the text for none appears, which a group with permissions leaves empty.
    EXPECT_EQ(group(2).count, QStringLiteral("0 permissions"));
    EXPECT_EQ(group(2).none, l().cfgNoPermissions());
    EXPECT_EQ(group(3).chip, QString());
    EXPECT_EQ(screen->model()->data(screen->model()->index(0), Qt::AccessibleTextRole).toString(),
              QStringLiteral("Owner, ") + l().cfgDefault() + QStringLiteral(", 2 permissions, ") +
                  l().cfgPermUserManage() + QStringLiteral(", page_manage"));
    // The chips wrap: a narrower list needs more height for the same groups.
    EXPECT_GT(screen->list()->heightForWidth(160), screen->list()->heightForWidth(400));
    saveBothThemes(*window, QStringLiteral("permission_groups"));
}

// A refresh with one group renamed keeps the focused row, its selection and the scroll position, and
// shows the new name.
TEST_F(SettingsScreensTest, PermissionGroupRefreshKeepsFocusSelectionAndScroll) {
    const auto rolesJson = [](const QString& renamed) {
        QStringList roles;
        for (int i = 1; i <= 30; ++i)
            roles << QStringLiteral(R"({"id":%1,"name":"%2","permissions":["user_manage"]})")
                         .arg(i)
                         .arg(i == 25 ? renamed : QStringLiteral("Group %1").arg(i));
        return (QStringLiteral(R"({"roles":[)") + roles.join(QLatin1Char(',')) + QStringLiteral("]}")).toUtf8();
    };
    // Between the two answers the name of group 25 is the one difference. It sits in row 24, which
    // has the focus when the second answer arrives.
    server.route("GET", "/api/roles",
                 QList<Answer>{dataJson(rolesJson(QStringLiteral("Group 25")).constData()),
                               dataJson(rolesJson(QStringLiteral("Renamed")).constData())});
    signIn();
    auto* screen = show(new PermissionSettingsScreen(*container, [] {}));
    until([&] { return screen->model()->count() == 30 && shown(screen, "permissionGroups"); });
    QListView* list = screen->list();
    list->setFocus();
    list->setCurrentIndex(screen->model()->index(24));
    QApplication::processEvents();
    QScrollBar* scroll = child<QScrollArea>(screen, "permissionsList")->verticalScrollBar();
    const int position = scroll->value();
    ASSERT_GT(position, 0); // the current row was brought into view

    test::await(container->notifier(permissionControllerProvider).refresh());
    QApplication::processEvents();

    EXPECT_EQ(screen->model()->item(24).name, QStringLiteral("Renamed"));
    EXPECT_EQ(screen->model()->count(), 30);
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(list->currentIndex().row(), 24);
    EXPECT_EQ(list->selectionModel()->selectedRows(), QModelIndexList{screen->model()->index(24)});
    EXPECT_EQ(scroll->value(), position);
}

TEST_F(SettingsScreensTest, PermissionRefusalIsWebOnlyAndAServerFaultOffersRetry) {
    // The kind of refusal decides what the page offers: the 500 of the first load brings a Retry,
    // and the 403 that answers the Retry leads to the web-only view.
    server.route("GET", "/api/roles", QList<Answer>{refusal(500, "INTERNAL_ERROR"), refusal(403, "PERMISSION_DENIED")});
    signIn();
    auto* screen = show(new PermissionSettingsScreen(*container, [] {}));
    until([&] { return shown(screen, "permissionsError"); });
    EXPECT_EQ(child<QLabel>(screen, "permissionsErrorText")->text(), l().cfgGroupsLoadFailed());
    click(child<QPushButton>(screen, "permissionsRetry"));
    until([&] { return shown(screen, "permissionsWebOnly"); });
    EXPECT_EQ(child<QLabel>(screen, "permissionsWebOnlyText")->text(), l().cfgPermissionsWebOnly());
    EXPECT_EQ(shownPull(screen), nullptr) << "the web-only view offers no refresh";
    saveBothThemes(*window, QStringLiteral("permission_web_only"));
}

// Each list of the company pages reloads when pulled down past its top.
TEST_F(SettingsScreensTest, CompanyListsArePulledDownToRefresh) {
    server.route("GET", "/api/builder/settings/forms", dataJson(kForms));
    server.route("GET", "/api/auth/pending-users", dataJson(R"({"users":[]})"));
    server.route("GET", "/api/auth/approved-users",
                 dataJson(R"({"users":[{"id":1,"name":"Owner Kim","email":"o@x.test"}]})"));
    server.route("GET", "/api/auth/rejected-users", dataJson(R"({"users":[]})"));
    server.route("GET", "/api/roles", dataJson(R"({"roles":[{"id":1,"name":"Owner"}]})"));
    signIn();
    const struct {
        const char* name;
        // A factory and not a ready page, so that each page is made, loaded and deleted within its
        // own round.
        std::function<QWidget*()> make;
        // The request that proves the reload. For the members it is the approved list although the
        // page opens on the pending one, as a refresh reads that list too.
        const char* path;
    } cases[] = {
        {"forms", [this] { return new UserSettingsScreen(*container, [] {}); }, "/api/builder/settings/forms"},
        {"members", [this] { return new EmployeeSettingsScreen(*container, [] {}); }, "/api/auth/approved-users"},
        {"groups", [this] { return new PermissionSettingsScreen(*container, [] {}); }, "/api/roles"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* screen = show(c.make());
        PullToRefresh* pull = nullptr;
        until([&] { return (pull = shownPull(screen)) != nullptr; });
        // Counted after the page has loaded, so the pull has to add a request of its own.
        const auto before = requestsOf(server, "GET", c.path).size();
        wheelPull(pull);
        until([&] { return requestsOf(server, "GET", c.path).size() > before; });
        until([&] { return !pull->isRefreshing(); });
        delete screen;
    }
}

// --- notification switches

class NotificationSwitchesTest : public SettingsScreensTest {
protected:
    // Waits for the load to finish before handing out the screen, so a test finds the switches
    // with their loaded values, or with the defaults after a failed load.
    NotificationSettingsScreen* open() {
        auto* screen = show(new NotificationSettingsScreen([] {}));
        test::await(screen->loaded());
        QApplication::processEvents();
        return screen;
    }
    static kit::ui::ToggleSwitch* toggle(QWidget* screen, const char* channel) {
        return screen->findChild<kit::ui::ToggleSwitch*>(QStringLiteral("notif-pref-") + QLatin1String(channel));
    }
    // The preference saves in the order sent, which lets a test check how flips were gathered into
    // requests. Consent saves go to another address and are not among them.
    QList<QJsonObject> prefBodies() {
        QList<QJsonObject> out;
        for (const auto& r : requestsOf(server, "PUT", "/api/notification/prefs"))
            out << jsonBody(r);
        return out;
    }
};

TEST_F(NotificationSwitchesTest, AMissingChannelIsOnAndEveryPutCarriesAllFive) {
    server.route("GET", "/api/notification/prefs",
                 dataJson(R"({"app":{"billing":true,"ops":false,"collab":null,"automation":"no"}})"));
    server.route("GET", "/api/user/consent/marketing", dataJson(R"({"agreed":true})"));
    server.route("PUT", "/api/notification/prefs", dataJson(R"({})"));
    server.route("PUT", "/api/user/consent/marketing", dataJson(R"({})"));
    signIn();
    auto* screen = open();
    EXPECT_FALSE(toggle(screen, "ops")->isChecked());
    for (const char* on : {"billing", "collab", "automation", "mail", "promo"})
        EXPECT_TRUE(toggle(screen, on)->isChecked()) << on;
    saveBothThemes(*window, QStringLiteral("notification_settings"));
    click(toggle(screen, "billing"));
    test::await(screen->settled());
    ASSERT_EQ(prefBodies().size(), 1);
    // A save carries the full set and not just the flipped billing, so the service also gets
    // values for the channels it had not answered as booleans.
    EXPECT_EQ(requestsOf(server, "PUT", "/api/notification/prefs")[0].body,
              QByteArray(R"({"app":{"billing":false,"ops":false,"collab":true,"automation":true,"mail":true}})"));
    click(toggle(screen, "promo"));
    test::await(screen->settled());
    EXPECT_EQ(prefBodies().size(), 1) << "promotions are the marketing consent alone";
    EXPECT_EQ(requestsOf(server, "PUT", "/api/user/consent/marketing")[0].body,
              QByteArray(R"({"agreed":false,"channel":"mobile"})"));
}

// Flips while a slow save runs: one request at a time, the next with the latest values.
TEST_F(NotificationSwitchesTest, FlipsRacingASlowServiceSaveInTurnWithTheLatestValues) {
    server.route("GET", "/api/notification/prefs", dataJson(R"({"app":{}})"));
    server.route("GET", "/api/user/consent/marketing", dataJson(R"({"agreed":false})"));
    Answer slow = dataJson(R"({})");
    slow.delay = 300ms;
    server.route("PUT", "/api/notification/prefs", slow);
    signIn();
    auto* screen = open();
    // The first flip is sent at once with the other channels still on. The next three wait: ops
    // off, mail off, billing back on. They are gathered into one request holding the state at the
    // time it is sent.
    click(toggle(screen, "billing"));
    click(toggle(screen, "ops"));
    click(toggle(screen, "mail"));
    click(toggle(screen, "billing"));
    test::await(screen->settled());
    const auto bodies = prefBodies();
    ASSERT_EQ(bodies.size(), 2) << "the three flips during the first save went out together";
    // The fallback of toBool is the opposite of what is expected, here and below, so a key missing
    // from the body fails the check instead of passing it.
    EXPECT_FALSE(bodies[0]["app"].toObject()["billing"].toBool(true));
    EXPECT_TRUE(bodies[0]["app"].toObject()["ops"].toBool());
    const QJsonObject last = bodies[1]["app"].toObject();
    EXPECT_TRUE(last["billing"].toBool());
    EXPECT_FALSE(last["ops"].toBool(true));
    EXPECT_FALSE(last["mail"].toBool(true));
    EXPECT_FALSE(screen->saveFailed());
}

// The screen says changes are saved right away: flips still waiting when it closes are sent all the same.
TEST_F(NotificationSwitchesTest, FlipsWaitingWhenTheScreenClosesAreStillSent) {
    server.route("GET", "/api/notification/prefs", dataJson(R"({"app":{}})"));
    server.route("GET", "/api/user/consent/marketing", dataJson(R"({"agreed":false})"));
    Answer slow = dataJson(R"({})");
    slow.delay = 200ms;
    server.route("PUT", "/api/notification/prefs", slow);
    server.route("PUT", "/api/user/consent/marketing", dataJson(R"({})"));
    signIn();
    auto* screen = open();
    click(toggle(screen, "billing")); // being saved
    click(toggle(screen, "promo"));   // waits for it
    click(toggle(screen, "ops"));     // waits too
    // Billing is on its way and two changes still wait. Whatever sends them has to outlive the
    // screen, because the screen is gone from here on.
    delete screen;
    // The screen can no longer be asked for settled(), so the requests themselves are watched, for
    // up to three seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return requestsOf(server, "PUT", "/api/user/consent/marketing").size() == 1 && prefBodies().size() == 2;
        },
        3000));
    EXPECT_EQ(requestsOf(server, "PUT", "/api/user/consent/marketing")[0].body,
              QByteArray(R"({"agreed":true,"channel":"mobile"})"));
    // The second preference save carries billing as well as ops, since a save holds all five
    // channels.
    EXPECT_FALSE(prefBodies()[1]["app"].toObject()["ops"].toBool(true));
    EXPECT_FALSE(prefBodies()[1]["app"].toObject()["billing"].toBool(true));
}

// A failure rolls back to what the service last confirmed, also under flips made meanwhile.
TEST_F(NotificationSwitchesTest, AFailedSaveReturnsToTheConfirmedValues) {
    // mail starts off, so the rollback can be told from a return to the defaults, under which it
    // would be on.
    server.route("GET", "/api/notification/prefs", dataJson(R"({"app":{"mail":false}})"));
    server.route("GET", "/api/user/consent/marketing", dataJson(R"({"agreed":false})"));
    Answer ok = dataJson(R"({})");
    ok.delay = 200ms;
    Answer failing = refusal(500, "INTERNAL_ERROR");
    server.route("PUT", "/api/notification/prefs", QList<Answer>{ok, failing});
    signIn();
    auto* screen = open();
    click(toggle(screen, "billing")); // confirmed by the first answer
    click(toggle(screen, "ops"));     // sent second, refused
    test::await(screen->settled());
    QApplication::processEvents();
    // The first answer moved the confirmed state to billing off. The refusal goes back to that
    // state and not to the loaded one, so billing stays off and ops returns to on.
    EXPECT_FALSE(toggle(screen, "billing")->isChecked());
    EXPECT_TRUE(toggle(screen, "ops")->isChecked());
    EXPECT_FALSE(toggle(screen, "mail")->isChecked());
    EXPECT_TRUE(shown(screen, "notif-settings-save-failed"));
    // No wait after the press: the message goes with the flip itself, not with the next answer.
    click(toggle(screen, "collab"));
    EXPECT_FALSE(shown(screen, "notif-settings-save-failed")) << "the next flip clears it";
}

// Flips whose answer was lost, against a service that cuts the connection after storing. A flip the service
// stored stays, with no failure shown; one whose read-back is refused stays too, said as "may have been
// saved"; and the next flip reads the switches first, so it carries another device's change made meanwhile
// instead of writing the stale value back.
TEST_F(NotificationSwitchesTest, AFlipWhoseAnswerWasLostIsReadBackAndNeverWritesAStaleValueBack) {
    // The service's own copy: the saves replace it as a whole, the reads answer from it, and the
    // test changes it by hand to play another device.
    QJsonObject stored{{"billing", true}, {"ops", true}, {"collab", true}, {"automation", true}, {"mail", true}};
    bool cut = true;
    bool refuseReads = false;
    int reads = 0;
    server.route("GET", "/api/notification/prefs", [&](const RecordedRequest&) {
        ++reads;
        if (refuseReads)
            return refusal(500, "INTERNAL_ERROR");
        return Answer::json(200, QJsonDocument(QJsonObject{{"success", true}, {"data", QJsonObject{{"app", stored}}}})
                                     .toJson(QJsonDocument::Compact));
    });
    server.route("GET", "/api/user/consent/marketing", dataJson(R"({"agreed":false})"));
    server.route("PUT", "/api/notification/prefs", [&](const RecordedRequest& request) {
        // Stored before the connection is cut, so the change is in force although the client gets
        // no answer.
        stored = jsonBody(request)["app"].toObject();
        Answer answer = dataJson(R"({})");
        answer.closeWithoutAnswer = cut;
        return answer;
    });
    signIn();
    auto* screen = open();
    ASSERT_EQ(reads, 1);

    // Stored, answer lost: read back, the switch stays off and nothing failed.
    click(toggle(screen, "billing"));
    test::await(screen->settled());
    QApplication::processEvents();
    // One for the load and one for the read-back after the lost answer.
    EXPECT_EQ(reads, 2);
    EXPECT_FALSE(toggle(screen, "billing")->isChecked());
    EXPECT_FALSE(shown(screen, "notif-settings-save-failed"));
    EXPECT_FALSE(shown(screen, "notif-settings-may-have-saved"));

    // Stored, answer lost, read-back refused: the flip stays and may have been saved.
    refuseReads = true;
    click(toggle(screen, "ops"));
    test::await(screen->settled());
    QApplication::processEvents();
    EXPECT_FALSE(toggle(screen, "ops")->isChecked());
    EXPECT_FALSE(shown(screen, "notif-settings-save-failed"));
    EXPECT_TRUE(shown(screen, "notif-settings-may-have-saved"));

    // Another device turns mail off. The next flip reads first and sends the service's values with it.
    stored["mail"] = false;
    refuseReads = false;
    cut = false;
    click(toggle(screen, "collab"));
    test::await(screen->settled());
    QApplication::processEvents();
    const auto bodies = prefBodies();
    ASSERT_EQ(bodies.size(), 3);
    // billing and ops are off from the earlier flips, collab from this one, and mail from the
    // other device. Sent from the screen's older values, mail would have gone out as true and
    // undone that change.
    EXPECT_EQ(requestsOf(server, "PUT", "/api/notification/prefs")[2].body,
              QByteArray(R"({"app":{"billing":false,"ops":false,"collab":false,"automation":true,"mail":false}})"));
    EXPECT_FALSE(toggle(screen, "mail")->isChecked()) << "the service's value shows";
    EXPECT_FALSE(shown(screen, "notif-settings-may-have-saved"));
    EXPECT_FALSE(shown(screen, "notif-settings-save-failed"));
}

// A flip whose answer and read-back were both lost marks its switch and is read again by itself, 2 s after
// and twice as long each time, until the service answers: stored, the mark goes; not stored, the switch
// shows the service's value and the save is said to have failed.
class SwitchInDoubtTest : public NotificationSwitchesTest, public ::testing::WithParamInterface<bool> {};

// The service refuses reads from the first save on, whether it stored the flip or not, and cuts
// the save's connection. The screen can settle the question only by reading, which the test
// permits once the attempts after 2 and 4 seconds have failed as well. The pauses run on the
// fixture's clock, and the attempts are counted through the message handler.
TEST_P(SwitchInDoubtTest, AFlipInDoubtIsMarkedAndReadAgainByItselfUntilTheServiceAnswers) {
    const bool stores = GetParam();
    struct Service {
        QJsonObject stored{{"billing", true}, {"ops", true}, {"collab", true}, {"automation", true}, {"mail", true}};
        bool refuseReads = false;
        bool stores = true;
    };
    // Held by the routes: a read may still be on its way when the test ends.
    const auto service = std::make_shared<Service>();
    service->stores = stores;
    server.route("GET", "/api/notification/prefs", [service](const RecordedRequest&) {
        if (service->refuseReads)
            return refusal(500, "INTERNAL_ERROR");
        const QJsonObject data{{"app", service->stored}};
        return Answer::json(200, QJsonDocument(QJsonObject{{"success", true}, {"data", data}}).toJson());
    });
    server.route("GET", "/api/user/consent/marketing", dataJson(R"({"agreed":false})"));
    server.route("PUT", "/api/notification/prefs", [service](const RecordedRequest& request) {
        if (service->stores)
            service->stored = jsonBody(request)["app"].toObject();
        service->refuseReads = true;
        Answer cut;
        cut.closeWithoutAnswer = true;
        return cut;
    });
    signIn();
    auto* screen = open();
    g_readBackFailures = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countReadBackFailures);

    click(toggle(screen, "billing"));
    test::await(screen->settled());
    QApplication::processEvents();
    ASSERT_EQ(g_readBackFailures, 1);
    EXPECT_FALSE(toggle(screen, "billing")->isChecked()) << "kept as flipped";
    EXPECT_TRUE(screen->isUnconfirmed(QStringLiteral("billing")));
    EXPECT_FALSE(screen->isUnconfirmed(QStringLiteral("ops")));
    // The mark is also given as the accessible description, so a screen reader can tell it on the
    // one switch concerned.
    EXPECT_EQ(toggle(screen, "billing")->accessibleDescription(), l().cfgMayHaveSaved());
    EXPECT_TRUE(toggle(screen, "ops")->accessibleDescription().isEmpty());
    EXPECT_TRUE(shown(screen, "notif-settings-may-have-saved"));
    for (const qint64 pause : {2000, 4000}) {
        const int failures = g_readBackFailures;
        // 1999 ms pass without a read and the next one brings it; the second round does the same
        // with 3999 and 4000.
        clock.advance(pause - 1);
        EXPECT_EQ(g_readBackFailures, failures) << "not read before " << pause << " ms";
        clock.advance(1);
        until([&] { return g_readBackFailures > failures; });
        EXPECT_TRUE(screen->isUnconfirmed(QStringLiteral("billing")));
    }
    qInstallMessageHandler(previous);

    service->refuseReads = false;
    // The third pause is twice 4000. This read is answered and settles the flip.
    clock.advance(8000);
    until([&] { return !screen->isUnconfirmed(QStringLiteral("billing")); });
    QApplication::processEvents();
    // billing was on and was flipped off. Stored, the service says off; not stored, it still says
    // on and the switch goes back.
    EXPECT_EQ(toggle(screen, "billing")->isChecked(), !stores);
    EXPECT_TRUE(toggle(screen, "billing")->accessibleDescription().isEmpty());
    EXPECT_FALSE(shown(screen, "notif-settings-may-have-saved"));
    EXPECT_EQ(shown(screen, "notif-settings-save-failed"), !stores);
    EXPECT_EQ(prefBodies().size(), 1) << "never sent again by itself";
}

// Without this function gtest would number the two cases 0 and 1.
INSTANTIATE_TEST_SUITE_P(Settled, SwitchInDoubtTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? std::string("stored") : std::string("notStored");
});

TEST_F(NotificationSwitchesTest, ALoadFailureShowsDefaultsThatCannotBeFlipped) {
    // This answer arrives in good order and is still set aside, because the consent could not be
    // read: the page uses both answers or neither.
    server.route("GET", "/api/notification/prefs", dataJson(R"({"app":{"billing":false}})"));
    server.route("GET", "/api/user/consent/marketing", refusal(500, "INTERNAL_ERROR"));
    signIn();
    auto* screen = open();
    EXPECT_TRUE(shown(screen, "notif-settings-load-failed"));
    EXPECT_TRUE(toggle(screen, "billing")->isChecked()) << "the defaults, not the answered values";
    EXPECT_FALSE(toggle(screen, "promo")->isChecked());
    // Disabled, so a flip cannot save the defaults over values that the member was not shown.
    EXPECT_FALSE(toggle(screen, "billing")->isEnabled());
}

// --- app settings and the language of every open page

class FakeSystemAppearance : public SystemAppearance {
public:
    // A fixed light system keeps the theme checks free of the machine's own setting.
    bool isDark() const override { return false; }
};

// Five pages are open at once, so one choice has to reach pages other than the one it was made on.
// The language is set to Korean before they are built; a text found in English afterwards was
// therefore redrawn.
TEST_F(SettingsScreensTest, ChoosingALanguageRedrawsEveryOpenPage) {
    server.route("GET", "/api/builder/settings/forms", dataJson(kForms));
    server.route("GET", "/api/auth/pending-users", dataJson(R"({"users":[]})"));
    server.route("GET", "/api/auth/approved-users", dataJson(R"({"users":[]})"));
    server.route("GET", "/api/auth/rejected-users", dataJson(R"({"users":[]})"));
    server.route("GET", "/api/roles", dataJson(R"({"roles":[{"id":2,"name":"Member"}]})"));
    server.route("GET", "/api/notification/prefs", dataJson(R"({"app":{}})"));
    server.route("GET", "/api/user/consent/marketing", dataJson(R"({"agreed":false})"));
    signIn();
    // Declared before the binding that is built on it, so it is destroyed after it.
    FakeSystemAppearance system;
    AppearanceBinding binding(*container, system, *scope_, kit::theme::ThemeManager::instance());
    test::await(container->notifier(themeControllerProvider).setLocale(QStringLiteral("ko")));
    auto* app = show(new AppSettingsScreen(*container, [] {}));
    auto* forms = show(new UserSettingsScreen(*container, [] {}));
    auto* employees = show(new EmployeeSettingsScreen(*container, [] {}));
    auto* permissions = show(new PermissionSettingsScreen(*container, [] {}));
    auto* notifications = show(new NotificationSettingsScreen([] {}));
    test::await(notifications->loaded());
    // Two texts compared later belong to loaded states, the empty member list and the group row,
    // so both have to be there before the switch.
    until([&] { return shown(employees, "employeeEmpty") && permissions->model()->rowOf(2) >= 0; });
    EXPECT_TRUE(child<QRadioButton>(app, "localeOption-ko")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(app, "themeOption-system")->isChecked());
    EXPECT_EQ(child<QLabel>(app, "appSettingsTitle")->text(), QStringLiteral("앱 설정"));

    click(child<QRadioButton>(app, "localeOption-en"));
    until([&] { return scope_->localeCode() == QStringLiteral("en"); });
    QApplication::processEvents();
    EXPECT_TRUE(child<QRadioButton>(app, "localeOption-en")->isChecked());
    EXPECT_EQ(child<QLabel>(app, "appSettingsTitle")->text(), QStringLiteral("App Settings"));
    EXPECT_EQ(child<QRadioButton>(app, "themeOption-dark")->text(), QStringLiteral("Dark"));
    // The Korean choice is named in its own language, also while the page is in English.
    EXPECT_EQ(child<QRadioButton>(app, "localeOption-ko")->text(), QStringLiteral("한국어"));
    EXPECT_EQ(child<QLabel>(forms, "userFormsTitle")->text(), QStringLiteral("User Settings"));
    EXPECT_EQ(child<QLabel>(employees, "employeeEmpty")->text(), QStringLiteral("No pending users"));
    // The count is a text held in the model, not in a label, so the model's rows have to be
    // rebuilt for the new language as well.
    EXPECT_EQ(permissions->model()->item(0).count, QStringLiteral("0 permissions"));
    EXPECT_EQ(child<QLabel>(notifications, "notifSettingsTitle")->text(), QStringLiteral("Notifications"));

    click(child<QRadioButton>(app, "themeOption-dark"));
    until([&] { return kit::theme::ThemeManager::instance().isDark(); });
    EXPECT_TRUE(child<QRadioButton>(app, "themeOption-dark")->isChecked());

    // A choice toggled through the accessibility interface applies like a click.
    auto toggleThroughAccessibility = [&](const char* name) {
        // Goes through Qt's accessibility interface as a screen reader would, without a mouse or
        // key event. The toggle action must be offered by the radio button before it is used.
        QAccessibleInterface* choice = QAccessible::queryAccessibleInterface(child<QRadioButton>(app, name));
        ASSERT_TRUE(choice && choice->actionInterface());
        ASSERT_TRUE(choice->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        choice->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    toggleThroughAccessibility("themeOption-light");
    until([&] { return !kit::theme::ThemeManager::instance().isDark(); });
    toggleThroughAccessibility("localeOption-ja");
    until([&] { return scope_->localeCode() == QStringLiteral("ja"); });
    EXPECT_TRUE(child<QRadioButton>(app, "localeOption-ja")->isChecked());
    click(child<QRadioButton>(app, "localeOption-en"));
    until([&] { return scope_->localeCode() == QStringLiteral("en"); });
    click(child<QRadioButton>(app, "themeOption-dark"));
    until([&] { return kit::theme::ThemeManager::instance().isDark(); });
    // The pages share one window; with the others hidden, the pictures show the app settings.
    for (QWidget* page : {static_cast<QWidget*>(forms), static_cast<QWidget*>(employees),
                          static_cast<QWidget*>(permissions), static_cast<QWidget*>(notifications)})
        page->hide();
    saveBothThemes(*window, QStringLiteral("app_settings"));
}

} // namespace
} // namespace vl::test
