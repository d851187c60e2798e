/*
 * Drives the dialogs for changing the password, changing the email and deleting the account
 * against a scripted account service, and checks the sentence shown, the step reached, the focus
 * and the requests recorded. The shared fixture registers routes that read its member flags when a
 * request arrives, so a test signs in, opens a dialog, sets a flag and then runs the action that
 * should meet it. The service keeps state between requests: a changed password, a new address or a
 * deleted account decides how the next request is answered. Flags stay set until the test changes
 * them. Two plain tests check the password rules and the deletion's error sentences without a
 * window or a service.
 */
#include "app/l10n/app_localizations.h"
#include "app/screens/me/change_email_dialog.h"
#include "app/screens/me/change_password_dialog.h"
#include "app/screens/me/me_ui.h"
#include "app/screens/me/withdraw_dialog.h"
#include "app/widgets/busy_button.h"
#include "kit/async/detached.h"
#include "tests/app/screens/me/me_fixture.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace vl::test {
namespace {

// What the password check and the deletion accept. The password change compares with
// memberPassword instead, which starts out equal to this.
const QString kPassword = QStringLiteral("secret-pass");
// Any other code is answered with "verified" false in an ordinary answer, not with a refusal.
const QString kCode = QStringLiteral("123456");

// The account service as the dialogs meet it: one password, one good code, and switches for an account
// without a password and for a service that cannot be reached.
class DialogTest : public MeTest {
protected:
    // The routes capture the fixture, not copies of its flags, so a test can change the service's
    // behaviour between two presses of the same button without registering anything again.
    void SetUp() override {
        MeTest::SetUp();
        // The order of the checks decides when several flags are set: a dropped connection hides
        // everything else, and an account without a password is refused before the text is
        // compared.
        server.route("POST", "/api/user/verify-password", [this](const RecordedRequest& r) {
            if (unreachable)
                return dropped();
            if (noPassword)
                return refusal(400, "PASSWORD_NOT_SET");
            return jsonBody(r).value("password").toString() == kPassword ? data({{"verified", true}})
                                                                         : refusal(400, "INVALID_PASSWORD");
        });
        // With unreachable set, codeSend is not looked at.
        server.route("POST", "/api/auth/send-verification-code", [this](const RecordedRequest&) {
            if (unreachable)
                return dropped();
            // tooSoon and blocked share the status 429 and differ only in the error code, so a
            // dialog that went by the status alone would mix up "a code is already out" with "no
            // code can pass".
            switch (codeSend) {
            case CodeSend::sent:
                break;
            case CodeSend::sentAnswerLost:
                return dropped(); // mailed, then the connection went
            case CodeSend::tooSoon:
                return refusal(429, "TOO_MANY_REQUESTS");
            case CodeSend::refused:
                return refusal(400, "INVALID_EMAIL");
            case CodeSend::blocked:
                return refusal(429, "EMAIL_BLOCKED");
            }
            return data({{"expiresIn", 600}});
        });
        // A wrong code comes back as an answered request with "verified" false, so a dialog has to
        // read the value; that the request succeeded proves nothing about the code. The blocked
        // case is a real refusal.
        server.route("POST", "/api/auth/verify-email", [this](const RecordedRequest& r) {
            if (unreachable)
                return dropped();
            if (codesBlocked)
                return refusal(429, "EMAIL_BLOCKED");
            return data({{"verified", jsonBody(r).value("code").toString() == kCode}});
        });
        // The failure carries no error code, which leaves the dialog nothing specific to show. A
        // success is stored in the fixture's member, so that a session reloaded afterwards can
        // carry the new address.
        server.route("PUT", "/api/user/email", [this](const RecordedRequest& r) {
            if (emailChangeFails)
                return Answer::json(500, R"({"success":false})");
            member.email = jsonBody(r).value("email").toString();
            return data({{"userId", 7}, {"field", "email"}, {"value", member.email}});
        });
        // The new password is stored before passwordAnswerLost is looked at, so a lost answer
        // leaves the change done. The same request sent again then carries "secret-pass" while the
        // service holds "new-pass-1", and is refused with INVALID_PASSWORD.
        server.route("PUT", "/api/user/password", [this](const RecordedRequest& r) {
            if (unreachable)
                return dropped();
            if (noPassword)
                return refusal(400, "PASSWORD_NOT_SET");
            if (jsonBody(r).value("currentPassword").toString() != memberPassword)
                return refusal(400, "INVALID_PASSWORD");
            memberPassword = jsonBody(r).value("newPassword").toString();
            if (passwordAnswerLost)
                return dropped();
            return data({{"userId", 7}, {"message", "Password changed"}});
        });
        // What a dialog learns of the account's ways to sign in: here just whether there is a
        // password.
        server.route("GET", "/api/auth/social/identities", [this](const RecordedRequest&) {
            return data({{"hasPassword", !noPassword}});
        });
        // The account type is compared first, so a role that changed is reported even if the
        // password is wrong as well. The password is skipped for an account without one. The check
        // for an account already deleted comes last, so a repeated deletion with correct data gets
        // USER_NOT_FOUND.
        server.route("POST", "/api/auth/withdraw", [this](const RecordedRequest& r) {
            if (unreachable)
                return dropped();
            const QJsonObject body = jsonBody(r);
            if (body.value("expectedType").toString() != (member.isOwner ? "company" : "personal"))
                return refusal(409, "WITHDRAW_TYPE_MISMATCH");
            if (!noPassword && body.value("password").toString() != kPassword)
                return refusal(400, "INVALID_PASSWORD");
            if (withdrawn)
                return refusal(404, "USER_NOT_FOUND"); // the account is gone
            withdrawn = true;
            return data({{"withdrawn", true}});
        });
    }
    // Closes the connection in place of an answer. What a route did before returning this stands,
    // which is how "done, but the answer was lost" is played.
    static Answer dropped() {
        Answer a;
        a.closeWithoutAnswer = true;
        return a;
    }
    // Opens the dialog without waiting for it to end: exec() is awaited in a detached task while
    // the test goes on with the pointer returned. The events are run once so that the dialog is up
    // before the first check.
    template <class D>
    D* openDialog(D* dialog) {
        window->show();
        // The dialog is passed as a parameter and not captured, because a coroutine's frame keeps
        // its parameters while a lambda's captures go with the temporary lambda at the end of this
        // statement.
        kit::startDetached("test", [](D* d) -> QCoro::Task<void> { co_await d->exec(); }(dialog));
        QApplication::processEvents();
        return dialog;
    }
    // Replaces the text by real key presses, so the dialog sees the field empty and then every
    // partial text. Typing "short" passes through "s", "sh" and so on, and the checks made on each
    // change run for all of them.
    static void type(QLineEdit* field, const QString& text) {
        field->clear();
        QTest::keyClicks(field, text);
    }
    QString generic() const { return scope_->localizations().errorGeneric(); }
    const AppLocalizations& l() const { return scope_->localizations(); }

