/*
 * Drives the in-place name and phone rows of the account settings screen against the fixture's
 * in-process fake server, and checks the request sent, the value stored and what the row then
 * shows. The PUT routes write into `member`, and the tests' own profile routes answer from that
 * same object, so a reload shows whatever the service holds at that moment. Saves are made to fail
 * either through two flags read on each request or by routing the path again. Any such change has
 * to come before the save or reload that is meant to meet it, and the checks follow once events
 * have been processed.
 */
#include "app/api/error_messages.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/me/account_settings_screen.h"
#include "kit/http/http_error.h"
#include "tests/app/screens/me/me_fixture.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace vl::test {
namespace {

class AccountSettingsTest : public MeTest {
protected:
    void SetUp() override {
        MeTest::SetUp();
        // The handlers run long after this loop has ended. Each keeps its own copy of `field`,
        // which points to a string literal, so the pointer stays valid for the whole test.
        for (const char* field : {"name", "phone"}) {
            const QByteArray path = QByteArray("/api/user/") + field;
            server.route("PUT", path, [this, field](const RecordedRequest& request) {
                // The refusal returns before anything is written, so `member` keeps its old value
                // after a failed save.
                if (failSaves)
                    return refusal(400, "VALUE_TOO_LONG");
                // The value is stored before the answer is built, so a delayed answer still leaves
                // the change in `member`. Everything that is not "name" goes to the phone, so a
                // third field added to the loop would need its own choice here.
                const QString value = jsonBody(request).value(QString::fromLatin1(field)).toString();
                (QString::fromLatin1(field) == QStringLiteral("name") ? member.name : member.phone) = value;
                Answer answer = data({{"userId", 7}, {"field", field}, {"value", value}});
                if (lateAnswers)
                    answer.delay = std::chrono::milliseconds(1500); // stored, answered after the client gave up
                return answer;
            });
        }
    }
    AccountSettingsScreen* open() { return show(new AccountSettingsScreen(*container, MeNavigation{})); }
    // Finds a child by the row's own object name plus a suffix: for a row named `x`, "Edit" looks
    // up `xEdit`. No match gives null and the callers use the result directly, so the suffixes
    // must agree with the names the row sets.
    static QToolButton* button(InlineEditRow* row, const char* suffix) {
        return row->findChild<QToolButton*>(row->objectName() + QString::fromLatin1(suffix));
    }
    // Reads the label and not the editor, so a test can tell the displayed value from the text
    // being typed.
    static QString shown(InlineEditRow* row) {
        return row->findChild<QLabel*>(row->objectName() + QStringLiteral("Value"))->text();
    }
    // Both flags are looked at when a request arrives, not when the routes are made, so a test can
    // switch them after the screen is open.
    bool failSaves = false;
    bool lateAnswers = false;
};

TEST_F(AccountSettingsTest, NameIsSavedTrimmedAndTheSessionReloads) {
    signIn();
    AccountSettingsScreen* screen = open();
    InlineEditRow* name = screen->nameRow();
    EXPECT_EQ(shown(name), QStringLiteral("Hana Kim"));
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("accountEmailValue"))->text(),
              QStringLiteral("hana@example.com"));
    saveBothThemes(*window, QStringLiteral("me_account"));

    button(name, "Edit")->click();
    ASSERT_TRUE(name->isEditing());
    EXPECT_EQ(name->field()->text(), QStringLiteral("Hana Kim"));
    saveBothThemes(*window, QStringLiteral("me_account_editing"));
    // Save follows the trimmed text: three spaces trim to nothing and disable it, while "  Hana
    // Park " enables it and must reach the service as "Hana Park".
    name->field()->setText(QStringLiteral("   "));
    EXPECT_FALSE(button(name, "Save")->isEnabled()) << "a blank value cannot be saved";
    name->field()->setText(QStringLiteral("  Hana Park "));
    EXPECT_TRUE(button(name, "Save")->isEnabled());
    // The profile may have been read before this point, so only a count that grows after the save
    // shows that the save caused another read.
    const int restores = requestsTo("/api/auth/auto-signin").size();
    test::await(name->save());
    ASSERT_EQ(requestsTo("/api/user/name").size(), 1);
    EXPECT_EQ(jsonBody(requestsTo("/api/user/name").first()).value("name").toString(), QStringLiteral("Hana Park"));
    EXPECT_FALSE(name->isEditing());
    // The reload is not taken to be over when save() is, so events settle before the count and the
    // label are checked.
    settle();
    EXPECT_GT(requestsTo("/api/auth/auto-signin").size(), restores);
    EXPECT_EQ(shown(name), QStringLiteral("Hana Park"));
}

