/*
 * Gathers the state of the sign-up wizard in one widget: the answers, the results of server
 * checks, the flags for requests under way and the widgets that show them. Work that has to wait
 * sits in private coroutines that share these members with the synchronous methods, so the state
 * can have changed between the start of a request and its reply. The order of steps is computed on
 * request, while the present step is a member of its own.
 */
#pragma once

#include "app/screens/auth/auth_step_page.h"
#include "app/api/dto/auth_response_dtos.h"
#include "app/screens/auth/auth_flow_services.h"
#include "app/screens/auth/signup_entry.h"
#include "app/screens/auth/signup_rules.h"
#include "app/auth/social_sign_in.h"
#include "kit/async/clock.h"
#include "kit/async/generation.h"
#include "kit/async/life_guard.h"

#include <boost/json/object.hpp>

#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit
namespace kit::router {
class Router;
} // namespace kit::router

class AuthCheckRow;
class AuthChoiceCard;
class AuthTextField;
class BusyButton;

// The sign-up wizard: one step at a time from the e-mail (or a social profile) to a new workspace or a
// request to join a team. The steps that follow are worked out anew from the present input.
class SignupStepsScreen : public AuthScreen {
    Q_OBJECT
public:
    // Takes the container by reference, so it must exist, while the router is a pointer. Pass
    // social for someone whose social sign-in needs a sign-up first; handleSocialResult() fills
    // such args with the ticket, name, address, its verified flag and the company ID.
    SignupStepsScreen(kit::ProviderContainer& container, kit::router::Router* router,
                      std::optional<SocialSignupArgs> social, std::optional<SignupEntry> entry,
                      QWidget* parent = nullptr);
    SignupStepsScreen(std::shared_ptr<AuthFlowServices> services, kit::router::Router* router,
                      std::optional<SocialSignupArgs> social, std::optional<SignupEntry> entry,
                      QWidget* parent = nullptr);
    ~SignupStepsScreen() override;

    SignupStep step() const { return step_; }
    // Returned by value with no cached copy among the members, so a list kept across a change of
    // input can be out of date; ask again instead of storing an index.
    QList<SignupStep> order() const;
    QString memberType() const { return memberType_; }
    bool canNext() const;
    bool isSubmitting() const { return submitting_; }
    // Three states: empty means no answer is held, which differs from false, an answer of not
    // available.
    std::optional<bool> companyIdAvailable() const { return companyIdAvailable_; }
    std::optional<TenantInfoDto> foundTeam() const { return foundTeam_; }
    bool teamNotFound() const { return teamNotFound_; }
    bool emailVerified() const { return emailVerified_; }
    bool codeSent() const { return codeSent_; }
    bool surveyLoaded() const { return surveyLoaded_; }
    QStringList selectedFields() const { return selectedFields_; }
    QStringList selectedStarters() const { return selectedStarters_; }
    // The field keys that count: those the survey offers for the present member type.
    QStringList effectiveFields() const;
    QString errorText() const;
    QString timerText() const;
    QString primaryLabel() const;

    // What the final request would send now.
    boost::json::object signupBody() const;
    boost::json::object joinBody() const;

    void pressPrimary();
    void back();
    void checkCompanyId();
    void findTeam();
    void sendCode();
    void verifyCode();

private:
    void buildWidgets();
    QFrame* buildConsentBox();
    void next();
    void goTo(SignupStep step);
    void leave();
    void layoutStep();
    void refresh();
    void restyle();
    void rebuildFieldRows();
    void rebuildStarterCards();
    void setMemberType(const QString& type);
    void startTimer(qint64 seconds);
    qint64 remainingSeconds() const;
    bool passwordOk() const;
    bool socialEmailVerified() const;
    QString signupName() const;
    QString submitCode() const;
    SignupInput input() const;
    std::optional<QString> tenantCompanyId() const;
    void showError(std::function<QString(const AppLocalizations&)> text);

    QCoro::Task<void> loadSurvey();
    // The ID and ticket are taken by value because a coroutine's parameters live in its frame: a
    // reference to the caller's string could dangle after the first wait. The ticket ties the
    // reply to one check, so an answer for an older ID can be told from the present one.
    QCoro::Task<void> runCheckCompanyId(QString id, kit::Generation::Ticket ticket);
    QCoro::Task<void> runFindTeam(QString id, kit::Generation::Ticket ticket);
    QCoro::Task<void> runSendCode(QString email);
    QCoro::Task<void> runVerifyCode(QString email, QString code);
    QCoro::Task<void> runSubmit();