    // Read by the password check, the password change, the sign-in methods and the deletion, so
    // that they agree on what kind of account this is.
    bool noPassword = false;
    // Looked at by the password check, both code routes, the password change and the deletion. The
    // email change and the sign-in methods still answer while it is set.
    bool unreachable = false;
    bool emailChangeFails = false;
    // Holds for every later send until a test sets another value, a resend and a second dialog
    // included.
    enum class CodeSend { sent, sentAnswerLost, tooSoon, refused, blocked } codeSend = CodeSend::sent;
    bool codesBlocked = false; // wrong codes five times: the service blocks the address for 30 minutes
    // Set by the deletion route itself, not by the tests.
    bool withdrawn = false;
    // The password the change route holds at the moment; a change moves it on, even one whose
    // answer is lost.
    QString memberPassword = kPassword;
    bool passwordAnswerLost = false; // changed, then the connection went
};

// The two rules are asked separately because they may differ: with a field empty the change cannot
// be submitted, yet there is no message, so a member who has just begun is not told off.
TEST(PasswordRules, CheckedOnTheTextsAsTyped) {
    LocalizationScope scope;
    scope.setLocale(QStringLiteral("en"));
    const auto& l = scope.localizations();
    // One row is the three texts as typed, whether they may be submitted, and the sentence
    // expected, with nullopt for none.
    struct Case {
        const char* current;
        const char* next;
        const char* confirm;
        bool canSubmit;
        std::optional<QString> message;
    };
    // The last row is the one that trimming would break: without its blank " old-pass" equals the
    // current "old-pass" and would be refused as the same password, while as typed the two differ
    // and the change is allowed.
    const std::vector<Case> cases = {
        {"", "new-pass-1", "new-pass-1", false, std::nullopt}, // any field empty: no message
        {"old", "new-pass-1", "", false, std::nullopt},
        {"old", "1234567", "1234567", false, l.mePasswordTooShort()}, // 7 characters
        {"old", "12345678", "12345678", true, std::nullopt},          // exactly 8
        {"same-pass", "same-pass", "same-pass", false, l.mePasswordSame()},
        {"old", "new-pass-1", "new-pass-2", false, l.mePasswordMismatch()},
        {"old", "short", "other", false, l.mePasswordTooShort()},  // length first
        {" old ", " old-pass ", " old-pass ", true, std::nullopt}, // blanks count, never trimmed
        {"old-pass", " old-pass", " old-pass", true, std::nullopt},
    };
    for (const Case& c : cases) {
        const QString current = QString::fromUtf8(c.current), next = QString::fromUtf8(c.next),
                      confirm = QString::fromUtf8(c.confirm);
        EXPECT_EQ(PasswordRules::canSubmit(current, next, confirm), c.canSubmit) << c.current << "/" << c.next;
        EXPECT_EQ(PasswordRules::validationError(l, current, next, confirm), c.message) << c.current << "/" << c.next;
    }
}

// Walks one set of fields from invalid to valid, watching the message and the button on the way,
// then checks that exactly these texts reach the service.
TEST_F(DialogTest, PasswordChangeFollowsEveryKeystrokeAndSendsTheTextsAsTyped) {
    signIn();
    auto* dialog = openDialog(new ChangePasswordDialog(window.get(), *container));
    BusyButton* change = dialog->submitButton();
    EXPECT_FALSE(change->isEnabled());
    type(dialog->currentField()->edit(), kPassword);
    // "short" has 5 characters and "shor" differs from it, so both rules are broken at once and
    // the length is the one reported. The error mark sits on the confirm field even then.
    type(dialog->newField()->edit(), QStringLiteral("short"));
    type(dialog->confirmField()->edit(), QStringLiteral("shor"));
    EXPECT_EQ(dialog->errorText(), l().mePasswordTooShort());
    EXPECT_TRUE(dialog->confirmField()->hasError());
    // 12 characters with the blanks, so the length is now fine, and the confirm field still
    // holding "shor" turns the message into the mismatch.
    type(dialog->newField()->edit(), QStringLiteral(" new pass 1 "));
    EXPECT_EQ(dialog->errorText(), l().mePasswordMismatch());
    type(dialog->confirmField()->edit(), QStringLiteral(" new pass 1 "));
    EXPECT_TRUE(dialog->errorText().isEmpty());
    EXPECT_FALSE(dialog->confirmField()->hasError());
    EXPECT_TRUE(change->isEnabled());
    dialog->newField()->toggle()->click();
    EXPECT_EQ(dialog->newField()->edit()->echoMode(), QLineEdit::Normal);
    saveBothThemes(*window, QStringLiteral("me_change_password"));

    bool closedWith = false;
    // Connected before submit() runs, since a successful change closes the dialog while it is
    // being awaited.
    QObject::connect(dialog, &kit::ui::ModalOverlay::closed, [&] { closedWith = true; });
    test::await(dialog->submit());
    ASSERT_EQ(requestsTo("/api/user/password").size(), 1);
    const QJsonObject body = jsonBody(requestsTo("/api/user/password").first());
    EXPECT_EQ(body.value("email").toString(), QStringLiteral("hana@example.com"));
    EXPECT_EQ(body.value("currentPassword").toString(), kPassword);
    // The outer blanks must arrive. Were they trimmed on the way, the member would have set a
    // password other than the one typed.
    EXPECT_EQ(body.value("newPassword").toString(), QStringLiteral(" new pass 1 "));
    EXPECT_TRUE(closedWith);
}

// Three outcomes of the same button, each with its own sentence: a refused password, an account
// without one, and a connection that broke.
TEST_F(DialogTest, PasswordChangeRefusalsAndFailuresReadApart) {
    signIn();
    auto* dialog = openDialog(new ChangePasswordDialog(window.get(), *container));
    type(dialog->currentField()->edit(), QStringLiteral("wrong-pass"));
    type(dialog->newField()->edit(), QStringLiteral("new-pass-1"));
    type(dialog->confirmField()->edit(), QStringLiteral("new-pass-1"));
    test::await(dialog->submit());
    EXPECT_EQ(dialog->errorText(), l().mePasswordChangeFailed());
    // The new and the confirm text now differ, which by itself would show the mismatch sentence.
    // The service's answer has to outlast that, or the member would lose it at the first key
    // pressed.
    type(dialog->confirmField()->edit(), QStringLiteral("new-pass-2"));
    EXPECT_EQ(dialog->errorText(), l().mePasswordChangeFailed()) << "typing leaves the service's answer";
    EXPECT_EQ(dialog->newField()->edit()->text(), QStringLiteral("new-pass-1"));
    saveBothThemes(*window, QStringLiteral("me_change_password_refused"));

    // The fields match again, so what the next submit shows comes from the service and not from
    // the local rules.
    type(dialog->confirmField()->edit(), QStringLiteral("new-pass-1"));
    noPassword = true;
    test::await(dialog->submit());
    EXPECT_EQ(dialog->errorText(), l().meNoPassword());

    // A connection lost once the change was sent is not a wrong password: it may have been done.
    noPassword = false;
    // Here the service drops the request before changing anything, but from the dialog's side that
    // looks the same as a change made with its answer lost, so the cautious sentence is the one it
    // can stand by.
    unreachable = true;
    test::await(dialog->submit());
    EXPECT_EQ(dialog->errorText(), l().writeMayHaveBeenDoneCut());
    // The dialog stays open after a failure so that the member can try again.
    EXPECT_FALSE(dialog->isFinished());
}

// Step 1 checks the password, step 2 sends a code to the new address, and step 3 checks the code
// and then makes the change. next() does the work of whichever step is showing and moves on only
// if it went well.
TEST_F(DialogTest, EmailChangeWalksThreeStepsAndReloadsTheSession) {
    signIn();
    auto* dialog = openDialog(new ChangeEmailDialog(window.get(), *container));
    EXPECT_EQ(dialog->titleLabel()->text(), l().meEmailStep1Title());
    saveBothThemes(*window, QStringLiteral("me_change_email_step1"));
    test::await(dialog->next());
    EXPECT_TRUE(requestsTo("/api/user/verify-password").isEmpty()) << "an empty field sends nothing";
    EXPECT_TRUE(dialog->errorText().isEmpty());

    auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("changeEmailPasswordInput"));
    // Unlike the password change, which sends the text as typed, this dialog trims: the service
    // receives "wrong" without the blanks.
    type(password, QStringLiteral("  wrong  "));
    test::await(dialog->next());
    EXPECT_EQ(jsonBody(requestsTo("/api/user/verify-password").last()).value("password").toString(),
              QStringLiteral("wrong"));
    EXPECT_EQ(dialog->errorText(), l().meIncorrectPassword());
    EXPECT_EQ(dialog->step(), 1);
    // The trimming also works in the member's favour: " secret-pass " passes the check.
    type(password, QStringLiteral(" ") + kPassword + QStringLiteral(" "));
    test::await(dialog->next());
    ASSERT_EQ(dialog->step(), 2);

