// What an assistive tool meets on every main screen of the whole client, with the dev services' data, in a
// narrow and a wide window: the tree under the real engine's window, walked for the faults a tool trips on.
#include "tests/e2e/app_flow_fixture.h"
#include "app/auth/auth_controller.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/dm/message_list/message_list_view.h"
#include "app/screens/dm/message_list/message_rows.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/modal_overlay.h"
#include "tests/support/image_bytes.h"
#include "tests/support/accessibility_walk.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace vl {
namespace {

using e2e::AppFlowTest;

// Faults in what a tool reads are mostly gathered in faults_ and reported together at the end of
// each test, so one run shows them across many screens. ASSERT is kept for steps without which the
// rest of the test makes no sense.
class AccessibilityFlowTest : public AppFlowTest {
protected:
    // The height stays the same, so the width alone picks the narrow or the wide layout. The wait
    // lets the new layout take its place before anything is looked up in it.
    void resizeTo(int width) {
        window_->window()->resize(width, 880);
        QTest::qWait(300);
    }
    // Waits for the screen's own content (an object named `ready`, when given) to show, then for it to settle.
    void openAndSettle(const QString& location, const char* ready) {
        // The location waited for is cut to its first segment: "/dm/c-general" becomes "/dm". A
        // failed ASSERT in here returns from this helper and not from the test, so a caller's next
        // line still runs.
        app()->router().go(location);
        // A wide window opens a channel inside the split layout ("/dm?channel=…").
        ASSERT_TRUE(reaches(location.section(QLatin1Char('/'), 0, 1))) << "stuck at " << this->location().toStdString();
        if (ready) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    // Looked up again on each turn, since the widget may not exist yet or may be
                    // replaced while the screen loads.
                    QWidget* w = find(ready);
                    return w && w->isVisible();
                },
                20000))
                << ready << " not shown at " << location.toStdString();
        }
        // Being visible is not being settled: focus moves and late content may still follow, and
        // this wait applies also when no ready name was given.
        QTest::qWait(800);
    }
    // Collects the tree's faults with the screen and width in front, such as "/inbox at 430: …",
    // so that a line in the final report can be traced to its step. The role table is static and
    // is built on the first call.
    void walk(const QString& where) {
        // The kinds of element whose role a tool reads to know what it does.
        static const test::ExpectedRoles roles{
            {QStringLiteral("homeSummary"), QAccessible::Button},
            {QStringLiteral("homeTile-*"), QAccessible::Button},
            {QStringLiteral("homeAvatar"), QAccessible::Button},
            {QStringLiteral("pageRow"), QAccessible::TreeItem},
            {QStringLiteral("tab-tab-week"), QAccessible::PageTab},
            {QStringLiteral("tab-tab-trend"), QAccessible::PageTab},
            {QStringLiteral("notice_banner"), QAccessible::Button},
            {QStringLiteral("vl::boards::BoardCard"), QAccessible::Button},
            {QStringLiteral("inboxMarkAll"), QAccessible::Button},
            {QStringLiteral("inboxMore"), QAccessible::ButtonMenu},
            {QStringLiteral("sectionLine"), QAccessible::Button},
            {QStringLiteral("segmentTab-*"), QAccessible::PageTab},
            {QStringLiteral("pageScroll"), QAccessible::Document},
            {QStringLiteral("settingsPaneScroll"), QAccessible::PropertyPage},
            {QStringLiteral("dmMembersList"), QAccessible::List},
            {QStringLiteral("dmMember-*"), QAccessible::ListItem},
        };
        for (const QString& fault : test::treeFaults(window_->window(), roles))
            faults_ << where + QStringLiteral(": ") + fault;
    }
    static QAccessible::State stateOf(QWidget* widget) {
        // No interface, or a null widget, gives a default State with its flags off. Such a widget
        // reads as not expandable and not selected, which the checks below then report without a
        // null test of their own.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        return face ? face->state() : QAccessible::State{};
    }
    // A table's line of a "last update" list reads as collapsed, as expanded once pressed, and collapsed again.
    void checkExpanders(const QString& where) {
        // A missing line is a fault and not a failed ASSERT, so the remaining screens are still
        // walked.
        QWidget* line = shown("sectionLine", 5000);
        if (!line) {
            faults_ << where + QStringLiteral(": no table line");
            return;
        }
        // The two flags must be opposites: a line with both expanded and collapsed set, or with
        // neither, is a fault even if one of them matches what is expected.
        const auto expect = [&](bool expanded) {
            const QAccessible::State state = stateOf(line);
            if (!state.expandable || state.expanded != expanded || state.collapsed == expanded)
                faults_ << where + QStringLiteral(": a table line reads %1 where it is %2")
                                       .arg(QLatin1String(!state.expandable ? "not expandable"
                                                          : state.expanded  ? "expanded"
                                                                            : "collapsed"),
                                            QLatin1String(expanded ? "expanded" : "collapsed"));
        };
        // Two presses, with a reading before, between and after. The second press also leaves the
        // list folded as it was found.
        expect(false);
        press(line);
        expect(true);
        press(line);
        expect(false);
    }
    // Exactly the segment shown reads as selected: the first at the start, then each one pressed.
    void checkSegments(const QString& where) {
        // Reads all three segments each time, so a segment left selected next to the chosen one is
        // caught as well as a chosen one that is not selected.
        const auto expect = [&](const char* chosen) {
            for (const char* name : {"segmentTab-pending", "segmentTab-approved", "segmentTab-rejected"}) {
                const bool selected = stateOf(shown(name, 0)).selected;
                if (selected != (QLatin1String(name) == QLatin1String(chosen)))
                    faults_ << where + QStringLiteral(": %1 shown, %2 reads %3")
                                           .arg(QLatin1String(chosen), QLatin1String(name),
                                                QLatin1String(selected ? "selected" : "not selected"));
            }
        };
        expect("segmentTab-pending");
        // Pending is selected at the start, so approved comes first to make a real change, and
        // then pending is pressed to go back. Rejected is not pressed; it is checked to stay
        // unselected throughout.
        for (const char* chosen : {"segmentTab-approved", "segmentTab-pending"}) {
            press(shown(chosen, 0));
            QTest::qWait(200);
            expect(chosen);
        }
    }
    // Each object name must be in the tree, reachable by a tool, on the screen walked last.
    void expectInTree(const QString& where, const QStringList& names) {
        // Starts with all names missing and strikes out those met on the way through the tree, so
        // what is left at the end is the list of faults. It reads the window as it stands and
        // opens nothing itself.
        QStringList missing = names;
        // A std::function, because the lambda has to call itself by name. The depth limit ends the
        // walk even if an interface leads back to one of its parents.
        std::function<void(QAccessibleInterface*, int)> visit = [&](QAccessibleInterface* node, int depth) {
            if (!node || depth > 64)
                return;
            // An interface may have no QObject behind it, as with the items of a view. It has no
            // name to strike out, but its children are still visited.
            if (const QObject* object = node->object())
                missing.removeAll(object->objectName());
            for (int i = 0; i < node->childCount(); ++i)
                visit(node->child(i), depth + 1);
        };
        visit(QAccessible::queryAccessibleInterface(window_->window()), 0);
        for (const QString& name : missing)
            faults_ << where + QStringLiteral(": not in the tree: ") + name;
    }

    // The shown widget of that name (a covered screen keeps its hidden copy in the tree).
    QWidget* shown(const char* name, int ms = 20000) const {
        // Stays null when the time runs out, which is why the wait's own result is dropped and
        // callers test the pointer. With ms at 0 it serves as a look at the present state, also
        // from inside another wait. If several visible widgets share the name, the last one found
        // is returned.
        QWidget* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (QWidget* w : window_->window()->findChildren<QWidget*>(QString::fromLatin1(name)))
                    if (w->isVisible())
                        found = w;
                return found != nullptr;
            },
            ms);
        return found;
    }
    static QString describeFocus() {
        // The "(hidden)" mark tells a focus left behind on a covered screen from one on the wrong
        // visible control, for example "QWidget 'chat_info' (hidden)".
        QWidget* f = QApplication::focusWidget();
        return f ? QStringLiteral("%1 '%2'%3")
                       .arg(QString::fromLatin1(f->metaObject()->className()), f->objectName(),
                            f->isVisible() ? QString() : QStringLiteral(" (hidden)"))
                 : QStringLiteral("nothing");
    }
    // A keyboard member on `control` presses it.
    static void press(QWidget* control, Qt::Key key = Qt::Key_Space) {
        // The Tab reason makes this count as focus reached by keyboard, as opposed to a click or a
        // call from code. The key then goes to the control itself; with Key_Tab the same helper
        // moves on from it to the next stop.
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, key);
    }
    // The screen opened by `opener` holds the focus on a control of its own, and its Back gives the focus
    // back to `opener`.
    // `whileOpen` runs while the screen is open. An opener that the screen below rebuilt meanwhile is found
    // again by its name.
    void openAndComeBack(const QString& where, QWidget* opener, const char* screenName, const char* backName,
                         Qt::Key key = Qt::Key_Space, const std::function<void()>& whileOpen = {}) {
        // Location and name are taken before the press: afterwards the location has changed, and
        // the opener may be gone with its name. The QPointer turns null if the opener is deleted,
        // which picks the way of comparing at the end.
        const QString from = location();
        const QPointer<QWidget> openerLeft = opener;
        const QString openerName = opener->objectName();
        press(opener, key);
        QWidget* screen = shown(screenName);
        if (!screen) {
            faults_ << where + QStringLiteral(": did not open ") + QLatin1String(screenName);
            return;
        }
        QTest::qWait(800);
        QWidget* focused = QApplication::focusWidget();
        // Having some focus is not enough. It must be visible and inside the new screen, so a
        // focus still held by the opener underneath is reported.
        if (!focused || !focused->isVisible() || !screen->isAncestorOf(focused))
            faults_ << where + QStringLiteral(": the screen opened, the focus is on ") + describeFocus();
        walk(where);
        if (whileOpen)
            whileOpen();
        QWidget* back = nullptr;
        // Searched for after whileOpen has run, so a Back that was rebuilt in the meantime is
        // found. Hidden copies of the same name are passed over.
        for (QWidget* w : screen->findChildren<QWidget*>(QString::fromLatin1(backName)))
            if (w->isVisible())
                back = w;
        if (!back) {
            faults_ << where + QStringLiteral(": no Back ") + QLatin1String(backName);
            return;
        }
        press(back);
        // A wrong location is noted and the focus is still checked, since the two can go wrong
        // independently.
        if (!reaches(from, 5000))
            faults_ << where + QStringLiteral(": Back went to ") + location();
        QTest::qWait(500);
        QWidget* returned = QApplication::focusWidget();
        // An opener that still exists must itself hold the focus, so a second widget of the same
        // name does not pass. If it was deleted, a visible widget with its name is accepted in its
        // place.
        if (openerLeft ? returned != openerLeft
                       : !returned || !returned->isVisible() || returned->objectName() != openerName)
            faults_ << where + QStringLiteral(": back, the focus is on ") + describeFocus();
    }

    // Another member posts a photo to the general channel, as that member's composer would.
    void postPhotoAsAnotherMember() {
        // A network manager of its own keeps this sign-in apart from the session of the window
        // under test, which stays signed in as the owner. Failures here are ASSERTs in a helper,
        // so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
        QNetworkAccessManager net;
        QNetworkRequest signin{QUrl(services_.api() + QStringLiteral("/api/auth/signin"))};
        signin.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        signin.setRawHeader("x-client-platform", "mobile");
        QNetworkReply* answer = net.post(signin, QJsonDocument(QJsonObject{{"email", "member@velmora.test"},
                                                                           {"password", test::kDevDemoPassword},
                                                                           {"rememberMe", true},
                                                                           {"supportsEvictConfirm", true}})
                                                     .toJson(QJsonDocument::Compact));
        // The wait runs the event loop, without which the reply would make no progress.
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer->isFinished(); }, 10000));
        const QString token = QJsonDocument::fromJson(answer->readAll())
                                  .object()
                                  .value("auth")
                                  .toObject()
                                  .value("accessToken")
                                  .toString();
        answer->deleteLater();
        // An answer without auth.accessToken, or one that is not JSON, falls through the chain
        // above as an empty string and stops here, before an upload that could not be authorised.
        ASSERT_FALSE(token.isEmpty());
        auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("image/png"));
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral(R"(form-data; name="file"; filename="harbour.png")"));
        file.setBody(test::pngBytes(320, 200, QColor(0x3b, 0x82, 0xf6)));
        form->append(file);
        // No content type is set on the request: the network manager adds the multipart one
        // itself, with the boundary that separates the parts.
        QNetworkRequest upload{QUrl(services_.origin("messenger") + QStringLiteral("/v1/channels/c-general/files"))};
        upload.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        upload.setRawHeader("x-client-platform", "mobile");
        QNetworkReply* sent = net.post(upload, form);
        // The upload reads from the form while it runs, so the form must outlive post(). As a
        // child of the reply it is deleted together with it.
        form->setParent(sent);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sent->isFinished(); }, 10000));
        // The photo has to be stored before the tests look for it in the drawer and the room, so a
        // status other than 200 ends the helper with the server's answer as the message.
        ASSERT_EQ(sent->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200)
            << sent->readAll().toStdString();
        sent->deleteLater();
    }

    // Filled by the helpers and by the tests' own checks. A test has to look at it at the end, or
    // what the helpers found goes unreported.
    QStringList faults_;
};