    std::shared_ptr<AuthFlowServices> services_;
    kit::router::Router* router_;
    std::optional<SocialSignupArgs> social_;
    std::optional<SignupEntry> entry_;
    kit::Clock& clock_;

    // Holds the step itself, not its position, so it keeps its meaning when a changed answer adds
    // or drops steps in order().
    SignupStep step_ = SignupStep::email;
    QString memberType_ = QStringLiteral("business");
    bool sendingCode_ = false;
    bool codeSent_ = false;
    bool verifyingCode_ = false;
    bool emailVerified_ = false;
    // Empty while no expiry is set, which keeps that case apart from a time of 0.
    std::optional<qint64> codeExpiresAtMs_;
    kit::Timer codeTimer_;
    bool referralOpen_ = false;
    std::optional<bool> companyIdAvailable_;
    bool checkingCompanyId_ = false;
    kit::Generation companyIdChecks_;
    // Read together with teamNotFound_: an empty value with the flag false is no result yet, and
    // with the flag true a search without a match.
    std::optional<TenantInfoDto> foundTeam_;
    bool findingTeam_ = false;
    bool teamNotFound_ = false;
    kit::Generation teamSearches_;
    std::optional<boost::json::object> surveyData_;
    bool surveyLoaded_ = false;
    bool surveyWithoutFields_ = false;
    QStringList selectedFields_;
    QStringList selectedStarters_;
    bool startersTouched_ = false;
    ConsentFlags consents_;
    bool submitting_ = false;
    // A function instead of finished text, so the message is made from whatever localizations are
    // passed in when it is read.
    std::function<QString(const AppLocalizations&)> error_;
    bool showRestart_ = false;
    // Set once the workspace exists but its session could not be opened: the primary button then leads to
    // its sign-in instead of sending the sign-up again.
    std::optional<QString> createdAddress_;
    bool syncing_ = false;

    // App bar.
    QPushButton* leave_;
    // Like the other widget pointers here it has no initial value, so it must be assigned during
    // construction before any code reads it.
    QPushButton* backArrow_;
    QLabel* timer_;
    // Step content.
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    QSet<QWidget*> inStep_;
    QLabel* heading_;
    QLabel* subline_;
    AuthTextField* name_;
    AuthTextField* email_;
    QPushButton* sendCode_;
    QLabel* validityNote_;
    QWidget* codeRow_;
    AuthTextField* code_;
    QPushButton* verify_;
    QLabel* codeNote_;
    QLabel* sentNote_;
    AuthTextField* password_;
    QLabel* passwordNote_;
    QLabel* socialPasswordNote_;
    AuthTextField* confirm_;
    QLabel* mismatchNote_;
    AuthChoiceCard* cardBusiness_;
    AuthChoiceCard* cardPersonal_;
    AuthChoiceCard* cardJoin_;
    QLabel* switchNote_;
    QPushButton* referralButton_;
    AuthTextField* businessNumber_;
    QLabel* businessNote_;
    AuthTextField* referralCode_;
    QLabel* referralError_;
    QWidget* companyIdRow_;
    AuthTextField* companyId_;
    QPushButton* checkButton_;
    QLabel* companyIdNote_;
    QWidget* fieldRows_;
    QString fieldRowsFor_;
    QLabel* noFieldNote_;
    QWidget* starterBox_;
    QStringList startersShown_;
    QLabel* pickNote_;
    QFrame* consentBox_;
    AuthCheckRow* consentAll_;
    QList<AuthCheckRow*> consentRows_;
    QList<QPushButton*> viewButtons_;
    QWidget* findRow_;
    AuthTextField* joinTeamId_;
    QPushButton* findButton_;
    QLabel* notFoundNote_;
    AuthChoiceCard* foundCard_;
    // Under the content.
    QLabel* errorLabel_;
    QPushButton* restart_;
    BusyButton* primary_;
    kit::LifeGuard guard_; // last, so its tokens die first
};

} // namespace vl