TEST_F(AccountSettingsTest, EmptyPhoneShowsDashAndEditingStartsEmpty) {
    // Cleared before signing in, so the session starts with no phone. The dash is for display
    // only: the editor must open empty, not with "-" in it.
    member.phone.clear();
    signIn();
    AccountSettingsScreen* screen = open();
    InlineEditRow* phone = screen->phoneRow();
    EXPECT_EQ(shown(phone), QStringLiteral("-"));
    button(phone, "Edit")->click();
    EXPECT_TRUE(phone->field()->text().isEmpty());
    EXPECT_FALSE(button(phone, "Save")->isEnabled());
    // Real key events, so the button reacts as it would to a member typing. One character besides
    // the space is enough to enable Save.
    QTest::keyClicks(phone->field(), QStringLiteral(" 0"));
    EXPECT_TRUE(button(phone, "Save")->isEnabled());
}

TEST_F(AccountSettingsTest, CancelDropsTheTypedTextAndAFailedSaveKeepsEditing) {
    signIn();
    AccountSettingsScreen* screen = open();
    InlineEditRow* name = screen->nameRow();
    button(name, "Edit")->click();
    name->field()->setText(QStringLiteral("Typed"));
    button(name, "Cancel")->click();
    EXPECT_FALSE(name->isEditing());
    // The second edit must show "Hana Kim" and not "Typed": the cancelled text may not survive in
    // the field.
    button(name, "Edit")->click();
    EXPECT_EQ(name->field()->text(), QStringLiteral("Hana Kim")) << "editing restarts from the stored value";

    // The service refuses from here on. The row has to keep its editor and the typed text so the
    // member can correct it, and must leave the saving state so that another try is possible.
    failSaves = true;
    name->field()->setText(QStringLiteral("Too long"));
    test::await(name->save());
    EXPECT_TRUE(name->isEditing());
    EXPECT_EQ(name->field()->text(), QStringLiteral("Too long"));
    EXPECT_TRUE(snacks->isShowing());
    EXPECT_FALSE(snacks->currentText().isEmpty());
    EXPECT_FALSE(name->isSaving());
}

// The service stores the name but answers after the client's receive time-out, and the profile is then
// read again: found there, the name is saved with no failure told; not readable (a 503, or a stall to the
// next time-out), the member hears at the first time-out that it may have been saved, the row shows the
// name sent, marked, with no editor left to send it again, and the session read next shows the service's.
struct LateNameCase {
    // Also becomes the last part of the generated test's name, so it must be unique among the
    // cases and hold only letters, digits or underscores.
    const char* name;
    bool readFails;
    // Only has an effect together with readFails, because it is read inside the handler that
    // readFails installs.
    bool readStalls;
    // Lets GoogleTest print a failing case by its name instead of as raw bytes.
    friend void PrintTo(const LateNameCase& c, std::ostream* os) { *os << c.name; }
};

class AccountLateNameTest : public AccountSettingsTest, public ::testing::WithParamInterface<LateNameCase> {};