TEST_F(AccessibilityFlowTest, EveryMainScreenReadsRightToAssistiveTools) {
    // The ready name is a widget that shows once the screen has its content. With nullptr, the
    // screen gets the fixed settling time and no more.
    const struct {
        const char* location;
        const char* ready;
    } screens[] = {
        {"/home", "homeSummary"},
        {"/page", "pageRow"},
        {"/page/p-dashboard", "tab-tab-week"},
        {"/page/p-sales", nullptr},
        {"/page/p-home", "sectionLine"},
        {"/inbox", "inboxList"},
        {"/dm", "dmChannelList"},
        {"/dm/c-general", "notice_banner"},
        {"/dm/c-general/settings", "dmSettings"},
        {"/dm/c-general/drawer", "dmDrawerTabs"},
        {"/me", "meMenu-account"},
        {"/me/settings/employee", "segmentTab-pending"},
        {"/settings", "wideSettingsScreen"},
    };
    // The sign-in screen is walked at both widths first, as the form is used up by the sign-in
    // that follows.
    for (const int width : {430, 1300}) {
        resizeTo(width);
        walk(QStringLiteral("sign-in at %1").arg(width));
    }
    signInThroughTheForm(QStringLiteral("owner@velmora.test"), QStringLiteral("velmora-demo-1"));
    for (const int width : {430, 1300}) {
        resizeTo(width);
        // Thirteen screens at two widths make 26 walks in one session. The extra checks come after
        // the walk, on the screen that is still open, since they press controls and change its
        // state.
        for (const auto& screen : screens) {
            const QString where = QStringLiteral("%1 at %2").arg(QLatin1String(screen.location)).arg(width);
            openAndSettle(QString::fromLatin1(screen.location), screen.ready);
            walk(where);
            if (QLatin1String(screen.location) == QLatin1String("/inbox"))
                expectInTree(where, {QStringLiteral("inboxTitle"), QStringLiteral("inboxMore"),
                                     QStringLiteral("inboxChip-all")});
            if (QLatin1String(screen.location) == QLatin1String("/page/p-home"))
                checkExpanders(where);
            if (QLatin1String(screen.location) == QLatin1String("/me/settings/employee"))
                checkSegments(where);
        }
    }

    // The reaction picker over a wide room: its stops read right, and closing it gives the focus back to the
    // conversation rather than to the rail's first tab.
    openAndSettle(QStringLiteral("/dm/c-general"), "notice_banner");
    // The loop above ended at 1300, so this is the wide room, where a right click on a message
    // opens the picker.
    auto* list = window_->window()->findChild<MessageListView*>();
    ASSERT_NE(list, nullptr);
    // Searches upwards from the newest row for one that has a bubble, as not every row needs to
    // have one. With no such row the index ends at -1, which the ASSERT catches before it is used.
    int row = list->messageModel()->rowCount() - 1;
    while (row >= 0 && list->layoutOf(row).bubble.isEmpty())
        --row;
    ASSERT_GE(row, 0) << "no message in the room";
    // The row is scrolled into view first, because the click below needs a point inside the
    // viewport. The focus is put on the list so that there is a known place for it to come back
    // to.
    list->scrollTo(list->messageModel()->index(row));
    list->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(list->hasFocus());
    // The bubble's rectangle is relative to its row, so the row's top left corner is added to get
    // a point in the viewport.
    QTest::mouseClick(list->viewport(), Qt::RightButton, {},
                      list->rowRect(row).topLeft() + list->layoutOf(row).bubble.center());
    QWidget* picker = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (picker = find("reaction_picker")) && picker->isVisible(); }, 5000));
    QTest::qWait(300);
    walk(QStringLiteral("reaction picker at 1300"));
    // Esc goes to whatever holds the focus, as a real key would, so this also covers that the
    // picker's stops let Esc through to close it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The picker may be deleted or merely hidden when closed; both count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !find("reaction_picker") || !find("reaction_picker")->isVisible(); }));
    QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(focused, list) << "focus went to " << (focused ? focused->objectName().toStdString() : "nothing");

    EXPECT_TRUE(faults_.isEmpty()) << faults_.join(QLatin1Char('\n')).toStdString();
}