    auto* email = dialog->findChild<QLineEdit*>(QStringLiteral("changeEmailNewEmail"));
    // Trimmed in the request only. The field keeps the blanks, as the return to this step shows
    // further down.
    type(email, QStringLiteral(" hana.new@example.com "));
    test::await(dialog->next());
    ASSERT_EQ(dialog->step(), 3);
    const QJsonObject sent = jsonBody(requestsTo("/api/auth/send-verification-code").last());
    EXPECT_EQ(sent.value("email").toString(), QStringLiteral("hana.new@example.com"));
    // The deletion dialog sends the purpose "withdraw" to the same route; a code for a new address
    // goes without one.
    EXPECT_FALSE(sent.contains("purpose"));
    EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("changeEmailText"))->text().contains("hana.new@example.com"));

    auto* code = dialog->findChild<QLineEdit*>(QStringLiteral("changeEmailCode"));
    // Answered with "verified" false. The dialog must stop there, so no request to change the
    // address may follow.
    type(code, QStringLiteral("000000"));
    test::await(dialog->next());
    EXPECT_EQ(dialog->errorText(), l().meEmailCodeFailed());
    EXPECT_TRUE(requestsTo("/api/user/email").isEmpty());
    saveBothThemes(*window, QStringLiteral("me_change_email_step3"));

    // Going back keeps the address for correction but clears the code and the message, which
    // belonged to the earlier send.
    dialog->findChild<QPushButton*>(QStringLiteral("changeEmailReenter"))->click();
    EXPECT_EQ(dialog->step(), 2);
    EXPECT_EQ(email->text(), QStringLiteral(" hana.new@example.com "));
    EXPECT_TRUE(code->text().isEmpty());
    EXPECT_TRUE(dialog->errorText().isEmpty());
    test::await(dialog->next());
    ASSERT_EQ(dialog->step(), 3);

    // The final change fails with nothing better than the generic sentence: the code is named instead.
    type(code, QStringLiteral(" 123456 "));
    // The code itself passes its check this time and the change after it fails, which shows that
    // the sentence about the code covers the second request of this step too.
    emailChangeFails = true;
    test::await(dialog->next());
    EXPECT_EQ(dialog->errorText(), l().meEmailCodeFailed());
    emailChangeFails = false;
    // Counted beforehand, as signing in at the start of the test may have used the same route;
    // what matters is that the number grows.
    const int restores = requestsTo("/api/auth/auto-signin").size();
    bool closed = false;
    QObject::connect(dialog, &kit::ui::ModalOverlay::closed, [&] { closed = true; });
    // The same code still stands in the field, so pressing again runs the check and the change
    // once more, and now both go through.
    test::await(dialog->next());
    EXPECT_TRUE(closed);
    EXPECT_EQ(jsonBody(requestsTo("/api/user/email").last()).value("code").toString(), kCode);
    // The session's reload may still be running when the dialog has closed, so the state is read
    // after things have settled.
    settle();
    EXPECT_GT(requestsTo("/api/auth/auto-signin").size(), restores);
    // This address comes from the service's stored member, through the reloaded session.
    EXPECT_EQ(state().user->email, QStringLiteral("hana.new@example.com"));
}