TEST_P(AccountLateNameTest, ANameStoredTooLateToAnswerIsSavedOrShownAsMaybeSaved) {
    const LateNameCase& c = GetParam();
    signIn();
    // The client gives up after 300 ms while the answer takes 1500 ms, so the save times out
    // although the name is stored. Set after signIn(), so the sign-in does not run under the short
    // limit.
    apiClient().options().receiveTimeout = std::chrono::milliseconds(300);
    lateAnswers = true;
    QStringList toldBeforeReadBack;
    if (c.readFails) {
        // Routed after signIn(), so the session starts from normal answers. The handler notes what
        // the snack bar says at the moment each read arrives, which is how the order of message
        // and read is checked further down.
        server.route("POST", "/api/auth/auto-signin", [&](const RecordedRequest&) {
            toldBeforeReadBack.append(snacks->currentText());
            Answer answer = refusal(503, "UNAVAILABLE");
            answer.hang = c.readStalls;
            return answer;
        });
    }
    AccountSettingsScreen* screen = open();
    InlineEditRow* name = screen->nameRow();
    button(name, "Edit")->click();
    name->field()->setText(QStringLiteral("Hana Park"));
    test::await(name->save());
    // Checked first because the rest means nothing otherwise: the name must be at the service
    // although the client got no answer.
    ASSERT_EQ(member.name, QStringLiteral("Hana Park")) << "the service stored the name";
    const QString maybe = scope_->localizations().meMayHaveSaved();
    auto* note = name->findChild<QLabel*>(QStringLiteral("accountNameUnconfirmed"));
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(name->isEditing()) << "nothing left to send again";
    EXPECT_EQ(shown(name), QStringLiteral("Hana Park"));
    // The read-back found the name, so this counts as a plain success: no message, no note and no
    // mark. What follows concerns only the cases where the read failed.
    if (!c.readFails) {
        EXPECT_FALSE(snacks->isShowing()) << snacks->currentText().toStdString();
        EXPECT_FALSE(note->isVisibleTo(name));
        EXPECT_EQ(state().user->name, QStringLiteral("Hana Park"));
        EXPECT_TRUE(state().isAuthenticated);
        return;
    }
    // One entry equal to the sentence proves two things: the profile was read back exactly once,
    // and the member had been told before that read. A message shown only after the failed read
    // would leave a different text here.
    EXPECT_EQ(toldBeforeReadBack, QStringList{maybe}) << "told at the first time-out";
    ASSERT_TRUE(snacks->isShowing());
    EXPECT_EQ(snacks->currentText(), maybe);
    EXPECT_TRUE(name->isUnconfirmed());
    EXPECT_TRUE(note->isVisibleTo(name));
    EXPECT_EQ(note->text(), maybe);
    EXPECT_TRUE(state().isAuthenticated);
    EXPECT_EQ(state().user->name, QStringLiteral("Hana Park")) << "the session shows it as sent, marked";
    EXPECT_TRUE(state().isUnconfirmed(ProfileField::name));
    // A new language keeps what was sent; the session read again shows what the service holds.
    scope_->setLocale(QStringLiteral("ko"));
    // The row gets its chance to redraw. The note is then compared with a freshly fetched
    // sentence, since `maybe` still holds the wording of the former language.
    QApplication::processEvents();
    EXPECT_EQ(shown(name), QStringLiteral("Hana Park"));
    EXPECT_EQ(note->text(), scope_->localizations().meMayHaveSaved());
    // A third name is needed: with "Hana Park" the check below would pass even if the row merely
    // kept what was sent.
    member.name = QStringLiteral("Hana Lee"); // another change meanwhile
    server.route("POST", "/api/auth/auto-signin",
                 [this](const RecordedRequest&) { return Answer::json(200, member.signinBody()); });
    EXPECT_TRUE(test::await(container->notifier(authControllerProvider).reloadProfile()));
    QApplication::processEvents();
    EXPECT_EQ(shown(name), QStringLiteral("Hana Lee"));
    EXPECT_FALSE(name->isUnconfirmed());
    EXPECT_FALSE(note->isVisibleTo(name));
}