// Screens opened by their buttons, as a member opens them, and left with their Back; and window resizes.
TEST_F(AccessibilityFlowTest, OpeningAScreenMovesTheFocusIntoItAndBackReturnsIt) {
    signInThroughTheForm(QStringLiteral("owner@velmora.test"), QStringLiteral("velmora-demo-1"));
    resizeTo(1300);

    openAndSettle(QStringLiteral("/dm/c-general"), "chat_info");
    openAndComeBack(QStringLiteral("channel information at 1300"), shown("chat_info"), "dmSettings", "dmBack");

    openAndSettle(QStringLiteral("/me"), "meMenu-account");
    const struct {
        const char* button;
        const char* screen;
        const char* back;
    } meScreens[] = {
        {"meMenu-account", "accountSettingsScreen", "accountBack"},
        {"meMenu-employee", "employeeSettingsScreen", "employeesBack"},
        {"meSettingsButton", "appSettingsScreen", "appSettingsBack"},
    };
    // Each round ends with Back on Me, so the next button is there without opening the location
    // again. This relies on the entries all being opened from Me.
    for (const auto& entry : meScreens)
        openAndComeBack(QLatin1String(entry.button) + QStringLiteral(" at 1300"), shown(entry.button), entry.screen,
                        entry.back);
    // Narrow, the settings cover the whole shell and its bottom bar; Back still returns to the gear.
    resizeTo(430);
    openAndSettle(QStringLiteral("/me"), "meSettingsButton");
    openAndComeBack(QStringLiteral("meSettingsButton at 430"), shown("meSettingsButton"), "appSettingsScreen",
                    "appSettingsBack");
    // The member's profile changes behind the settings (a change in doubt shown, then read again once Me
    // shows): Me is built anew each time, and Back still finds the gear.
    const auto session = [&] { return container().read(authControllerProvider); };
    const std::int64_t memberId = session().valueOrNull()->user->id;
    openAndComeBack(QStringLiteral("meSettingsButton at 430, profile changed meanwhile"), shown("meSettingsButton"),
                    "appSettingsScreen", "appSettingsBack", Qt::Key_Space, [&] {
                        // Runs while the settings cover Me, so Me changes out of sight and the
                        // opener pressed earlier may be deleted. That is the case in which
                        // openAndComeBack falls back on the name.
                        container()
                            .notifier(authControllerProvider)
                            .showUnconfirmed(memberId, ProfileField::name, QStringLiteral("Renamed Owner"));
                        QTest::qWait(300);
                    });
    // The value can be absent while the profile is being read, so it is tested before its
    // unconfirmed changes. An empty set means that the second reading has arrived.
    if (!QTest::qWaitFor([&] { return session().valueOrNull() && session().valueOrNull()->unconfirmed.isEmpty(); },
                         10000))
        faults_ << QStringLiteral("the profile was not read again on Me");
    QTest::qWait(300);
    // A second look at the focus: Back has already been checked, but the new reading can rebuild
    // Me once more and take the focused gear with it.
    if (QWidget* focused = QApplication::focusWidget();
        !focused || !focused->isVisible() || focused->objectName() != QLatin1String("meSettingsButton"))
        faults_ << QStringLiteral("Me rebuilt with the profile read again: the focus is on ") + describeFocus();
    resizeTo(1300);

    // A resize keeps the focus on the destination it is on, from the rail to the bar and back.
    openAndSettle(QStringLiteral("/home"), "homeSummary");
    for (const char* tab : {"railHome", "railChat"}) {
        QWidget* railItem = shown(tab);
        ASSERT_NE(railItem, nullptr) << tab;
        // Home is already the open destination in the first round. Chat has to be opened first, so
        // that the resize is tested on the item of the current destination.
        if (QLatin1String(tab) == QLatin1String("railChat")) {
            press(railItem);
            ASSERT_TRUE(reaches(QStringLiteral("/dm")));
            QTest::qWait(500);
        }
        // Set again because opening a screen may have moved the focus into it.
        railItem->setFocus(Qt::TabFocusReason);
        // The rail and the bottom bar have separate widgets for the same destination. The
        // accessible name is what links them: in the narrow window the focus must be on a
        // BottomNavItem that has the rail item's name.
        const QString name = railItem->accessibleName();
        resizeTo(430);
        QWidget* focused = QApplication::focusWidget();
        if (!focused || !focused->isVisible() || !focused->inherits("vl::kit::ui::BottomNavItem") ||
            focused->accessibleName() != name)
            faults_ << QStringLiteral("%1 resized to 430: the focus is on %2").arg(name, describeFocus());
        resizeTo(1300);
        // Compared by pointer, so coming back to the wide window must return the focus to the same
        // rail item and not to another one with an equal name.
        if (QApplication::focusWidget() != railItem)
            faults_ << QStringLiteral("%1 resized to 1300: the focus is on %2").arg(name, describeFocus());
    }

    // A page opened from the tree of a narrow window.
    resizeTo(430);
    openAndSettle(QStringLiteral("/page"), "pageRow");
    QWidget* row = nullptr;
    // The rows of the page tree share one object name; the pageId property tells them apart.
    for (QWidget* w : window_->window()->findChildren<QWidget*>(QStringLiteral("pageRow")))
        if (w->isVisible() && w->property("pageId").toString() == QLatin1String("p-dashboard"))
            row = w;
    ASSERT_NE(row, nullptr);
    openAndComeBack(QStringLiteral("page from the tree at 430"), row, "nativePageScreen", "pageBackButton",
                    Qt::Key_Return);

    EXPECT_TRUE(faults_.isEmpty()) << faults_.join(QLatin1Char('\n')).toStdString();
}