// A change whose answer was lost went through: the same change again is refused for its current password,
// which is no longer the member's, and says that the new one may hold already. Another refusal reads as before.
TEST_F(DialogTest, PasswordChangeRetriedAfterALostAnswerSaysTheNewPasswordMayHold) {
    signIn();
    auto* dialog = openDialog(new ChangePasswordDialog(window.get(), *container));
    type(dialog->currentField()->edit(), kPassword);
    type(dialog->newField()->edit(), QStringLiteral("new-pass-1"));
    type(dialog->confirmField()->edit(), QStringLiteral("new-pass-1"));
    passwordAnswerLost = true;
    test::await(dialog->submit());
    EXPECT_EQ(dialog->errorText(), l().writeMayHaveBeenDoneCut());
    // Shows that the service did make the change, which is what sets this case apart from a
    // request that never got through.
    EXPECT_EQ(memberPassword, QStringLiteral("new-pass-1"));
    passwordAnswerLost = false;
    // The same three texts again. The service refuses the old current password with the plain
    // INVALID_PASSWORD, and the dialog reads it differently because its earlier try with these
    // texts had no answer.
    test::await(dialog->submit());
    EXPECT_EQ(dialog->errorText(), l().mePasswordMayAlreadyHold());
    // Other fields: a plain refusal.
    type(dialog->newField()->edit(), QStringLiteral("new-pass-2"));
    type(dialog->confirmField()->edit(), QStringLiteral("new-pass-2"));
    test::await(dialog->submit());
    EXPECT_EQ(dialog->errorText(), l().mePasswordChangeFailed());
    EXPECT_FALSE(dialog->isFinished());
}

// The code's answer lost after it was mailed: the member goes on to the code with a word that it may have
// been sent, and a resend. The service refusing a send this soon (429) means the code is out, on a resend and
// after going back to the address, but not for an address no code went to.
TEST_F(DialogTest, EmailCodeSentButUnansweredLeadsOnToTheCodeStep) {
    signIn();
    auto* dialog = openDialog(new ChangeEmailDialog(window.get(), *container));
    type(dialog->findChild<QLineEdit*>(QStringLiteral("changeEmailPasswordInput")), kPassword);
    test::await(dialog->next());
    ASSERT_EQ(dialog->step(), 2);
    // The controls of step 3 are looked up while step 2 is showing: they exist already and stay
    // the same objects as the dialog moves between its steps.
    auto* email = dialog->findChild<QLineEdit*>(QStringLiteral("changeEmailNewEmail"));
    auto* resend = dialog->findChild<QPushButton*>(QStringLiteral("changeEmailResend"));
    auto* code = dialog->findChild<QLineEdit*>(QStringLiteral("changeEmailCode"));

    type(email, QStringLiteral("first@example.com"));
    // The same 429 that later leads on to the code must hold the dialog here, because it has sent
    // nothing to this address and the member would wait for a mail that may never come.
    codeSend = CodeSend::tooSoon;
    test::await(dialog->next());
    EXPECT_EQ(dialog->step(), 2) << "no code went to this address";
    EXPECT_EQ(dialog->errorText(), l().meSendCodeFailed());

    // From here on the dialog counts a code as possibly sent to this address, and the rows below
    // rest on that.
    type(email, QStringLiteral("hana.new@example.com"));
    codeSend = CodeSend::sentAnswerLost;
    test::await(dialog->next());
    ASSERT_EQ(dialog->step(), 3);
    EXPECT_EQ(dialog->errorText(), l().meCodeMayHaveBeenSent());
    EXPECT_TRUE(resend->isVisibleTo(dialog->panel()));
    saveBothThemes(*window, QStringLiteral("me_change_email_code_maybe_sent"));

    // The rows run on one dialog and each starts from the state the row before left, so their
    // order matters.
    struct Step {
        const char* name;
        CodeSend send;
        bool reenterFirst; // back to the address and "Next", else "Resend Code"
        QString error;
        bool resendShown;
    };
    // A failed resend, for whatever reason, leaves the member at the code step with the button
    // still there, as an earlier code may be in the mail. The answered send comes last because it
    // clears the message and hides the button.
    const Step steps[] = {
        {"resend too soon", CodeSend::tooSoon, false, l().meCodeSentRecently(), true},
        {"again from the address, too soon", CodeSend::tooSoon, true, l().meCodeSentRecently(), true},
        {"resend lost again", CodeSend::sentAnswerLost, false, l().meCodeMayHaveBeenSent(), true},
        {"resend refused", CodeSend::refused, false, l().meSendCodeFailed(), true},
        {"resend answered", CodeSend::sent, false, QString(), false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        codeSend = s.send;
        const qsizetype sends = requestsTo("/api/auth/send-verification-code").size();
        if (s.reenterFirst) {
            dialog->findChild<QPushButton*>(QStringLiteral("changeEmailReenter"))->click();
            ASSERT_EQ(dialog->step(), 2);
            test::await(dialog->next());
        } else {
            resend->click();
            // A click gives nothing to await. Waiting just for the dialog to be idle could end
            // before the request had started, so the count of sends has to grow as well.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return requestsTo("/api/auth/send-verification-code").size() > sends && !dialog->isBusy(); },
                30000));
        }
        EXPECT_EQ(dialog->step(), 3);
        EXPECT_EQ(dialog->errorText(), s.error);
        EXPECT_EQ(resend->isVisibleTo(dialog->panel()), s.resendShown);
    }
    // The code still passes after all these sends, so a member who received the first mail can
    // finish.
    type(code, kCode);
    bool closed = false;
    QObject::connect(dialog, &kit::ui::ModalOverlay::closed, [&] { closed = true; });
    test::await(dialog->next());
    EXPECT_TRUE(closed);
}