// The name save's answer is lost and the profile cannot be read; read later, the profile still holds the
// old name: the change was not stored, and the row says so and offers the typed name again.
TEST_F(AccountSettingsTest, ANameFoundNotStoredLaterIsOfferedAgain) {
    signIn();
    const QString before = member.name;
    // Replaces the handler from SetUp, so nothing writes to `member`. To the client this looks
    // like the late case: no answer, and no way to know whether the name was stored.
    server.route("PUT", "/api/user/name", Answer{.closeWithoutAnswer = true}); // never stored
    server.route("POST", "/api/auth/auto-signin", [](const RecordedRequest&) { return refusal(503, "UNAVAILABLE"); });
    AccountSettingsScreen* screen = open();
    InlineEditRow* name = screen->nameRow();
    button(name, "Edit")->click();
    name->field()->setText(QStringLiteral("Hana Park"));
    test::await(name->save());
    ASSERT_TRUE(state().isUnconfirmed(ProfileField::name));
    EXPECT_FALSE(name->isEditing());

    // The profile can be read again and still holds the old name, not the one sent. That settles
    // the doubt, so the row reopens its editor with "Hana Park" while the session goes back to
    // `before`.
    server.route("POST", "/api/auth/auto-signin",
                 [this](const RecordedRequest&) { return Answer::json(200, member.signinBody()); });
    EXPECT_TRUE(test::await(container->notifier(authControllerProvider).reloadProfile()));
    QApplication::processEvents();
    EXPECT_EQ(state().user->name, before);
    EXPECT_TRUE(name->isEditing());
    EXPECT_TRUE(name->isOfferedAgain());
    EXPECT_EQ(name->field()->text(), QStringLiteral("Hana Park"));
    auto* note = name->findChild<QLabel*>(QStringLiteral("accountNameUnconfirmed"));
    EXPECT_TRUE(note->isVisibleTo(name));
    EXPECT_EQ(note->text(), scope_->localizations().meNotStored());
    // Once the row has taken the offer, the session no longer lists it, so the same name is not
    // offered a second time.
    EXPECT_TRUE(state().notStored.isEmpty()) << "offered once";
    // Read with the field too, where the focus goes (what a reader hears: screen_reader_test.cpp).
    EXPECT_EQ(QAccessible::queryAccessibleInterface(name->field())->text(QAccessible::Description),
              scope_->localizations().meNotStored());

    // Saved again, it is stored and the note goes.
    server.route("PUT", "/api/user/name", [this](const RecordedRequest& request) {
        // The earlier route never stores, so this one has to write to `member` for the retry to
        // succeed.
        member.name = jsonBody(request).value(QStringLiteral("name")).toString();
        return data({{"userId", 7}, {"field", "name"}, {"value", member.name}});
    });
    test::await(name->save());
    QApplication::processEvents();
    EXPECT_FALSE(name->isEditing());
    EXPECT_FALSE(note->isVisibleTo(name));
    EXPECT_EQ(member.name, QStringLiteral("Hana Park"));
}