// A keyboard member sees where the focus went, and a tool reads one focused element in the member's language.
TEST_F(AccessibilityFlowTest, AKeyboardMemberSeesTheRingAndToolsReadOneFocusInTheWindowsLanguage) {
    signInThroughTheForm(QStringLiteral("owner@velmora.test"), QStringLiteral("velmora-demo-1"));
    resizeTo(430);
    // Looks at direct children alone, so a ring that belongs to a control nested inside does not
    // count. Without a focused widget the answer is no.
    const auto ringShown = [](QWidget* w) {
        auto* ring = w ? w->findChild<kit::ui::FocusRing*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
        return ring && ring->isVisible();
    };
    // Called anew in each round, because the tree is opened again and a row from the round before
    // may no longer exist. The return type is spelled out as the lambda returns both a widget and
    // nullptr.
    const auto dashboardRow = [&]() -> QWidget* {
        for (QWidget* w : window_->window()->findChildren<QWidget*>(QStringLiteral("pageRow")))
            if (w->isVisible() && w->property("pageId").toString() == QLatin1String("p-dashboard"))
                return w;
        return nullptr;
    };

    // A page opened with Return focuses its Back with the ring; opened with a click, without.
    for (const bool byKeyboard : {true, false}) {
        // Both rounds start from the tree again, since the one before ended on the page.
        openAndSettle(QStringLiteral("/page"), "pageRow");
        QWidget* row = dashboardRow();
        ASSERT_NE(row, nullptr);
        if (byKeyboard)
            press(row, Qt::Key_Return);
        else
            QTest::mouseClick(row, Qt::LeftButton);
        QWidget* screen = shown("nativePageScreen");
        ASSERT_NE(screen, nullptr);
        QTest::qWait(800);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused && screen->isAncestorOf(focused)) << describeFocus().toStdString();
        // Checks both directions: a ring missing after Return is as wrong as a ring shown after a
        // click.
        EXPECT_EQ(ringShown(focused), byKeyboard)
            << (byKeyboard ? "Return" : "click") << " focused " << describeFocus().toStdString();
    }

    // Tab into the drawer's list: the list alone reads as focused, and every stop has a name.
    openAndSettle(QStringLiteral("/dm/c-general/drawer"), "dmDrawerTabs");
    QWidget* tabs = shown("dmDrawerTabs");
    ASSERT_NE(tabs, nullptr);
    // Puts the focus on the tabs and sends Tab from there, so the focus moves on to the next stop.
    // The walk below then reads the tree with the focus in its new place.
    press(tabs, Qt::Key_Tab);
    QTest::qWait(200);
    walk(QStringLiteral("drawer list at 430"));

    // In Korean, nothing the kit names reads in English, the sheet's grip included.
    LocalizationScope::current()->setLocale(QStringLiteral("ko"));
    QTest::qWait(300);
    openAndSettle(QStringLiteral("/dm/c-general"), "notice_banner");
    auto* list = window_->window()->findChild<MessageListView*>();
    ASSERT_NE(list, nullptr);
    // The same search for a row with a bubble as in the wide room, but at 430 the right click
    // brings up a sheet with a drag handle.
    int row = list->messageModel()->rowCount() - 1;
    while (row >= 0 && list->layoutOf(row).bubble.isEmpty())
        --row;
    ASSERT_GE(row, 0) << "no message in the room";
    list->scrollTo(list->messageModel()->index(row));
    QTest::mouseClick(list->viewport(), Qt::RightButton, {},
                      list->rowRect(row).topLeft() + list->layoutOf(row).bubble.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("sheetDragHandle", 0) != nullptr; }, 5000));
    // Matched as whole names, so a longer text that merely contains one of these words is not
    // reported.
    const QStringList english{QStringLiteral("Sheet handle"), QStringLiteral("Sheet height"), QStringLiteral("Dismiss"),
                              QStringLiteral("Retry")};
    // Hidden widgets are read too, so a name left in English is found even where it is not on view
    // at this moment.
    for (QWidget* w : window_->window()->findChildren<QWidget*>())
        if (english.contains(w->accessibleName()) || english.contains(w->accessibleDescription()))
            faults_ << QStringLiteral("in Korean, %1 '%2' reads %3")
                           .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                                w->accessibleName());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    LocalizationScope::current()->setLocale(QStringLiteral("en"));

    EXPECT_TRUE(faults_.isEmpty()) << faults_.join(QLatin1Char('\n')).toStdString();
}