// An address blocked after wrong codes is told so, as the sign-up flow words it: the check and a send again are
// refused with a 429 that says nothing of a code sent, so the member is not sent on to type codes that cannot
// pass for 30 minutes.
TEST_F(DialogTest, ABlockedAddressIsToldSoAndNotThatACodeWasSent) {
    signIn();
    auto* dialog = openDialog(new ChangeEmailDialog(window.get(), *container));
    type(dialog->findChild<QLineEdit*>(QStringLiteral("changeEmailPasswordInput")), kPassword);
    test::await(dialog->next());
    ASSERT_EQ(dialog->step(), 2);
    type(dialog->findChild<QLineEdit*>(QStringLiteral("changeEmailNewEmail")), QStringLiteral("hana.new@example.com"));
    test::await(dialog->next());
    ASSERT_EQ(dialog->step(), 3);
    type(dialog->findChild<QLineEdit*>(QStringLiteral("changeEmailCode")), QStringLiteral("000000"));
    // Set once the code is typed, so it is the check of the code that meets the block, and the
    // dialog stays at step 3 with the reason.
    codesBlocked = true;
    test::await(dialog->next());
    EXPECT_EQ(dialog->step(), 3);
    EXPECT_EQ(dialog->errorText(), l().signupErrBlocked());

    // Back to the address, which a code went to: the block is no "sent a moment ago".
    codeSend = CodeSend::blocked;
    dialog->findChild<QPushButton*>(QStringLiteral("changeEmailReenter"))->click();
    ASSERT_EQ(dialog->step(), 2);
    test::await(dialog->next());
    EXPECT_EQ(dialog->step(), 2) << "not on to a code that cannot pass";
    EXPECT_EQ(dialog->errorText(), l().signupErrBlocked());
    // Closes this dialog before the deletion's is opened. codeSend is still blocked, so the second
    // dialog meets the same refusal on its first send.
    dialog->finish();
    QApplication::processEvents();

    auto* withdraw = openDialog(new WithdrawDialog(window.get(), *container));
    test::await(withdraw->sendCode());
    EXPECT_EQ(withdraw->errorText(), l().signupErrBlocked());
}

// The same for the deletion's code: a lost answer shows the code field with the word, a resend too soon says
// the code is out.
TEST_F(DialogTest, WithdrawCodeSentButUnansweredShowsTheCodeField) {
    signIn();
    auto* dialog = openDialog(new WithdrawDialog(window.get(), *container));
    codeSend = CodeSend::sentAnswerLost;
    // The code field has to appear although the send had no answer; without it, a member who did
    // get the mail would have nowhere to type the code.
    test::await(dialog->sendCode());
    auto* code = dialog->findChild<QLineEdit*>(QStringLiteral("withdrawCode"));
    EXPECT_TRUE(code->isVisibleTo(dialog->panel()));
    EXPECT_EQ(dialog->errorText(), l().meCodeMayHaveBeenSent());
    codeSend = CodeSend::tooSoon;
    test::await(dialog->sendCode());
    EXPECT_EQ(dialog->errorText(), l().meCodeSentRecently());
    // The code typed after two unclear sends is checked in the normal way and accepted.
    type(code, kCode);
    test::await(dialog->verifyCode());
    EXPECT_TRUE(dialog->isEmailVerified());
}

// "Next" going busy takes the focus from the button pressed; it stays in the dialog while the request runs
// (a reader would otherwise hear the screen behind) and lands on what the answer says.
TEST_F(DialogTest, TheFocusStaysInAWorkingDialogAndLandsOnTheAnswer) {
    signIn();
    // A control outside the dialog that can take the focus, so a focus that slips out has
    // somewhere to land and be noticed.
    auto* behind = new QPushButton(QStringLiteral("Back"), window.get());
    behind->show();
    behind->setFocus();
    auto* dialog = openDialog(new ChangeEmailDialog(window.get(), *container));
    type(dialog->findChild<QLineEdit*>(QStringLiteral("changeEmailPasswordInput")), kPassword);
    test::await(dialog->next());
    ASSERT_EQ(dialog->step(), 2);
    auto* email = dialog->findChild<QLineEdit*>(QStringLiteral("changeEmailNewEmail"));
    auto* code = dialog->findChild<QLineEdit*>(QStringLiteral("changeEmailCode"));
    // isAncestorOf() does not count the widget itself, hence the separate test for the panel. No
    // focus at all counts as outside.
    const auto inDialog = [dialog](QWidget* w) {
        return w && (w == dialog->panel() || dialog->panel()->isAncestorOf(w));
    };
    const auto errorText = [dialog] { return dialog->findChild<QLabel*>(QStringLiteral("changeEmailErrorText")); };

    struct Case {
        const char* name;
        bool byKey; // Return in the field, else a click on "Next"
        CodeSend send;
        // A function, so that the widget is looked up after the answer is in and not when the
        // table is built.
        std::function<QWidget*()> landsOn;
        int step;
    };
    const Case cases[] = {
        {"click, refused", false, CodeSend::refused, errorText, 2},
        {"Return, refused", true, CodeSend::refused, errorText, 2},
        {"click, answer lost", false, CodeSend::sentAnswerLost, errorText, 3},
        {"Return, sent", true, CodeSend::sent, [code] { return code; }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows that reach step 3 leave the dialog there, and each row has to begin at the
        // address.
        if (dialog->step() == 3)
            dialog->findChild<QPushButton*>(QStringLiteral("changeEmailReenter"))->click();
        type(email, QStringLiteral("hana.new@example.com"));
        codeSend = c.send;
        // Collects every change of focus on the way. A look at the end alone would miss a focus
        // that left the dialog for a moment and came back.
        QList<QWidget*> focused;
        const auto watch =
            QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) { focused.append(now); });
        if (c.byKey) {
            email->setFocus();
            QTest::keyClick(email, Qt::Key_Return);
        } else
            QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        ASSERT_TRUE(dialog->isBusy()) << "the answer is read on a later turn of the loop";
        // Read from the window, which remembers its focused child even while it is not the active
        // one.
        EXPECT_TRUE(inDialog(window->focusWidget()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isBusy(); }, 30000));
        // The handler writes to a list that lives for one round of the loop, so it is disconnected
        // before that list goes.
        QObject::disconnect(watch);
        for (QWidget* w : focused)
            EXPECT_TRUE(inDialog(w)) << (w ? w->objectName().toStdString() : "nothing");
        EXPECT_EQ(dialog->step(), c.step);
        EXPECT_EQ(window->focusWidget(), c.landsOn());
    }
}