// A refusal that comes late (the member may be looking elsewhere by then) is said at the field that holds the
// value typed, as well as in the snack bar; it goes with the next try or a cancel.
TEST_F(AccountSettingsTest, ARefusedNameIsToldAtItsField) {
    signIn();
    server.route("PUT", "/api/user/name", [](const RecordedRequest&) {
        Answer answer = refusal(422, "VALUE_TOO_LONG");
        // Late, but the receive time-out is not shortened in this test, so the client gets a real
        // refusal and not a time-out with an unknown outcome.
        answer.delay = std::chrono::milliseconds(200);
        return answer;
    });
    AccountSettingsScreen* screen = open();
    InlineEditRow* name = screen->nameRow();
    auto* fieldError = name->findChild<QLabel*>(QStringLiteral("accountNameFieldError"));
    ASSERT_NE(fieldError, nullptr);
    button(name, "Edit")->click();
    // The label exists from the start and only its visibility changes. isVisibleTo() asks whether
    // it would show if the row did, so the result does not depend on the window being on screen.
    EXPECT_FALSE(fieldError->isVisibleTo(name));
    name->field()->setText(QStringLiteral("A name far too long"));
    test::await(name->save());
    // The snack bar's text serves as the reference for the label and the accessible description,
    // so all three must carry the same sentence without the test fixing its wording.
    const QString told = snacks->currentText();
    EXPECT_FALSE(told.isEmpty());
    EXPECT_TRUE(fieldError->isVisibleTo(name));
    EXPECT_EQ(fieldError->text(), told);
    EXPECT_EQ(name->field()->accessibleDescription(), told) << "a reader in the field hears it";
    // bottom() is top + height - 1 in Qt. A field at 10 with height 30 has its bottom at 39, so a
    // label starting at 39 or lower passes. geometry() is relative to the parent, so the
    // comparison rests on both sharing one.
    EXPECT_GT(fieldError->geometry().top(), name->field()->geometry().bottom() - 1) << "under the field";
    button(name, "Cancel")->click();
    EXPECT_FALSE(fieldError->isVisibleTo(name));
    button(name, "Edit")->click();
    EXPECT_FALSE(fieldError->isVisibleTo(name)) << "a new edit starts clean";
}

// At the narrow width in Korean, the "not saved" sentence under a name offered again wraps below the field
// instead of squeezing it beside it.
TEST_F(AccountSettingsTest, TheNotSavedLineWrapsBelowTheNameFieldAtNarrowWidthInKorean) {
    // Set before the screen is built, so it is laid out with the Korean texts from the start.
    scope_->setLocale(QStringLiteral("ko"));
    signIn();
    server.route("PUT", "/api/user/name", Answer{.closeWithoutAnswer = true});
    server.route("POST", "/api/auth/auto-signin", [](const RecordedRequest&) { return refusal(503, "UNAVAILABLE"); });
    AccountSettingsScreen* screen = open();
    // The layout checks below are meant for this width; in a wider window the sentence might fit
    // on one line.
    ASSERT_EQ(window->width(), 430);
    InlineEditRow* name = screen->nameRow();
    button(name, "Edit")->click();
    const QString typed = QStringLiteral("Hana Kim Kang");
    name->field()->setText(typed);
    test::await(name->save());
    server.route("POST", "/api/auth/auto-signin",
                 [this](const RecordedRequest&) { return Answer::json(200, member.signinBody()); });
    EXPECT_TRUE(test::await(container->notifier(authControllerProvider).reloadProfile()));
    QApplication::processEvents();
    ASSERT_TRUE(name->isOfferedAgain());
    auto* note = name->findChild<QLabel*>(QStringLiteral("accountNameUnconfirmed"));
    ASSERT_TRUE(note->isVisibleTo(name));
    EXPECT_EQ(note->text(), scope_->localizations().meNotStored());
    QLineEdit* field = name->field();
    EXPECT_GE(note->geometry().top(), field->geometry().bottom()) << "the sentence is under the field";
    // The field must be more than 8 pixels wider than the typed text: a name 100 pixels long needs
    // at least 109, or part of it would scroll out of view.
    EXPECT_GT(field->width(), field->fontMetrics().horizontalAdvance(typed) + 8) << "the whole name shows";
    // Taller than one line of its own font means the sentence takes more than one line.
    EXPECT_GT(note->height(), note->fontMetrics().height()) << "wrapped over lines";
    saveBothThemes(*window, QStringLiteral("me_account_name_not_saved_ko_430"));
}

// The last argument names each test after its case, giving for example
// ReadBack/AccountLateNameTest, the test's name and then /found, instead of a bare index.
INSTANTIATE_TEST_SUITE_P(ReadBack, AccountLateNameTest,
                         ::testing::Values(LateNameCase{"found", false, false}, LateNameCase{"failed", true, false},
                                           LateNameCase{"stalled", true, true}),
                         [](const ::testing::TestParamInfo<LateNameCase>& info) { return info.param.name; });

} // namespace
} // namespace vl::test