// A photo of the drawer opened by keyboard: its viewer reads as one focused photo, and closing it with Esc
// gives the focus back to the photo, in a wide and a narrow window.
TEST_F(AccessibilityFlowTest, APhotoViewerClosedWithEscGivesTheFocusBackToThePhoto) {
    signInThroughTheForm(QStringLiteral("owner@velmora.test"), QStringLiteral("velmora-demo-1"));
    // Without the photo there is no tile to open, so a failure inside the helper has to end this
    // test too.
    ASSERT_NO_FATAL_FAILURE(postPhotoAsAnotherMember());

    // Opened by keyboard in a wide and a narrow window, and by a click.
    for (const auto& [width, byMouse] : {std::pair{1300, false}, {430, false}, {430, true}}) {
        resizeTo(width);
        const QString where = QStringLiteral("photo viewer at %1%2").arg(width).arg(byMouse ? " (clicked)" : "");
        openAndSettle(QStringLiteral("/dm/c-general/drawer"), "dmDrawerTabs");
        QWidget* tile = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The part of the name after the dash differs from item to item, so the prefix is
                // matched. The wait covers the time the drawer needs to load its items.
                for (QWidget* w : window_->window()->findChildren<QWidget*>())
                    if (w->isVisible() && w->objectName().startsWith(QLatin1String("dmDrawerItem-")))
                        tile = w;
                return tile != nullptr;
            },
            10000))
            << where.toStdString();
        if (byMouse)
            QTest::mouseClick(tile, Qt::LeftButton);
        else
            press(tile);
        QWidget* viewer = shown("chat_image_viewer", 5000);
        ASSERT_NE(viewer, nullptr) << where.toStdString();
        QTest::qWait(500);
        walk(where);
        // Closing may hide the viewer or delete it; the QPointer lets the wait below ask about it
        // in both cases.
        QPointer<QWidget> open(viewer);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return open.isNull() || !open->isVisible(); }, 5000));
        QTest::qWait(300);
        // The tile must get the focus back after a click as well, not just after the keyboard.
        if (QApplication::focusWidget() != tile)
            faults_ << where + QStringLiteral(": closed with Esc, the focus is on ") + describeFocus();

        // The same photo opened with Return in the conversation: back on the conversation, at that photo.
        openAndSettle(QStringLiteral("/dm/c-general"), "notice_banner");
        const QString inRoom =
            QStringLiteral("photo of the conversation at %1%2").arg(width).arg(byMouse ? " (clicked)" : "");
        MessageListView* list = nullptr;
        // More than one conversation view can exist in the window, so the visible one is taken.
        for (auto* l : window_->window()->findChildren<MessageListView*>())
            if (l->isVisible())
                list = l;
        ASSERT_NE(list, nullptr) << inRoom.toStdString();
        int row = -1;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Goes from the newest row upwards and stops at the first file whose prefix is
                // "image". It is repeated until the posted photo has reached the model; rowAt can
                // give null, which is skipped.
                for (int i = list->messageModel()->rowCount() - 1; i >= 0 && row < 0; --i)
                    if (const MessageRow* r = list->messageModel()->rowAt(i);
                        r && r->kind == MessageRowKind::File && r->filePrefix() == QLatin1String("image"))
                        row = i;
                return row >= 0;
            },
            10000))
            << inRoom.toStdString();
        const QModelIndex photo = list->messageModel()->index(row);
        list->scrollTo(photo);
        if (byMouse) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->rowRect(row).topLeft() + list->layoutOf(row).bubble.center());
        } else {
            // Return acts on the current item, so the list needs both the focus and the photo as
            // its current index. In the click branch neither is set by hand.
            list->setFocus(Qt::TabFocusReason);
            list->setCurrentIndex(photo);
            QTest::keyClick(list, Qt::Key_Return);
        }
        viewer = shown("chat_image_viewer", 5000);
        ASSERT_NE(viewer, nullptr) << inRoom.toStdString();
        QTest::qWait(500);
        walk(inRoom);
        QPointer<QWidget> shownViewer(viewer);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownViewer.isNull() || !shownViewer->isVisible(); }, 5000));
        QTest::qWait(300);
        // Two conditions: the focus is on the list, and its current item is the photo. With the
        // first alone, a keyboard member would land in the right list but lose the place.
        if (QApplication::focusWidget() != list || list->currentIndex() != photo)
            faults_ << inRoom + QStringLiteral(": closed with Esc, the focus is on ") + describeFocus();
    }

    EXPECT_TRUE(faults_.isEmpty()) << faults_.join(QLatin1Char('\n')).toStdString();
}