TEST_F(DialogTest, EmailChangeWithoutPasswordOrServiceReadsApart) {
    signIn();
    auto* dialog = openDialog(new ChangeEmailDialog(window.get(), *container));
    auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("changeEmailPasswordInput"));
    type(password, QStringLiteral("anything"));
    noPassword = true;
    test::await(dialog->next());
    EXPECT_EQ(dialog->errorText(), l().meNoPassword());
    EXPECT_EQ(dialog->step(), 1);
    noPassword = false;
    // The sentence is the generic one and not the password change's "may have been done", since
    // this request merely checks a password and leaves nothing changed whichever way it was cut
    // off.
    unreachable = true;
    test::await(dialog->next());
    EXPECT_EQ(dialog->errorText(), generic()) << "a lost connection is not a wrong password";
    EXPECT_EQ(dialog->step(), 1);
}

// A screen reader meets each account dialog as a dialog named by its title, step by step, and the member
// types at once into the field to fill.
TEST_F(DialogTest, AccountDialogsReadAsDialogsByTheirTitleAndOpenOnTheFieldToFill) {
    signIn();
    // The panel, not the overlay around it, is what carries the role and the name.
    const auto faceOf = [](AccountDialog* dialog) { return QAccessible::queryAccessibleInterface(dialog->panel()); };
    auto* password = openDialog(new ChangePasswordDialog(window.get(), *container));
    ASSERT_NE(faceOf(password), nullptr);
    EXPECT_EQ(faceOf(password)->role(), QAccessible::Dialog);
    EXPECT_EQ(faceOf(password)->text(QAccessible::Name), l().meChangePassword());
    EXPECT_EQ(window->focusWidget(), password->currentField()->edit());
    // Tab walks down the fields to the buttons.
    QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(window->focusWidget(), password->currentField()->toggle());
    QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(window->focusWidget(), password->newField()->edit());
    // Three steps back from the new password's field: the current field's toggle, the current
    // field itself, then round to the end of the chain. That end is Cancel, as a disabled button
    // is passed over.
    QTest::keyClick(window->focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(window->focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(window->focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(window->focusWidget(), password->cancelButton()) << "Change is off until the fields are filled";
    password->finish();
    settle();

    auto* email = openDialog(new ChangeEmailDialog(window.get(), *container));
    ASSERT_NE(faceOf(email), nullptr);
    EXPECT_EQ(faceOf(email)->role(), QAccessible::Dialog);
    EXPECT_EQ(faceOf(email)->text(QAccessible::Name), l().meEmailStep1Title());
    auto* current = email->findChild<QLineEdit*>(QStringLiteral("changeEmailPasswordInput"));
    EXPECT_EQ(window->focusWidget(), current);
    // Typed into whatever has the focus, with no call to set it, as a member would who starts
    // typing at once.
    QTest::keyClicks(window->focusWidget(), kPassword);
    test::await(email->next());
    ASSERT_EQ(email->step(), 2);
    // The name has to follow the title as the steps change, or a reader would go on announcing
    // step 1.
    EXPECT_EQ(faceOf(email)->text(QAccessible::Name), l().meEmailStep2Title());
    EXPECT_EQ(window->focusWidget(), email->findChild<QLineEdit*>(QStringLiteral("changeEmailNewEmail")));
}

// The whole deletion for an ordinary member, with a wrong turn at each stage to show what is kept:
// the typed code on a resend, and the verified code through a refused password and a lost
// connection.
TEST_F(DialogTest, MemberDeletesWithPasswordAndCodeAndIsSignedOut) {
    signIn();
    auto* dialog = openDialog(new WithdrawDialog(window.get(), *container));
    // Awaited so that the dialog knows whether this account has a password before its parts are
    // checked.
    test::await(dialog->checkLoginMethods());
    EXPECT_FALSE(dialog->isOwnerAtOpen());
    EXPECT_EQ(dialog->titleLabel()->text(), l().meWithdrawMemberTitle());
    EXPECT_FALSE(dialog->findChild<QLabel*>(QStringLiteral("withdrawOwnerHint"))->isVisibleTo(dialog->panel()));
    EXPECT_FALSE(dialog->submitButton()->isEnabled());
    saveBothThemes(*window, QStringLiteral("me_withdraw_member"));

    test::await(dialog->sendCode());
    const QJsonObject sent = jsonBody(requestsTo("/api/auth/send-verification-code").last());
    EXPECT_EQ(sent.value("purpose").toString(), QStringLiteral("withdraw"));
    EXPECT_EQ(sent.value("email").toString(), QStringLiteral("hana@example.com"));
    auto* code = dialog->findChild<QLineEdit*>(QStringLiteral("withdrawCode"));
    type(code, QStringLiteral("999999"));
    test::await(dialog->verifyCode());
    EXPECT_EQ(dialog->errorText(), l().meIncorrectCode());
    test::await(dialog->sendCode()); // a resend keeps the typed code
    EXPECT_EQ(code->text(), QStringLiteral("999999"));
    // Trimmed before it is sent: the service receives "123456" and accepts it.
    type(code, QStringLiteral(" 123456 "));
    test::await(dialog->verifyCode());
    EXPECT_EQ(jsonBody(requestsTo("/api/auth/verify-email").last()).value("code").toString(), kCode);
    ASSERT_TRUE(dialog->isEmailVerified());

    auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("withdrawPasswordInput"));
    // The button and the deletion judge differently: three blanks are text enough to enable the
    // button, but withdraw() trims them to nothing and sends no request.
    type(password, QStringLiteral("   "));
    EXPECT_TRUE(dialog->submitButton()->isEnabled()) << "the button looks at the text as typed";
    test::await(dialog->withdraw());
    EXPECT_TRUE(requestsTo("/api/auth/withdraw").isEmpty()) << "blanks alone send nothing";

    type(password, QStringLiteral("wrong"));
    test::await(dialog->withdraw());
    EXPECT_EQ(dialog->errorText(), l().meWithdrawFailed());
    EXPECT_TRUE(dialog->isEmailVerified()) << "a wrong password keeps the verified code";
    saveBothThemes(*window, QStringLiteral("me_withdraw_refused"));

    // The service drops the request before marking the account as deleted, which is why the same
    // deletion can succeed a few lines further on.
    unreachable = true;
    type(password, QStringLiteral(" ") + kPassword);
    test::await(dialog->withdraw());
    EXPECT_EQ(dialog->errorText(), l().writeMayHaveBeenDoneCut()) << "a lost connection is not a wrong password";

    unreachable = false;
    // Nothing is typed again: the password in the field and the code verified earlier are both
    // used for the retry.
    test::await(dialog->withdraw());
    const QJsonObject body = jsonBody(requestsTo("/api/auth/withdraw").last());
    EXPECT_EQ(body.value("password").toString(), kPassword);
    EXPECT_EQ(body.value("code").toString(), kCode);
    EXPECT_EQ(body.value("expectedType").toString(), QStringLiteral("personal"));
    EXPECT_FALSE(state().isAuthenticated);
    // Deleting the account also signs out at the service, once.
    EXPECT_EQ(requestsTo("/api/auth/logout").size(), 1);
}

TEST_F(DialogTest, ReturnInTheDialogNeverDeletesTheAccountOnlyItsButtonDoes) {
    signIn();
    auto* dialog = openDialog(new WithdrawDialog(window.get(), *container));
    test::await(dialog->checkLoginMethods());
    auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("withdrawPasswordInput"));
    // The password goes in before the code, so the button is enabled as soon as the code is
    // verified. With everything ready, a Return that could delete would do it.
    type(password, kPassword);
    test::await(dialog->sendCode());
    auto* code = dialog->findChild<QLineEdit*>(QStringLiteral("withdrawCode"));
    type(code, kCode);
    code->setFocus();
    QTest::keyClick(code, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isEmailVerified(); }, 30000));
    ASSERT_TRUE(dialog->submitButton()->isEnabled());

    // The Return pressed again after the code's lands wherever the focus went; then one in the password field.
    for (QWidget* where : {window->focusWidget(), static_cast<QWidget*>(password)}) {
        // The focus must not have moved to the delete button by itself after the code, or the
        // Return pressed there would count as a press of it.
        ASSERT_NE(where, dialog->submitButton());
        where->setFocus();
        QTest::keyClick(where, Qt::Key_Return);
        EXPECT_FALSE(dialog->isBusy()) << where->objectName().toStdString(); // a delete would start at once
    }
    EXPECT_TRUE(state().isAuthenticated);

    dialog->submitButton()->setFocus();
    QTest::keyClick(dialog->submitButton(), Qt::Key_Return);
    EXPECT_TRUE(dialog->isBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state().isAuthenticated; }, 30000));
    // One request in all, so none of the earlier presses of Return sent a deletion.
    EXPECT_EQ(requestsTo("/api/auth/withdraw").size(), 1);
}

// The account deleted, from the keyboard (Tab to the button, Space or Return on it) or by a click: the dialog goes
// as the session ends. It lies over the window, so the account screen that opened it going (as the router replaces
// it with the sign-in screen) takes nothing with it; left standing, its button pressed again for an account that
// is gone said the deletion had failed.
struct DeletionCase {
    const char* name;
    std::optional<Qt::Key> key; // none: a click
    // GoogleTest finds this by its name and prints the case's name in a failure instead of the
    // bytes of the struct.
    friend void PrintTo(const DeletionCase& c, std::ostream* os) { *os << c.name; }
};

class AccountDeletionTest : public DialogTest, public ::testing::WithParamInterface<DeletionCase> {};

// Rebuilds the part of the window that matters, a stack of screens with the dialog opened from one
// of them, and swaps that screen for a sign-in one as the session ends. It then presses in the
// same place again to see that nothing of the dialog is left to answer.
TEST_P(AccountDeletionTest, TheDialogClosesWithTheDeletionAndNoFailureIsShown) {
    const DeletionCase& c = GetParam();
    signIn();
    window->show();
    // The router's stack of screens, under the dialog as under every overlay.
    auto* screens = new QWidget(window.get());
    screens->setLayout(new QVBoxLayout);
    window->layout()->addWidget(screens);
    auto* screen = new QWidget(screens);
    screens->layout()->addWidget(screen);
    QPointer<QWidget> signInScreen;
    const kit::Subscription leaving = container->listen(
        authControllerProvider, [&](const kit::AsyncValue<AuthState>*, const kit::AsyncValue<AuthState>& next) {
            const AuthState* now = next.valueOrNull();
            // Swaps the screens once: a state without a value, a member still signed in and a
            // second report of the sign-out are all passed over.
            if (!now || now->isAuthenticated || signInScreen)
                return;
            // The session may end while the dialog opened from this screen is still at work, so
            // the screen is marked for deletion and goes on a later turn of the loop.
            screen->deleteLater();
            signInScreen = new QLabel(QStringLiteral("Sign in"), screens);
            screens->layout()->addWidget(signInScreen);
            signInScreen->show();
        });
    // Given the screen and not the window as in the other tests, because it is the screen that
    // goes. The guarded pointer turns null when the dialog is destroyed, which is what the test
    // looks for.
    QPointer<WithdrawDialog> dialog = new WithdrawDialog(screen, *container);
    kit::startDetached("test", [](WithdrawDialog* d) -> QCoro::Task<void> { co_await d->exec(); }(dialog));
    QApplication::processEvents();
    test::await(dialog->checkLoginMethods());
    auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("withdrawPasswordInput"));
    type(password, kPassword);
    test::await(dialog->sendCode());
    type(dialog->findChild<QLineEdit*>(QStringLiteral("withdrawCode")), kCode);
    test::await(dialog->verifyCode());
    ASSERT_TRUE(dialog->isEmailVerified());

    QWidget* submit = dialog->submitButton();
    // Worked out in the window's coordinates while the button stands, so the second press can hit
    // the same point after the button has gone.
    const QPoint spot = submit->mapTo(window.get(), submit->rect().center());
    // Where the member presses: the key on the focused control, or a click on the spot.
    const auto press = [&] {
        if (c.key) {
            QWidget* focused = window->focusWidget();
            QTest::keyClick(focused ? focused : window.get(), *c.key);
            return;
        }
        // Looks up what lies at the point at the time of the press: the button at first, later
        // whatever has taken its place, or the window itself if there is nothing.
        QWidget* under = window->childAt(spot);
        QTest::mouseClick(under ? under : window.get(), Qt::LeftButton, {},
                          under ? under->mapFrom(window.get(), spot) : spot);
    };
    if (c.key) {
        password->setFocus();
        // The number of Tabs depends on the controls between the field and the button. The limit
        // of ten ends the test with a failure, not an endless loop, if the button cannot be
        // reached.
        for (int i = 0; i < 10 && window->focusWidget() != submit; ++i)
            QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(window->focusWidget(), submit);
    }
    press();
    // The dialog may be destroyed during the wait, so the pointer is tested before isBusy() is
    // asked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state().isAuthenticated && (!dialog || !dialog->isBusy()); }, 30000));
    // Objects given to deleteLater() go when their event is delivered. Delivering it here makes
    // the check for a vanished dialog independent of how the loop happened to turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull()) << "nothing of the dialog over the sign-in screen";
    EXPECT_EQ(kit::ui::ModalOverlay::topmost(), nullptr);
    ASSERT_TRUE(signInScreen);

    // Pressed again as before, on whatever is there now.
    press();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isBusy(); }, 30000));
    // A second deletion would have reached the service and been answered with USER_NOT_FOUND, as
    // the first one marked the account as deleted.
    EXPECT_EQ(requestsTo("/api/auth/withdraw").size(), 1);
    for (const QLabel* label : window->findChildren<QLabel*>())
        EXPECT_FALSE(label->isVisible() && label->text() == l().meWithdrawFailed()) << "a deletion that succeeded";
}