// A member who reached a button by keyboard presses it with Return or keypad Enter, as with Space, on every
// kind of button the screens have: a tool button, a push button, a tile holding a picture.
TEST_F(AccessibilityFlowTest, ReturnAndKeypadEnterPressTheFocusedButtonEverywhere) {
    signInThroughTheForm(QStringLiteral("owner@velmora.test"), QStringLiteral("velmora-demo-1"));
    ASSERT_NO_FATAL_FAILURE(postPhotoAsAnotherMember());
    resizeTo(430);
    const auto overlayShown = [](const char* name) {
        // Returns a predicate to be asked later, during the wait. A null name accepts whichever
        // overlay is on top.
        return [name] {
            kit::ui::ModalOverlay* top = kit::ui::ModalOverlay::topmost();
            return top && top->isVisible() && (!name || top->objectName() == QLatin1String(name));
        };
    };
    const struct {
        const char* what;
        const char* location;
        const char* button; // a trailing '-' takes the first shown whose name starts so
        // Tells by its effect that the button was pressed: a changed location, or a viewer or
        // overlay that is now shown.
        std::function<bool()> pressed;
    } buttons[] = {
        {"page Back", "/page/p-dashboard", "pageBackButton",
         [&] { return !location().startsWith(QLatin1String("/page/p-dashboard")); }},
        {"grid Add row", "/page/p-sales", "board-add-row", overlayShown(nullptr)},
        {"channel settings' Chat drawer", "/dm/c-general/settings", "dmDrawerRow",
         [&] { return location().endsWith(QLatin1String("/drawer")); }},
        {"drawer photo tile", "/dm/c-general/drawer", "dmDrawerItem-",
         [&] { return shown("chat_image_viewer", 0) != nullptr; }},
        {"note picture", "/page/p-handbook", "noteImage", overlayShown("authImageViewer")},
    };
    for (const auto& b : buttons)
        for (const auto& [keyName, key, modifiers] :
             {std::tuple{"Return", Qt::Key_Return, Qt::KeyboardModifiers{}},
              std::tuple{"keypad Enter", Qt::Key_Enter, Qt::KeyboardModifiers{Qt::KeypadModifier}}}) {
            const QString where = QStringLiteral("%1 with %2").arg(QLatin1String(b.what), QLatin1String(keyName));
            // Opened afresh for each of the ten runs, as the press before may have left the
            // screen. No ready name is given because the search below waits for the button itself.
            openAndSettle(QString::fromLatin1(b.location), nullptr);
            const QLatin1String name(b.button);
            QWidget* button = nullptr;
            (void)QTest::qWaitFor(
                [&] {
                    for (QWidget* w : window_->window()->findChildren<QWidget*>())
                        if (w->isVisible() &&
                            (name.endsWith(u'-') ? w->objectName().startsWith(name) : w->objectName() == name))
                            button = w;
                    return button != nullptr;
                },
                20000);
            if (!button) {
                faults_ << where + QStringLiteral(": no button shown");
                continue;
            }
            QTest::qWait(300);
            button->setFocus(Qt::TabFocusReason);
            // Keypad Enter is a key code of its own and carries the keypad modifier, so a button
            // that handles Return alone fails the second round.
            QTest::keyClick(button, key, modifiers);
            if (!QTest::qWaitFor(b.pressed, 10000))
                faults_ << where + QStringLiteral(": nothing happened");
            // Closes what the press opened, so that it does not cover the next screen. Overlays
            // can lie on top of one another, hence up to three turns; with none open nothing
            // happens, and the fixed count keeps an overlay that stays from looping forever.
            for (int i = 0; i < 3; ++i)
                if (kit::ui::ModalOverlay* open = kit::ui::ModalOverlay::topmost())
                    open->finish();
            QTest::qWait(300);
        }

    EXPECT_TRUE(faults_.isEmpty()) << faults_.join(QLatin1Char('\n')).toStdString();
}

// What a room and a page already open name follows a switch of the language, as what opens after it does.
TEST_F(AccessibilityFlowTest, AnOpenRoomAndPageReadInTheLanguageSwitchedTo) {
    signInThroughTheForm(QStringLiteral("owner@velmora.test"), QStringLiteral("velmora-demo-1"));
    resizeTo(430);
    // The comparison is exact and minds upper and lower case, so "checked" and "Checked" are both
    // listed.
    const QStringList english{QStringLiteral("Messages"), QStringLiteral("Expand"),     QStringLiteral("Collapse"),
                              QStringLiteral("Image"),    QStringLiteral("checked"),    QStringLiteral("unchecked"),
                              QStringLiteral("Checked"),  QStringLiteral("Not checked")};
    for (const auto& [location, ready] :
         {std::pair{"/page/p-handbook", "noteImage"}, std::pair{"/dm/c-general", "notice_banner"}}) {
        openAndSettle(QString::fromLatin1(location), ready);
        // The switch comes after the screen has been opened in English. Opened afterwards, it
        // would be built in Korean from the start and show nothing about names that have to
        // follow.
        LocalizationScope::current()->setLocale(QStringLiteral("ko"));
        QTest::qWait(300);
        // Makes sure the screen is still there after the switch; otherwise the search below could
        // pass with nothing on it to read.
        ASSERT_NE(shown(ready, 0), nullptr) << location;
        for (QWidget* w : window_->window()->findChildren<QWidget*>()) {
            // Takes the name a tool would get, which the interface may work out itself, and uses
            // the widget's own property where there is no interface.
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
            const QString name = face ? face->text(QAccessible::Name) : w->accessibleName();
            // The notice's own text follows this prefix, so it is matched by its start and not as
            // a whole.
            if (english.contains(name) || name.startsWith(QLatin1String("Notice: ")))
                faults_ << QStringLiteral("%1 in Korean: %2 '%3' reads %4")
                               .arg(QLatin1String(location), QString::fromLatin1(w->metaObject()->className()),
                                    w->objectName(), name);
        }
        // Back to English, so that the second screen too is opened in English before its switch.
        LocalizationScope::current()->setLocale(QStringLiteral("en"));
        QTest::qWait(300);
    }
    EXPECT_TRUE(faults_.isEmpty()) << faults_.join(QLatin1Char('\n')).toStdString();
}