// The case names become part of the test names, where GoogleTest wants them unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Confirmed, AccountDeletionTest,
                         ::testing::Values(DeletionCase{"space", Qt::Key_Space}, DeletionCase{"return", Qt::Key_Return},
                                           DeletionCase{"click", std::nullopt}),
                         [](const ::testing::TestParamInfo<DeletionCase>& info) { return info.param.name; });

TEST_F(DialogTest, RoleChangedWhileOpenIsRefusedAndTheNextOpeningShowsTheOwnersVersion) {
    signIn();
    auto* dialog = openDialog(new WithdrawDialog(window.get(), *container));
    test::await(dialog->sendCode());
    type(dialog->findChild<QLineEdit*>(QStringLiteral("withdrawCode")), kCode);
    test::await(dialog->verifyCode());
    type(dialog->findChild<QLineEdit*>(QStringLiteral("withdrawPasswordInput")), kPassword);
    // The service now expects "company" while the dialog, opened for an ordinary member, still
    // sends "personal", so the deletion is refused with a 409 before the password is looked at.
    member.isOwner = true; // made owner elsewhere meanwhile
    test::await(dialog->withdraw());
    EXPECT_EQ(dialog->errorText(), l().meWithdrawTypeMismatch());
    settle();
    EXPECT_TRUE(state().user->isOwner) << "the session was reloaded";
    // The role is taken when a dialog opens, so the owner's title and hint appear in a new one and
    // not in the one already standing.
    dialog->finish();
    QApplication::processEvents();

    auto* again = openDialog(new WithdrawDialog(window.get(), *container));
    EXPECT_TRUE(again->isOwnerAtOpen());
    EXPECT_EQ(again->titleLabel()->text(), l().meWithdrawOwnerTitle());
    EXPECT_TRUE(again->findChild<QLabel*>(QStringLiteral("withdrawOwnerHint"))->isVisibleTo(again->panel()));
    saveBothThemes(*window, QStringLiteral("me_withdraw_owner"));
}

TEST_F(DialogTest, AccountWithoutPasswordConfirmsByCodeAlone) {
    noPassword = true;
    signIn();
    auto* dialog = openDialog(new WithdrawDialog(window.get(), *container));
    // The dialog learns from this answer that there is no password; before it, the hidden field
    // and the enabled button below could not be relied on.
    test::await(dialog->checkLoginMethods());
    ASSERT_TRUE(dialog->isNoPasswordAccount());
    EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("withdrawGoogleOnly"))->isVisibleTo(dialog->panel()));
    EXPECT_FALSE(dialog->findChild<QWidget*>(QStringLiteral("withdrawPassword"))->isVisibleTo(dialog->panel()));
    test::await(dialog->sendCode());
    type(dialog->findChild<QLineEdit*>(QStringLiteral("withdrawCode")), kCode);
    test::await(dialog->verifyCode());
    EXPECT_TRUE(dialog->submitButton()->isEnabled());
    test::await(dialog->withdraw());
    // The key is left out altogether, not sent with an empty text.
    EXPECT_FALSE(jsonBody(requestsTo("/api/auth/withdraw").last()).contains("password"));
    EXPECT_FALSE(state().isAuthenticated);
}

// Codes with a sentence of their own, and the common sentence for a wrong password or for no code
// at all. Two of the English sentences are spelled out, so a change of their wording shows up
// here.
TEST(WithdrawErrorText, KnownCodesAndTheRest) {
    LocalizationScope scope;
    scope.setLocale(QStringLiteral("en"));
    const auto& l = scope.localizations();
    EXPECT_EQ(withdrawErrorText(l, QStringLiteral("WITHDRAW_TYPE_MISMATCH")),
              QStringLiteral("Your role has changed. Close this dialog, open it again and retry."));
    EXPECT_EQ(withdrawErrorText(l, QStringLiteral("OWNER_MUST_TRANSFER_FIRST")), l.meWithdrawOwnerMustTransfer());
    EXPECT_EQ(withdrawErrorText(l, QStringLiteral("EMAIL_CODE_PURPOSE_MISMATCH")),
              QStringLiteral("This code was not issued for account deletion. Please send a new code."));
    EXPECT_EQ(withdrawErrorText(l, QStringLiteral("INVALID_PASSWORD")), l.meWithdrawFailed());
    EXPECT_EQ(withdrawErrorText(l, std::nullopt), l.meWithdrawFailed());
    // The texts are asked for again after the switch, not read through the reference taken for
    // English. The Japanese sentence is checked for its line break alone.
    scope.setLocale(QStringLiteral("ja"));
    EXPECT_TRUE(withdrawErrorText(scope.localizations(), QStringLiteral("WITHDRAW_TYPE_MISMATCH")).contains('\n'));
}

} // namespace
} // namespace vl::test