// A to-do of the room opened by keyboard, then "Add to board": Esc on the board sheet gives the focus back to
// that to-do, not to the room's Back. Also while another program's window is active (a screen reader's, a
// terminal driving the keys): the window then keeps the to-do as its focus for when it is active again.
TEST_F(AccessibilityFlowTest, EscOnTheBoardSheetGivesTheFocusBackToTheTodo) {
    signInThroughTheForm(QStringLiteral("owner@velmora.test"), QStringLiteral("velmora-demo-1"));
    QWidget* window = window_->window();
    for (const int width : {430, 1300}) {
        for (const bool elsewhere : {false, true}) {
            resizeTo(width);
            const QString where = QStringLiteral("board sheet at %1%2")
                                      .arg(width)
                                      .arg(elsewhere ? QStringLiteral(", another window active") : QString());
            openAndSettle(QStringLiteral("/dm/c-general"), "todoPanelCards");
            // The cast gives null for a missing widget and for one that is no item view, so the
            // ASSERT below covers both.
            auto* cards = qobject_cast<QAbstractItemView*>(shown("todoPanelCards", 0));
            ASSERT_NE(cards, nullptr) << where.toStdString();
            ASSERT_GT(cards->model()->rowCount(), 0);
            const QModelIndex todo = cards->model()->index(0, 0);
            cards->setFocus(Qt::TabFocusReason);
            cards->setCurrentIndex(todo);
            // With no active window the application has no focus widget, although the window still
            // remembers its own. The keys below are therefore sent to named widgets or to the
            // window's focus widget.
            if (elsewhere)
                QApplication::setActiveWindow(nullptr);
            QTest::keyClick(cards, Qt::Key_Return);
            QWidget* add = shown("todoAddToBoard", 5000);
            ASSERT_NE(add, nullptr) << where.toStdString();
            QTest::qWait(300);
            add->setFocus(Qt::TabFocusReason);
            QTest::keyClick(add, Qt::Key_Return);
            ASSERT_NE(shown("boardTargetSheet", 5000), nullptr) << where.toStdString();
            QTest::qWait(800);
            // Asks the window and not the application, which would give null in the rounds without
            // an active window.
            QTest::keyClick(window->focusWidget(), Qt::Key_Escape);
            QTest::qWait(500);
            if (elsewhere) {
                // Made active again before the checks, since QApplication::focusWidget() tells
                // where the window's focus is once that window is active.
                QApplication::setActiveWindow(window);
                QTest::qWait(300);
            }
            // No overlay may be left, whether the board sheet or one below it.
            if (kit::ui::ModalOverlay::topmost())
                faults_ << where + QStringLiteral(": Esc left the sheet open");
            // The list must hold the focus and still have the same to-do as its current item; the
            // list alone would not tell which to-do the member came from.
            if (QApplication::focusWidget() != cards || cards->currentIndex() != todo)
                faults_ << where + QStringLiteral(": closed with Esc, the focus is on ") + describeFocus();
        }
    }
    EXPECT_TRUE(faults_.isEmpty()) << faults_.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace vl
