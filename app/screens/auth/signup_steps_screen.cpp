/*
 * Runs the sign-up wizard on a single page. The fixed widgets of all steps are made once;
 * layoutStep puts those of the current step into the body, and refresh sets texts, visibility and
 * enabled states from the members. The path is worked out anew by order() at each use, so it
 * follows the input, and moving on, going back and submitting all look up step_ in it. Calls to
 * the service run as detached coroutines that take a life token first and test it after waiting,
 * before they touch the screen. The last step's button starts runSubmit, which ends in a route
 * change or a message.
 */
#include "app/screens/auth/signup_steps_screen.h"
#include "app/api/write_shapes.h"

#include "app/api/auth_api.h"
#include "app/api/social_auth_api.h"
#include "app/l10n/bind_text.h"
#include "app/screens/auth/auth_colors.h"
#include "app/screens/auth/auth_flow_widgets.h"
#include "app/screens/auth/auth_text_field.h"
#include "app/screens/auth/common_signin_screen.h"
#include "app/screens/auth/evict_confirm_dialog.h"
#include "app/theme/bind_style.h"
#include "app/theme/theme_colors.h"
#include "app/widgets/busy_button.h"
#include "kit/async/detached.h"
#include "kit/router/router.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/snack_bar_host.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace vl {

namespace {

constexpr char32_t kSignupBackIcon = 0xE048;
constexpr char32_t kCheckIcon = 0xE06C;
// These words are more than local marks: they are looked up in the survey, sent as the survey's
// memberType and compared as literals in signup_rules.cpp. A new spelling has to be made there as
// well.
const QString kBusiness = QStringLiteral("business");
const QString kPersonal = QStringLiteral("personal");
const QString kJoin = QStringLiteral("join");

// Made without text, because refresh() writes the wording and writes it again in another language.
QLabel* makeNote(QWidget* parent, const QString& name = {}) {
    QLabel* label = kit::ui::makePlainLabel({}, parent);
    label->setWordWrap(true);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// The ID my-team gives "/auth/company/signin?tenant=my-team". Going through QUrlQuery escapes
// characters such as "&" that would otherwise end the value.
QString companySigninAddress(const QString& companyId) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("tenant"), companyId);
    return QStringLiteral("/auth/company/signin?") + query.toString(QUrl::FullyEncoded);
}

// Takes its strings by value so that the coroutine owns them while it waits, even if the screen is
// gone by then. It touches no member and so needs no life token.
QCoro::Task<void> openLegal(QString base, QString path) {
    auto task = openWebPage(base, path);
    co_await std::move(task);
}

} // namespace

SignupStepsScreen::SignupStepsScreen(kit::ProviderContainer& container, kit::router::Router* router,
                                     std::optional<SocialSignupArgs> social, std::optional<SignupEntry> entry,
                                     QWidget* parent)
    : SignupStepsScreen(controllerAuthFlowServices(container), router, std::move(social), std::move(entry), parent) {}

// The order of the steps below matters. The widgets must exist before texts are set, and the texts
// must be set before order() is asked, because socialEmailVerified() compares the social address
// with the e-mail field. step_ must have its value before layoutStep() picks the widgets for it.
SignupStepsScreen::SignupStepsScreen(std::shared_ptr<AuthFlowServices> services, kit::router::Router* router,
                                     std::optional<SocialSignupArgs> social, std::optional<SignupEntry> entry,
                                     QWidget* parent)
    : AuthScreen(parent),
      services_(std::move(services)),
      router_(router),
      social_(std::move(social)),
      entry_(std::move(entry)),
      clock_(kit::defaultClock()),
      codeTimer_(clock_) {
    setObjectName(QStringLiteral("signupStepsScreen"));
    for (const QString& key : kConsentKeys)
        consents_.insert(key, false);
    buildWidgets();

    if (social_) {
        name_->setText(social_->name);
        email_->setText(social_->email);
    }
    // A given workspace selects joining and fills in its ID but starts no search. foundTeam_ is
    // still empty, so the member has to press the find button or Enter before findTeam lets them
    // on.
    if (const std::optional<QString> tenant = tenantCompanyId(); tenant && !tenant->isEmpty()) {
        memberType_ = kJoin;
        joinTeamId_->setText(*tenant);
    }
    step_ = order().first();
    // Edits made while starting are not the member's.
    codeSent_ = false;
    emailVerified_ = false;
    layoutStep();
    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
    bindStyle(this, [this](const kit::theme::ThemeData&) { restyle(); });
    // The wizard can be used while the survey is still on its way; loadSurvey() lays out the
    // current step again once it has an answer.
    kit::startDetached("auth", loadSurvey());
}

SignupStepsScreen::~SignupStepsScreen() = default;

// The entry wins over the social arguments; an entry without a value falls through to them. The
// value may be an empty text, so callers test for that as well as for no value.
std::optional<QString> SignupStepsScreen::tenantCompanyId() const {
    if (entry_ && entry_->tenantCompanyId)
        return entry_->tenantCompanyId;
    if (social_)
        return social_->tenantCompanyId;
    return std::nullopt;
}

// Called once, from the constructor. Widgets meant for the body are created as its children but
// not put into its layout, which is left to layoutStep(). Field rows and starter cards are missing
// here because they depend on the survey and the member's choices.
void SignupStepsScreen::buildWidgets() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto [bar, barRow, backButton] = makeAuthAppBar(this, QStringLiteral("signup-back"), 20);
    // Shares its place in the bar with the back arrow: refresh() shows this one on the first step
    // and the arrow on the others.
    leave_ = new QPushButton(bar);
    leave_->setObjectName(QStringLiteral("signup-leave"));
    backArrow_ = backButton;
    timer_ = kit::ui::makePlainLabel({}, bar);
    timer_->setObjectName(QStringLiteral("signup-timer"));
    barRow->addWidget(leave_);
    barRow->addWidget(backArrow_);
    barRow->addStretch(1);
    barRow->addWidget(timer_);
    outer->addWidget(bar);
    connect(leave_, &QPushButton::clicked, this, [this] { leave(); });
    connect(backArrow_, &QPushButton::clicked, this, [this] { back(); });

    auto* page = new QWidget(this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 32);
    column->setSpacing(0);
    body_ = new QWidget(content);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(12);
    column->addWidget(body_);
    column->addSpacing(16);
    errorLabel_ = makeNote(content, QStringLiteral("signup-error"));
    column->addWidget(errorLabel_);
    restart_ = new QPushButton(content);
    restart_->setObjectName(QStringLiteral("signup-restart"));
    column->addWidget(restart_, 0, Qt::AlignLeft);
    column->addSpacing(12);
    primary_ = makeAuthSubmitButton(content, QStringLiteral("step-next"));
    column->addWidget(primary_);
    column->addStretch(1);
    makeAuthPage(page, content);
    outer->addWidget(page, 1);
    connect(primary_, &QPushButton::clicked, this, [this] { pressPrimary(); });
    connect(restart_, &QPushButton::clicked, this, [this] {
        if (router_)
            router_->go(QStringLiteral("/auth/signin"));
    });

    heading_ = kit::ui::makePlainLabel({}, body_);
    heading_->setObjectName(QStringLiteral("signup-heading"));
    heading_->setWordWrap(true);
    subline_ = makeNote(body_, QStringLiteral("signup-subline"));

    // Account and e-mail.
    AuthTextFieldOptions nameOptions;
    nameOptions.maxLength = 20;
    nameOptions.onChanged = [this](const QString&) { refresh(); };
    name_ = new AuthTextField(std::move(nameOptions), body_);
    name_->setObjectName(QStringLiteral("signup-name"));
    AuthTextFieldOptions emailOptions;
    emailOptions.keyboard = AuthKeyboard::Email;
    emailOptions.autofillHints = {QStringLiteral("email")};
    emailOptions.maxLength = 50;
    // Printable ASCII without the blank, in the e-mail step only; the account step takes the text as is.
    emailOptions.inputFilters.push_back(
        [this](QChar ch) { return step_ != SignupStep::email || (ch.unicode() >= 0x21 && ch.unicode() <= 0x7E); });
    // A confirmation belongs to one address, so any edit in the email step drops it and asks for a
    // new code. In the account step the comparison in socialEmailVerified() does that work
    // instead.
    emailOptions.onChanged = [this](const QString&) {
        if (syncing_)
            return;
        if (step_ == SignupStep::email) {
            codeSent_ = false;
            emailVerified_ = false;
        }
        refresh();
    };
    email_ = new AuthTextField(std::move(emailOptions), body_);
    email_->setObjectName(QStringLiteral("signup-email"));
    sendCode_ = new QPushButton(body_);
    sendCode_->setObjectName(QStringLiteral("signup-send-code"));
    styleOutlinedButton(sendCode_);
    connect(sendCode_, &QPushButton::clicked, this, [this] { sendCode(); });
    validityNote_ = makeNote(body_);
    codeRow_ = new QWidget(body_);
    auto* codeLayout = new QHBoxLayout(codeRow_);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    codeLayout->setSpacing(8);
    AuthTextFieldOptions codeOptions = oneTimeCodeOptions();
    codeOptions.onChanged = [this](const QString&) { refresh(); };
    // In the email step Enter checks the code by itself. In the verify step it sends the final
    // request, which carries the code with it.
    codeOptions.onSubmitted = [this](const QString&) {
        if (step_ == SignupStep::email)
            verifyCode();
        else
            pressPrimary();
    };
    code_ = new AuthTextField(std::move(codeOptions), codeRow_);
    code_->setObjectName(QStringLiteral("signup-code"));
    verify_ = new BusyButton(codeRow_);
    verify_->setObjectName(QStringLiteral("signup-verify-code"));
    // verify_ is held by a more general pointer type. The casts to BusyButton here, in refresh()
    // and in restyle() hold because of the line that creates it; another widget there would break
    // all three.
    static_cast<BusyButton*>(verify_)->setRadius(8);
    verify_->setFixedSize(96, 48);
    kit::ui::drawFocusRing(verify_, 8);
    codeLayout->addWidget(code_, 1);
    codeLayout->addWidget(verify_, 0, Qt::AlignBottom);
    connect(verify_, &QPushButton::clicked, this, [this] { verifyCode(); });
    codeNote_ = makeNote(body_, QStringLiteral("signup-code-note"));
    sentNote_ = makeNote(body_, QStringLiteral("signup-sent-note"));

    // Passwords.
    AuthTextFieldOptions passwordOptions;
    passwordOptions.hideText = true;
    passwordOptions.autofillHints = {QStringLiteral("newPassword")};
    passwordOptions.onChanged = [this](const QString&) { refresh(); };
    password_ = new AuthTextField(std::move(passwordOptions), body_);
    password_->setObjectName(QStringLiteral("signup-password"));
    passwordNote_ = makeNote(body_, QStringLiteral("signup-password-note"));
    socialPasswordNote_ = makeNote(body_);
    AuthTextFieldOptions confirmOptions;
    confirmOptions.hideText = true;
    confirmOptions.autofillHints = {QStringLiteral("newPassword")};
    confirmOptions.onChanged = [this](const QString&) { refresh(); };
    confirmOptions.inputAction = AuthInputAction::Done;
    confirmOptions.onSubmitted = [this](const QString&) { pressPrimary(); };
    confirm_ = new AuthTextField(std::move(confirmOptions), body_);
    confirm_->setObjectName(QStringLiteral("signup-password-confirm"));
    mismatchNote_ = makeNote(body_, QStringLiteral("signup-password-mismatch"));

    // Start.
    cardBusiness_ = new AuthChoiceCard(body_);
    cardBusiness_->setObjectName(QStringLiteral("start-business"));
    cardPersonal_ = new AuthChoiceCard(body_);
    cardPersonal_->setObjectName(QStringLiteral("start-personal"));
    cardJoin_ = new AuthChoiceCard(body_);
    cardJoin_->setObjectName(QStringLiteral("start-join"));
    connect(cardBusiness_, &QAbstractButton::clicked, this, [this] { setMemberType(kBusiness); });
    connect(cardPersonal_, &QAbstractButton::clicked, this, [this] { setMemberType(kPersonal); });
    connect(cardJoin_, &QAbstractButton::clicked, this, [this] { setMemberType(kJoin); });
    switchNote_ = makeNote(body_);
    referralButton_ = new QPushButton(body_);
    referralButton_->setObjectName(QStringLiteral("start-referral"));
    // Opening or closing the section changes which widgets belong to the step, so refresh() alone
    // would not be enough. The typed texts stay, but buildAppSignupBody() leaves them out while
    // the section is closed.
    connect(referralButton_, &QPushButton::clicked, this, [this] {
        referralOpen_ = !referralOpen_;
        layoutStep();
    });
    AuthTextFieldOptions numberOptions;
    numberOptions.keyboard = AuthKeyboard::Number;
    numberOptions.maxLength = 10;
    numberOptions.onChanged = [this](const QString&) { refresh(); };
    businessNumber_ = new AuthTextField(std::move(numberOptions), body_);
    businessNumber_->setObjectName(QStringLiteral("business-number"));
    businessNote_ = makeNote(body_);
    AuthTextFieldOptions referralOptions;
    referralOptions.onChanged = [this](const QString&) { refresh(); };
    referralCode_ = new AuthTextField(std::move(referralOptions), body_);
    referralCode_->setObjectName(QStringLiteral("referral-code"));
    referralError_ = makeNote(body_, QStringLiteral("referral-error"));

    // Workspace ID.
    companyIdRow_ = new QWidget(body_);
    auto* idLayout = new QHBoxLayout(companyIdRow_);
    idLayout->setContentsMargins(0, 0, 0, 0);
    idLayout->setSpacing(8);
    AuthTextFieldOptions idOptions;
    idOptions.maxLength = 50;
    idOptions.inputAction = AuthInputAction::Done;
    // Capitals are let through although the rule for IDs forbids them, because the change handler
    // below lowers them. Typing or pasting "Team" therefore gives "team" instead of "eam".
    idOptions.inputFilters.push_back([](QChar ch) {
        const char16_t c = ch.unicode();
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
    });
    idOptions.onChanged = [this](const QString& text) {
        const QString lower = text.toLower();
        if (lower != text) {
            // The cursor is noted and put back around the replacement, so that a capital typed in
            // the middle of the ID doesn't move the member to another place in it.
            const int cursor = companyId_->input()->cursorPosition();
            companyId_->setText(lower);
            companyId_->input()->setCursorPosition(cursor);
            return;
        }
        // The former answer was about another text. Without a value canNext() keeps the step
        // closed until the ID is checked again.
        companyIdAvailable_.reset();
        refresh();
    };
    idOptions.onSubmitted = [this](const QString&) { checkCompanyId(); };
    companyId_ = new AuthTextField(std::move(idOptions), companyIdRow_);
    companyId_->setObjectName(QStringLiteral("signup-company-id"));
    checkButton_ = new QPushButton(companyIdRow_);
    checkButton_->setObjectName(QStringLiteral("signup-check-company-id"));
    styleOutlinedButton(checkButton_);
    idLayout->addWidget(companyId_, 1);
    idLayout->addWidget(checkButton_, 0, Qt::AlignBottom);
    connect(checkButton_, &QPushButton::clicked, this, [this] { checkCompanyId(); });
    companyIdNote_ = makeNote(body_, QStringLiteral("signup-company-id-note"));

    // Field and ready.
    fieldRows_ = new QWidget(body_);
    auto* fieldLayout = new QVBoxLayout(fieldRows_);
    fieldLayout->setContentsMargins(0, 0, 0, 0);
    fieldLayout->setSpacing(4);
    noFieldNote_ = makeNote(body_, QStringLiteral("signup-no-field-note"));
    starterBox_ = new QWidget(body_);
    auto* starterLayout = new QVBoxLayout(starterBox_);
    starterLayout->setContentsMargins(0, 0, 0, 0);
    starterLayout->setSpacing(10);
    pickNote_ = makeNote(body_, QStringLiteral("signup-pick-note"));
    consentBox_ = buildConsentBox();

    // Find team.
    findRow_ = new QWidget(body_);
    auto* findLayout = new QHBoxLayout(findRow_);
    findLayout->setContentsMargins(0, 0, 0, 0);
    findLayout->setSpacing(8);
    AuthTextFieldOptions teamOptions;
    teamOptions.maxLength = 50;
    teamOptions.inputAction = AuthInputAction::Done;
    // A found team belongs to the ID it was found for. Dropping it at each edit closes the step
    // again, so a join request can't name a team other than the one last found for the field's
    // text.
    teamOptions.onChanged = [this](const QString&) {
        foundTeam_.reset();
        teamNotFound_ = false;
        refresh();
    };
    teamOptions.onSubmitted = [this](const QString&) { findTeam(); };
    joinTeamId_ = new AuthTextField(std::move(teamOptions), findRow_);
    joinTeamId_->setObjectName(QStringLiteral("join-team-id"));
    findButton_ = new QPushButton(findRow_);
    findButton_->setObjectName(QStringLiteral("join-find"));
    styleOutlinedButton(findButton_);
    findLayout->addWidget(joinTeamId_, 1);
    findLayout->addWidget(findButton_, 0, Qt::AlignBottom);
    connect(findButton_, &QPushButton::clicked, this, [this] { findTeam(); });
    notFoundNote_ = makeNote(body_, QStringLiteral("join-not-found"));
    // Shows the search result and nothing else: no click is connected, and it stays drawn as
    // selected.
    foundCard_ = new AuthChoiceCard(body_);
    foundCard_->setObjectName(QStringLiteral("join-found"));
    foundCard_->setSelected(true);

    // Each body widget starts hidden and is shown by refresh() when its step comes. Otherwise
    // those outside the layout would appear together with the page, unplaced. Only direct children
    // are hidden here; the fields inside a row follow the row.
    for (QObject* child : body_->children())
        if (auto* widget = qobject_cast<QWidget*>(child))
            widget->hide();
}

// The ready and joinReady steps share this one box, so consents given on one path still stand
// after a change of member type.
QFrame* SignupStepsScreen::buildConsentBox() {
    auto* box = new QFrame(body_);
    box->setObjectName(QStringLiteral("signupConsentBox"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(0);
    consentAll_ = new AuthCheckRow(box);
    consentAll_->setObjectName(QStringLiteral("consent-all"));
    consentAll_->setBoldTitle(true);
    column->addWidget(consentAll_);
    // Sets all four flags, the optional marketing one included, and clears all four when switched
    // off. The handlers listen to clicked, which Qt doesn't emit for setChecked(), so the ticks
    // set by refresh() don't come back here.
    connect(consentAll_, &QAbstractButton::clicked, this, [this](bool on) {
        for (const QString& key : kConsentKeys)
            consents_[key] = on;
        refresh();
    });
    auto* divider = new QFrame(box);
    divider->setObjectName(QStringLiteral("signupConsentDivider"));
    divider->setFixedHeight(1);
    column->addWidget(divider);
    for (const QString& key : kConsentKeys) {
        auto* row = new QHBoxLayout;
        auto* check = new AuthCheckRow(box);
        check->setObjectName(QStringLiteral("consent-") + key);
        row->addWidget(check, 1);
        connect(check, &QAbstractButton::clicked, this, [this, key](bool on) {
            consents_[key] = on;
            refresh();
        });
        // Must be filled in the order of kConsentKeys: refresh() pairs row, text and flag by
        // index.
        consentRows_.append(check);
        // Just these two consents have a page to read; the key doubles as its path, such as
        // "/terms".
        if (key == QLatin1String("terms") || key == QLatin1String("privacy")) {
            auto* view = new QPushButton(box);
            view->setObjectName(QStringLiteral("consent-view-") + key);
            const QString path = QLatin1Char('/') + key;
            connect(view, &QPushButton::clicked, this,
                    [this, path] { kit::startDetached("auth", openLegal(services_->webBaseUrl(), path)); });
            row->addWidget(view, 0, Qt::AlignVCenter);
            viewButtons_.append(view);
        }
        column->addLayout(row);
    }
    return box;
}

// The social profile is judged as it arrived, not as edited in the fields. If the edits counted,
// correcting a name that is too long would remove the account step while the member is still on
// it.
QList<SignupStep> SignupStepsScreen::order() const {
    const bool fits = social_ ? socialProfileFits(social_->name, social_->email) : true;
    return signupStepOrder(social_.has_value(), socialEmailVerified(), fits, memberType_, !surveyWithoutFields_);
}

// The service's confirmation covers the address it named. Once the field holds another one, this
// turns false and order() gains the verify step at its end.
bool SignupStepsScreen::socialEmailVerified() const {
    if (!social_)
        return false;
    return social_->emailVerified && !social_->email.isEmpty() && social_->email == email_->text().trimmed().toLower();
}

// A social member may leave the password empty and then gets none in the request. For the others
// an empty password fails the rule by its length, and a filled one must also equal its repetition.
bool SignupStepsScreen::passwordOk() const {
    if (social_ && password_->text().isEmpty())
        return true;
    return matchesPasswordRule(password_->text()) && password_->text() == confirm_->text();
}

// An e-mail sign-up has no step that asks for a name, so the part before the "@" is used. A social
// one has a name field, filled from the profile even if the account step is skipped.
QString SignupStepsScreen::signupName() const {
    return social_ ? name_->text().trimmed() : nameFromEmail(email_->text().trimmed());
}

// Empty for a confirmed social address, which makes the body leave the code out. An e-mail sign-up
// sends the code it has already had checked; a social one sends the code typed in the verify step.
QString SignupStepsScreen::submitCode() const {
    if (social_ && socialEmailVerified())
        return {};
    return code_->text();
}

// The selection outlives a change of member type, so keys the present type doesn't offer are
// filtered out at each reading. Picks of hr and tasks give a business just hr if the survey offers
// it no tasks, and switching back brings tasks back. The order of picking is kept, since the first
// one is sent as the main field.
QStringList SignupStepsScreen::effectiveFields() const {
    const QStringList offered = surveyFieldKeys(surveyData_, memberType_);
    QStringList kept;
    for (const QString& key : selectedFields_)
        if (offered.contains(key))
            kept.append(key);
    return kept;
}

// Decides both whether the main button is enabled and whether pressPrimary() acts, so Enter in a
// field can't get past a closed step.
bool SignupStepsScreen::canNext() const {
    switch (step_) {
    case SignupStep::account:
        return socialProfileFits(name_->text(), email_->text().trimmed()) && passwordOk();
    case SignupStep::email:
        return emailVerified_;
    case SignupStep::password:
        return passwordOk();
    case SignupStep::start: {
        if (memberType_ != kBusiness || !referralOpen_)
            return true;
        const QString number = businessNumber_->text();
        // The number is optional by itself, but a referral code needs one. Both empty passes, a
        // valid number alone passes, a code alone fails, and a number of three digits fails with
        // or without a code.
        const bool numberOk = number.isEmpty() || matchesBusinessNumber(number);
        return numberOk && (referralCode_->text().trimmed().isEmpty() || !number.isEmpty());
    }
    case SignupStep::workspaceId:
        return companyIdAvailable_.value_or(false);
    case SignupStep::field:
        return !effectiveFields().isEmpty();
    case SignupStep::ready:
    case SignupStep::joinReady:
        return consentsOk(consents_);
    case SignupStep::findTeam:
        return foundTeam_.has_value();
    case SignupStep::verify:
        // Tests the length alone, because here the service judges the code as part of the final
        // request.
        return code_->text().size() == 6;
    }
    return false;
}

QString SignupStepsScreen::primaryLabel() const {
    const auto& l = AppLocalizations::of(this);
    const QList<SignupStep> steps = order();
    // Once the workspace exists, the last step's button leads to its sign-in, matching what
    // pressPrimary() then does.
    if (createdAddress_ && !steps.isEmpty() && steps.last() == step_)
        return l.signupGoToSignin();
    switch (step_) {
    case SignupStep::ready:
        return l.signupAgreeStart();
    case SignupStep::joinReady:
        return l.signupAgreeJoin();
    case SignupStep::verify:
        return l.signupSignUp();
    default:
        return l.signupNext();
    }
}

// error_ holds a function and not a text, so a message on display is worded anew when the language
// changes.
QString SignupStepsScreen::errorText() const { return error_ ? error_(AppLocalizations::of(this)) : QString(); }

// Whole seconds, rounded down and not below 0: with 1500 ms left it gives 1, and after the end it
// stays at 0. Without a sent code it is 0 too.
qint64 SignupStepsScreen::remainingSeconds() const {
    if (!codeExpiresAtMs_)
        return 0;
    return std::max<qint64>(0, (*codeExpiresAtMs_ - clock_.nowMs()) / 1000);
}

// Seconds are padded to two digits and minutes are not: 125 seconds read 2:05.
QString SignupStepsScreen::timerText() const {
    const qint64 left = remainingSeconds();
    return AppLocalizations::of(this).signupTimeLeft() + QLatin1Char(' ') + QString::number(left / 60) +
           QLatin1Char(':') + QStringLiteral("%1").arg(left % 60, 2, 10, QLatin1Char('0'));
}

// Changes the steps that follow but leaves step_ alone, which is sound because the start step is
// in every order. The layout is done again since the referral button belongs to the business type
// alone.
void SignupStepsScreen::setMemberType(const QString& type) {
    memberType_ = type;
    layoutStep();
}

void SignupStepsScreen::pressPrimary() {
    // Every trigger (the button, Enter in a field) is ignored while the final request runs.
    if (submitting_ || !canNext())
        return;
    const QList<SignupStep> steps = order();
    if (!steps.isEmpty() && steps.last() == step_) {
        // An earlier press has already created the workspace and failed just at opening its
        // session. Sending the request again would sign up a second time, so the press goes to the
        // sign-in instead.
        if (createdAddress_) {
            if (router_)
                router_->go(*createdAddress_);
            return;
        }
        kit::startDetached("auth", runSubmit());
        return;
    }
    next();
}

// Looks up the current step in a fresh order, so a choice made on this step already shapes what
// follows. A step that has dropped out of the order is found at -1, and the wizard then goes to
// the first step.
void SignupStepsScreen::next() {
    const QList<SignupStep> steps = order();
    const int position = steps.indexOf(step_);
    // Leaving the field step preselects the recommended starters, before the ready step is laid
    // out. After a click on a card startersTouched_ is set, and the member's own choice is kept
    // until a field changes.
    if (step_ == SignupStep::field && !startersTouched_)
        selectedStarters_ = recommendedStarters(surveyData_, memberType_, effectiveFields());
    if (position + 1 < steps.size())
        goTo(steps.at(position + 1));
}

// The message and the restart offer belong to the step being left. They are cleared before
// layoutStep(), whose refresh() would otherwise show them on the new step.
void SignupStepsScreen::goTo(SignupStep step) {
    error_ = {};
    showRestart_ = false;
    step_ = step;
    layoutStep();
}

// Does nothing during the final request, since its outcome is reported on the step it was sent
// from. On the first step, or on one no longer in the order, it leaves the wizard.
void SignupStepsScreen::back() {
    if (submitting_)
        return;
    const QList<SignupStep> steps = order();
    const int position = steps.indexOf(step_);
    if (position < 1)
        leave();
    else
        goTo(steps.at(position - 1));
}

// Tries three ways in turn: the page beneath, if there is one, then the sign-in of the workspace
// the member came for, then the general sign-in.
void SignupStepsScreen::leave() {
    if (!router_)
        return;
    if (router_->canPop()) {
        router_->pop();
        return;
    }
    if (const std::optional<QString> tenant = tenantCompanyId(); tenant && !tenant->isEmpty()) {
        router_->go(companySigninAddress(*tenant));
        return;
    }
    router_->go(QStringLiteral("/auth/signin"));
}

void SignupStepsScreen::showError(std::function<QString(const AppLocalizations&)> text) {
    error_ = std::move(text);
    refresh();
}

// Swaps the body's content to that of step_. Deleting a layout item frees just the item; the
// widgets remain children of body_ and are used again. Call it when the set of widgets may change,
// and refresh() when just their state does.
void SignupStepsScreen::layoutStep() {
    while (QLayoutItem* item = bodyLayout_->takeAt(0))
        delete item;
    // A widget taken out of the layout keeps its last place, so it must be hidden or it would lie
    // over the new step.
    for (QWidget* widget : std::as_const(inStep_))
        widget->hide();
    inStep_.clear();
    QList<QWidget*> widgets{heading_, subline_};
    const bool business = memberType_ == kBusiness;
    switch (step_) {
    case SignupStep::account:
        widgets << name_ << email_ << password_ << socialPasswordNote_ << confirm_;
        break;
    case SignupStep::email:
        widgets << email_ << sendCode_ << validityNote_ << codeRow_ << codeNote_;
        break;
    case SignupStep::password:
        widgets << password_ << passwordNote_ << confirm_ << mismatchNote_;
        break;
    case SignupStep::start:
        widgets << cardBusiness_ << cardPersonal_ << cardJoin_ << switchNote_;
        if (business) {
            widgets << referralButton_;
            if (referralOpen_)
                widgets << businessNumber_ << businessNote_ << referralCode_ << referralError_;
        }
        break;
    case SignupStep::workspaceId:
        widgets << companyIdRow_ << companyIdNote_;
        break;
    case SignupStep::field:
        // The rows have to exist before the refresh() at the end, which gives them their titles
        // and ticks. The same goes for the starter cards in the ready step.
        rebuildFieldRows();
        widgets << fieldRows_;
        break;
    case SignupStep::ready:
        rebuildStarterCards();
        widgets << noFieldNote_ << starterBox_ << pickNote_ << consentBox_;
        break;
    case SignupStep::findTeam:
        widgets << findRow_ << notFoundNote_ << foundCard_;
        break;
    case SignupStep::joinReady:
        widgets << consentBox_;
        break;
    case SignupStep::verify:
        // Borrows the send button and the code row of the email step. That works because the body
        // holds one step at a time.
        widgets << sendCode_ << sentNote_ << codeRow_;
        break;
    }
    for (QWidget* widget : widgets) {
        bodyLayout_->addWidget(widget);
        inStep_.insert(widget);
    }
    refresh();
}

// Compares a signature such as "business|sales,hr" with the one the rows were built for and keeps
// them if it is the same, so coming back to the step doesn't replace them.
void SignupStepsScreen::rebuildFieldRows() {
    const QStringList keys = surveyFieldKeys(surveyData_, memberType_);
    const QString signature = memberType_ + QLatin1Char('|') + keys.join(QLatin1Char(','));
    if (signature == fieldRowsFor_)
        return;
    fieldRowsFor_ = signature;
    // Deletes at once, which is possible because no row's click handler leads here: it calls
    // refresh() alone. Keep it that way, since a button must not be deleted while its own signal
    // runs.
    qDeleteAll(fieldRows_->findChildren<AuthCheckRow*>(QString(), Qt::FindDirectChildrenOnly));
    for (const QString& key : keys) {
        auto* row = new AuthCheckRow(fieldRows_);
        row->setObjectName(QStringLiteral("field-") + key);
        row->setProperty("fieldKey", key);
        fieldRows_->layout()->addWidget(row);
        connect(row, &QAbstractButton::clicked, this, [this, key](bool on) {
            // Another set of fields recommends other starters, so the member's own choice of cards
            // no longer counts and next() selects anew.
            startersTouched_ = false;
            // Removing before adding keeps each key at most once and puts a newly ticked one at
            // the end: with sales, hr, unticking and ticking sales gives hr, sales.
            selectedFields_.removeAll(key);
            if (on)
                selectedFields_.append(key);
            refresh();
        });
    }
}

// Keeps the cards if the recommendation is unchanged, with its order counted. Their texts don't
// matter here, because refresh() reads them from the survey each time.
void SignupStepsScreen::rebuildStarterCards() {
    const QStringList starters = recommendedStarters(surveyData_, memberType_, effectiveFields());
    if (starters == startersShown_ && !starterBox_->findChildren<AuthChoiceCard*>().isEmpty())
        return;
    startersShown_ = starters;
    qDeleteAll(starterBox_->findChildren<AuthChoiceCard*>(QString(), Qt::FindDirectChildrenOnly));
    for (const QString& id : starters) {
        auto* card = new AuthChoiceCard(starterBox_);
        card->setObjectName(QStringLiteral("starter-") + id);
        card->setProperty("starterId", id);
        starterBox_->layout()->addWidget(card);
        connect(card, &QAbstractButton::clicked, this, [this, id] {
            // From now on next() leaves the selection alone, even if the member goes back to the
            // field step and returns without changing a field. An empty choice is kept as well.
            startersTouched_ = true;
            if (selectedStarters_.contains(id))
                selectedStarters_.removeAll(id);
            else
                selectedStarters_.append(id);
            refresh();
        });
    }
}

// Brings the widgets in line with the members and changes no wizard state itself, so it may be
// called after any change and as often as needed. It runs each second while a code counts down. It
// doesn't touch the layout; which widgets belong to the step was settled by layoutStep().
void SignupStepsScreen::refresh() {
    const auto& l = AppLocalizations::of(this);
    // A widget outside the current step stays hidden whatever its condition says, so the
    // conditions further down needn't name the step unless it makes a difference.
    const auto show = [this](QWidget* widget, bool visible) {
        widget->setVisible(inStep_.contains(widget) && visible);
    };
    const QList<SignupStep> steps = order();
    const int position = steps.indexOf(step_);
    const bool isLast = !steps.isEmpty() && steps.last() == step_;

    // App bar.
    leave_->setVisible(position == 0);
    backArrow_->setVisible(position != 0);
    leave_->setText(QStringLiteral("\u2190  ") + l.signupLeave());
    leave_->setAccessibleName(l.signupLeave());
    backArrow_->setAccessibleName(l.signupLeave());
    // Hidden until a first code is sent, then shown on all steps, as the member may move on while
    // it runs.
    timer_->setVisible(codeExpiresAtMs_.has_value());
    timer_->setText(timerText());
    {
        QFont timerFont = font();
        timerFont.setPixelSize(12);
        timerFont.setWeight(QFont::DemiBold);
        timer_->setFont(timerFont);
        // Turns to the error colour in the last minute, from 0:59 on. The font is set once more
        // after styleNote() so that its weight is the one that stays.
        styleNote(timer_, remainingSeconds() < 60 ? currentColor(&kit::theme::ColorScheme::error) : authInk2Of(this),
                  12);
        timer_->setFont(timerFont);
    }

    // Headings.
    QString title;
    QString sub;
    switch (step_) {
    case SignupStep::account:
        title = l.signupAccountHeading();
        break;
    case SignupStep::email:
        title = l.signupEmailHeading();
        sub = l.signupEmailSub();
        break;
    case SignupStep::password:
        title = l.signupPasswordHeading();
        sub = l.signupPasswordSub();
        break;
    case SignupStep::start:
        title = l.signupStartHeading();
        break;
    case SignupStep::workspaceId:
        title = l.signupWorkspaceHeading();
        sub = l.signupWorkspaceSub();
        break;
    case SignupStep::field:
        title = memberType_ == kPersonal ? l.signupFieldHeadingPersonal() : l.signupFieldHeading();
        sub = l.signupFieldSub();
        break;
    case SignupStep::ready:
        title = l.signupReadyHeading();
        // The line speaks of the starters, so it stays empty when there are none to show.
        if (!recommendedStarters(surveyData_, memberType_, effectiveFields()).isEmpty())
            sub = l.signupReadySub();
        break;
    case SignupStep::findTeam:
        title = l.signupFindHeading();
        sub = l.signupFindSub();
        break;
    case SignupStep::joinReady:
        title = l.signupReadyHeading();
        sub = l.signupJoinReadySub(foundTeam_ ? foundTeam_->companyName : QString());
        break;
    case SignupStep::verify:
        title = l.signupVerifyHeading();
        break;
    }
    heading_->setText(title);
    subline_->setText(sub);
    show(heading_, true);
    show(subline_, !sub.isEmpty());

    // Account, e-mail and code.
    name_->setLabel(l.signupNameLabel());
    email_->setLabel(l.signupEmailLabel());
    email_->setHint(step_ == SignupStep::email ? l.signupEmailHint() : QString());
    // Locks a confirmed address in the email step, so that the one sent at the end is the one that
    // was confirmed. In the account step it can be edited.
    email_->input()->setEnabled(step_ != SignupStep::email || !emailVerified_);
    show(name_, true);
    show(email_, true);
    sendCode_->setText(sendingCode_ ? l.signupSending() : (codeSent_ ? l.signupResend() : l.signupSendCode()));
    // In the verify step the address has passed the rule on the way there, so just a running
    // request blocks another. In the email step it must fit the rule and still be unconfirmed.
    if (step_ == SignupStep::verify)
        sendCode_->setEnabled(!sendingCode_);
    else
        sendCode_->setEnabled(matchesEmailRule(email_->text().trimmed()) && !sendingCode_ && !emailVerified_);
    show(sendCode_, true);
    validityNote_->setText(l.signupValidityNote());
    show(validityNote_, true);
    // The email step shows the row after a code was sent; the verify step has it from the start.
    show(codeRow_, step_ == SignupStep::verify || codeSent_);
    code_->setLabel(l.signupCodeLabel());
    code_->input()->setEnabled(!emailVerified_ || step_ == SignupStep::verify);
    // A social sign-up has no separate check, as its code goes with the final request. The button
    // sits inside the code row and is not in inStep_, so show() would keep it hidden for good.
    verify_->setVisible(!social_);
    auto* verifyButton = static_cast<BusyButton*>(verify_);
    verifyButton->setBusy(verifyingCode_);
    // During the check the enabled state is left as setBusy() has it. The main button at the end
    // is handled the same way.
    if (!verifyingCode_)
        verify_->setEnabled(code_->text().size() == 6 && !emailVerified_);
    verify_->setText(emailVerified_ ? QStringLiteral("\u2713") : l.signupConfirm());
    verify_->setAccessibleName(l.signupConfirm());
    codeNote_->setText(emailVerified_ ? l.signupVerifiedNote() : l.signupEnterCodeNote());
    styleNote(codeNote_, emailVerified_ ? authSuccessOf(this) : authInk3Of(this));
    show(codeNote_, codeSent_);
    sentNote_->setText(l.signupCodeSentTo(email_->text().trimmed()));
    show(sentNote_, codeSent_);

    // Passwords.
    password_->setLabel(l.signupPasswordLabel());
    confirm_->setLabel(l.signupConfirmLabel());
    const QString password = password_->text();
    // An empty password is not an error yet, so the note shows the rule as a plain hint until
    // something is typed.
    const bool ruleBroken = !password.isEmpty() && !matchesPasswordRule(password);
    passwordNote_->setText(ruleBroken ? l.signupPasswordRuleError() : l.signupPasswordRuleHint());
    styleNote(passwordNote_, ruleBroken ? currentColor(&kit::theme::ColorScheme::error) : authInk3Of(this));
    show(password_, true);
    show(passwordNote_, true);
    socialPasswordNote_->setText(l.signupSocialPasswordNote());
    show(socialPasswordNote_, true);
    // In the account step the password is optional, and its repetition appears with the first
    // character. In the password step it is there from the start.
    show(confirm_, step_ != SignupStep::account || !password.isEmpty());
    mismatchNote_->setText(l.signupPasswordMismatch());
    show(mismatchNote_, !confirm_->text().isEmpty() && confirm_->text() != password);

    // Start.
    cardBusiness_->setTexts(l.signupTeamTitle(), l.signupTeamDesc());
    cardPersonal_->setTexts(l.signupPersonalTitle(), l.signupPersonalDesc());
    cardJoin_->setTexts(l.signupJoinTitle(), l.signupJoinDesc());
    cardBusiness_->setSelected(memberType_ == kBusiness);
    cardPersonal_->setSelected(memberType_ == kPersonal);
    cardJoin_->setSelected(memberType_ == kJoin);
    for (AuthChoiceCard* card : {cardBusiness_, cardPersonal_, cardJoin_})
        show(card, true);
    switchNote_->setText(l.signupSwitchNote());
    show(switchNote_, true);
    referralButton_->setText(l.signupReferralButton());
    show(referralButton_, true);
    businessNumber_->setLabel(l.signupBusinessNumberLabel());
    businessNote_->setText(l.signupBusinessNumberNote());
    referralCode_->setLabel(l.signupReferralCodeLabel());
    referralError_->setText(l.signupReferralNeedsNumber());
    for (QWidget* widget : {static_cast<QWidget*>(businessNumber_), static_cast<QWidget*>(businessNote_),
                            static_cast<QWidget*>(referralCode_)})
        show(widget, true);
    // Tells why the main button is off: canNext() refuses a referral code without a number under
    // the same condition.
    show(referralError_, !referralCode_->text().trimmed().isEmpty() && businessNumber_->text().isEmpty());

    // Workspace ID.
    companyId_->setLabel(l.signupCompanyIdLabel());
    checkButton_->setText(checkingCompanyId_ ? l.signupChecking() : l.signupCheck());
    checkButton_->setEnabled(!checkingCompanyId_);
    show(companyIdRow_, true);
    // Three states: available, not available and not checked. An empty optional equals neither
    // true nor false and so ends in the last branch. Not available has two causes, told apart by
    // the rule: a malformed ID was refused without asking the service, a well-formed one is taken.
    if (companyIdAvailable_ == true) {
        companyIdNote_->setText(l.signupIdAvailable());
        styleNote(companyIdNote_, authSuccessOf(this));
    } else if (companyIdAvailable_ == false) {
        const bool wellFormed = matchesCompanyIdRule(companyId_->text());
        companyIdNote_->setText(wellFormed ? l.signupIdTaken() : l.signupIdRule());
        styleNote(companyIdNote_, currentColor(&kit::theme::ColorScheme::error));
    } else {
        companyIdNote_->setText(l.signupIdRule());
        styleNote(companyIdNote_, authInk3Of(this));
    }
    show(companyIdNote_, true);

    // Field and ready.
    for (AuthCheckRow* row : fieldRows_->findChildren<AuthCheckRow*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The key was stored on the row by rebuildFieldRows(). With it the row finds its text and
        // its tick, whatever its place in the layout.
        const QString key = row->property("fieldKey").toString();
        const auto [fieldTitle, description] = surveyFieldText(l, memberType_, key);
        row->setTexts(fieldTitle, description);
        row->setChecked(selectedFields_.contains(key));
    }
    show(fieldRows_, true);
    noFieldNote_->setText(l.signupNoFieldNote());
    show(noFieldNote_, surveyWithoutFields_);
    const QList<AuthChoiceCard*> cards =
        starterBox_->findChildren<AuthChoiceCard*>(QString(), Qt::FindDirectChildrenOnly);
    for (AuthChoiceCard* card : cards) {
        const QString id = card->property("starterId").toString();
        const StarterCard info = starterCard(surveyData_, id);
        QStringList lines;
        // An absent description or widget count takes its line with it, so a card with neither
        // shows its title alone.
        if (!info.description.isEmpty())
            lines << info.description;
        if (info.widgetCount)
            lines << l.signupWidgets(QString::number(*info.widgetCount));
        card->setTexts(info.title, lines.join(QLatin1Char('\n')));
        card->setSelected(selectedStarters_.contains(id));
    }
    show(starterBox_, !cards.isEmpty());
    pickNote_->setText(l.signupPickNote());
    show(pickNote_, !cards.isEmpty());
    show(consentBox_, true);
    consentAll_->setTexts(l.signupAgreeAll(), l.signupAgreeAllSub());
    // The upper row is ticked when all four flags are set, so unticking marketing clears it
    // although the member may still go on.
    bool all = true;
    for (const QString& key : kConsentKeys)
        all = all && consents_.value(key);
    consentAll_->setChecked(all);
    // Must stay in the order of kConsentKeys, since the loop uses one index for text, row and
    // flag. A fifth key needs a fifth text here.
    const QString consentTexts[] = {l.signupConsentTerms(), l.signupConsentPrivacy(), l.signupConsentAge14(),
                                    l.signupConsentMarketing()};
    for (int i = 0; i < consentRows_.size(); ++i) {
        consentRows_[i]->setTexts(consentTexts[i]);
        consentRows_[i]->setChecked(consents_.value(kConsentKeys[i]));
    }
    for (QPushButton* view : std::as_const(viewButtons_))
        view->setText(l.signupView());

    // Find team.
    joinTeamId_->setLabel(l.signupCompanyIdLabel());
    findButton_->setText(findingTeam_ ? l.signupFinding() : l.signupFind());
    findButton_->setEnabled(!findingTeam_);
    show(findRow_, true);
    notFoundNote_->setText(l.signupTeamNotFound());
    styleNote(notFoundNote_, currentColor(&kit::theme::ColorScheme::error));
    show(notFoundNote_, teamNotFound_);
    if (foundTeam_)
        foundCard_->setTexts(foundTeam_->companyName, l.signupFoundDesc());
    show(foundCard_, foundTeam_.has_value());

    // Under the content.
    errorLabel_->setText(errorText());
    errorLabel_->setVisible(static_cast<bool>(error_));
    restart_->setText(l.signupRestart());
    // Needs a message to stand next to; runSubmit() sets showRestart_ when the social ticket is
    // refused.
    restart_->setVisible(error_ && showRestart_);
    // The button changes its object name on the last step, so code that looks it up by name has to
    // know which step is showing.
    primary_->setObjectName(isLast ? QStringLiteral("signup-submit") : QStringLiteral("step-next"));
    primary_->setText(primaryLabel());
    primary_->setAccessibleName(primaryLabel());
    primary_->setBusy(submitting_);
    if (!submitting_)
        primary_->setEnabled(canNext());
}

// Sets the fonts and the colours that depend on the theme alone. Colours that also depend on the
// state, such as those of the password, code and ID notes and the countdown, are chosen in
// refresh(), which is why it has to run at the end here too.
void SignupStepsScreen::restyle() {
    QFont headFont = font();
    headFont.setPixelSize(22);
    headFont.setWeight(QFont::Bold);
    heading_->setFont(headFont);
    heading_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(authCss(authInk1Of(this))));
    styleNote(subline_, authInk2Of(this), 14);
    for (QLabel* note :
         {validityNote_, sentNote_, socialPasswordNote_, switchNote_, businessNote_, noFieldNote_, pickNote_})
        styleNote(note, authInk3Of(this));
    for (QLabel* note : {mismatchNote_, referralError_})
        styleNote(note, currentColor(&kit::theme::ColorScheme::error));
    styleNote(errorLabel_, currentColor(&kit::theme::ColorScheme::error), 13);
    styleTextButton(leave_, authInk1Of(this));
    styleTextButton(referralButton_, authInk1Of(this));
    styleTextButton(restart_, authInk1Of(this));
    for (QPushButton* view : std::as_const(viewButtons_))
        styleTextButton(view, authInk3Of(this), false);
    backArrow_->setIcon(kit::ui::IconFont::instance().icon(kSignupBackIcon, authInk1Of(this), 22));
    backArrow_->setIconSize(QSize(22, 22));
    backArrow_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; outline: none; }"));
    // The selectors use the object names given in buildConsentBox(), so renaming one there loses
    // its style here. The second colour serves both the border and the divider.
    consentBox_->setStyleSheet(
        QStringLiteral("QFrame#signupConsentBox { background: %1; border: 1px solid %2; border-radius: 12px; }"
                       "QFrame#signupConsentDivider { background: %2; border: none; }")
            .arg(authCss(authCardOf(this)), authCss(authFieldRuleOf(this))));
    styleAuthSubmitButton(primary_, this);
    styleAuthSubmitButton(static_cast<BusyButton*>(verify_), this);
    refresh();
    update();
}

// Stores the end as a point in time and not as a count, so a late tick doesn't lengthen the
// countdown. 300 seconds set it 300000 ms ahead. A countdown still running for an earlier code is
// stopped first, and at zero the timer stops while the text stays at 0:00.
void SignupStepsScreen::startTimer(qint64 seconds) {
    codeTimer_.stop();
    codeExpiresAtMs_ = clock_.nowMs() + seconds * 1000;
    codeTimer_.startRepeating(1000, [this] {
        refresh();
        if (remainingSeconds() == 0)
            codeTimer_.stop();
    });
}

void SignupStepsScreen::checkCompanyId() {
    const QString id = companyId_->text().trimmed().toLower();
    if (!matchesCompanyIdRule(id)) {
        // A malformed ID is refused here without a request. The bump makes the answer to a check
        // still running out of date; as that check then returns without clearing the busy flag,
        // the flag is cleared here.
        companyIdChecks_.bump();
        checkingCompanyId_ = false;
        companyIdAvailable_ = false;
        refresh();
        return;
    }
    kit::startDetached("auth", runCheckCompanyId(id, companyIdChecks_.next()));
}

// The token and the shared pointer are taken before the first wait: one tells whether the screen
// still exists, the other keeps the services alive if it doesn't. A failed request leaves no
// value, so the ID counts as unchecked and not as taken.
QCoro::Task<void> SignupStepsScreen::runCheckCompanyId(QString id, kit::Generation::Ticket ticket) {
    const kit::LifeToken alive = guard_.token();
    const std::shared_ptr<AuthFlowServices> services = services_;
    checkingCompanyId_ = true;
    refresh();
    std::optional<bool> available;
    try {
        auto task = services->authApi().checkCompanyId(id);
        const CheckCompanyIdResponseDto answer = co_await std::move(task);
        available = answer.available;
    } catch (...) {}
    // Only the newest check counts, and only while the field still holds what it asked about.
    if (!alive || !companyIdChecks_.isCurrent(ticket))
        co_return;
    // Just the newest check gets this far and ends the busy state; an older one leaves that to its
    // successor.
    checkingCompanyId_ = false;
    if (companyId_->text().trimmed().toLower() == id)
        companyIdAvailable_ = available;
    refresh();
}

// Clears the former result before asking, so that the step is closed during the search and no card
// of another team can be joined. An empty ID changes nothing.
void SignupStepsScreen::findTeam() {
    const QString id = joinTeamId_->text().trimmed().toLower();
    if (id.isEmpty())
        return;
    findingTeam_ = true;
    teamNotFound_ = false;
    foundTeam_.reset();
    kit::startDetached("auth", runFindTeam(id, teamSearches_.next()));
}

QCoro::Task<void> SignupStepsScreen::runFindTeam(QString id, kit::Generation::Ticket ticket) {
    const kit::LifeToken alive = guard_.token();
    const std::shared_ptr<AuthFlowServices> services = services_;
    refresh();
    std::optional<TenantInfoDto> found;
    try {
        auto task = services->authApi().getTenantInfo(id);
        const TenantInfoDto answer = co_await std::move(task);
        // The answer has to name the very ID that was asked for; anything else counts as not
        // found, and so does a failed request.
        if (answer.companyId == id)
            found = answer;
    } catch (...) {}
    if (!alive || !teamSearches_.isCurrent(ticket))
        co_return;
    findingTeam_ = false;
    // If the field was edited during the search, the result is dropped and the step shows neither
    // a team nor the not-found note.
    if (joinTeamId_->text().trimmed().toLower() == id) {
        foundTeam_ = found;
        teamNotFound_ = !found;
    }
    refresh();
}

// Serves the button in both the email and the verify step. The conditions are tested here as well
// as in refresh(), so one request runs at a time however the call comes.
void SignupStepsScreen::sendCode() {
    const QString email = email_->text().trimmed();
    if (sendingCode_ || !matchesEmailRule(email))
        return;
    if (step_ == SignupStep::email && emailVerified_)
        return;
    kit::startDetached("auth", runSendCode(email));
}

QCoro::Task<void> SignupStepsScreen::runSendCode(QString email) {
    const kit::LifeToken alive = guard_.token();
    const std::shared_ptr<AuthFlowServices> services = services_;
    sendingCode_ = true;
    error_ = {};
    refresh();
    // The failure is kept and dealt with after the life test, because the message goes into a
    // member of a screen that may be gone.
    std::exception_ptr failure;
    SendVerificationCodeResponseDto answer;
    try {
        const QString purpose = QStringLiteral("signup");
        auto task = services->authApi().sendVerificationCode(email, purpose);
        answer = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    sendingCode_ = false;
    if (failure) {
        const QString code = baseErrorCode(failure);
        // Captures the code and not the text, so the message can follow the language. codeSent_
        // and the countdown stay as they were, so a code sent earlier can still be typed in.
        error_ = [code](const AppLocalizations& l) { return verificationErrorText(l, code, true); };
    } else {
        // A new code replaces the former one, so the typed digits and any confirmation are
        // dropped. If the service names no lifetime, the countdown starts at 300 seconds, shown as
        // 5:00.
        codeSent_ = true;
        emailVerified_ = false;
        code_->setText({});
        startTimer(answer.expiresIn.value_or(300));
    }
    refresh();
}

// Enter in the code field leads here too, so the button's conditions are repeated. Social sign-ups
// are turned away since their code is checked with the final request.
void SignupStepsScreen::verifyCode() {
    if (verifyingCode_ || emailVerified_ || social_ || code_->text().size() != 6)
        return;
    kit::startDetached("auth", runVerifyCode(email_->text().trimmed(), code_->text()));
}

QCoro::Task<void> SignupStepsScreen::runVerifyCode(QString email, QString code) {
    const kit::LifeToken alive = guard_.token();
    const std::shared_ptr<AuthFlowServices> services = services_;
    verifyingCode_ = true;
    error_ = {};
    refresh();
    std::exception_ptr failure;
    bool verified = false;
    try {
        auto task = services->authApi().verifyEmail(email, code);
        const VerifyEmailResponseDto answer = co_await std::move(task);
        verified = answer.verified;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    verifyingCode_ = false;
    if (failure) {
        const QString errorCode = baseErrorCode(failure);
        error_ = [errorCode](const AppLocalizations& l) { return verificationErrorText(l, errorCode, false); };
    } else if (email_->text().trimmed() == email) {
        // A confirmation for an address the member has since changed proves nothing.
        emailVerified_ = verified;
        // The service can answer without an error and still not confirm; that is shown as a wrong
        // code.
        if (!verified)
            error_ = [](const AppLocalizations& l) { return l.signupErrMismatch(); };
    }
    refresh();
}

// Takes a snapshot of the wizard for the request builders. The fields are the filtered ones, so
// none from another member type slips in, and the team is the one found, not the text in the
// field. The company ID is passed as typed, because buildAppSignupBody() trims and lowers it.
SignupInput SignupStepsScreen::input() const {
    SignupInput in;
    in.memberType = memberType_;
    in.name = signupName();
    in.email = email_->text().trimmed();
    in.code = submitCode();
    in.password = password_->text();
    in.companyId = companyId_->text();
    in.referralOpen = referralOpen_;
    in.businessNumber = businessNumber_->text();
    in.referralCode = referralCode_->text();
    if (social_)
        in.signupTicket = social_->signupTicket;
    in.consents = consents_;
    in.withoutSurvey = surveyWithoutFields_;
    in.selectedFields = effectiveFields();
    in.selectedStarters = selectedStarters_;
    if (foundTeam_)
        in.joinCompanyId = foundTeam_->companyId;
    return in;
}

boost::json::object SignupStepsScreen::signupBody() const { return buildAppSignupBody(input()); }
boost::json::object SignupStepsScreen::joinBody() const { return buildJoinBody(input()); }

// A failed load is treated like a survey without fields: the field step drops out of the order and
// the request carries no survey, so sign-up goes on without it. The layout is done again because
// rows, cards and steps depend on the answer.
QCoro::Task<void> SignupStepsScreen::loadSurvey() {
    const kit::LifeToken alive = guard_.token();
    const std::shared_ptr<AuthFlowServices> services = services_;
    std::optional<boost::json::object> survey;
    try {
        auto task = services->socialApi().signupSurvey();
        survey = co_await std::move(task);
    } catch (...) {}
    if (!alive)
        co_return;
    surveyData_ = survey;
    surveyWithoutFields_ = surveyWithoutFields(survey);
    surveyLoaded_ = true;
    layoutStep();
}

// Sends the final request from the input as it is now, so edits during the wait don't change it.
// submitting_ blocks another press and the way back, so each way out on a living screen has to
// reset it or the wizard stays locked. Joining ends at the workspace's sign-in; signing up goes on
// to trade the login ticket for a session and then opens a page.
QCoro::Task<void> SignupStepsScreen::runSubmit() {
    const kit::LifeToken alive = guard_.token();
    const std::shared_ptr<AuthFlowServices> services = services_;
    kit::router::Router* router = router_;
    const bool join = memberType_ == kJoin;
    const SignupInput in = input();
    submitting_ = true;
    error_ = {};
    showRestart_ = false;
    refresh();
    std::exception_ptr failure;
    try {
        if (join) {
            boost::json::object body = buildJoinBody(in);
            auto task = services->socialApi().registerUser(std::move(body));
            co_await std::move(task);
            if (!alive)
                co_return;
            const auto& l = AppLocalizations::of(this);
            kit::ui::showSnackBar(QPointer<QWidget>(this),
                                  {l.signupJoinSentTitle() + QLatin1Char('\n') + l.signupJoinSentBody(), 6000});
            // The state is put in order before the route changes, because go() may take this
            // screen down. After it no member is touched, and the router comes from a local copy.
            // The other exits below keep the same order.
            submitting_ = false;
            refresh();
            if (router)
                router->go(companySigninAddress(in.joinCompanyId));
            co_return;
        }
        boost::json::object body = buildAppSignupBody(in);
        auto task = services->socialApi().signup(std::move(body));
        const SignupResult result = co_await std::move(task);
        if (!alive)
            co_return;
        const QString companyAddress = companySigninAddress(result.companyId);
        // Without a ticket there is nothing to open a session with, so the member signs in at the
        // new workspace by hand.
        if (!result.loginTicket) {
            submitting_ = false;
            refresh();
            if (router)
                router->go(companyAddress);
            co_return;
        }
        // The workspace exists from here on: a failure to open its session only asks to sign in.
        try {
            // The window may close while the request runs; the QPointer then turns null instead of
            // dangling when the dialog asks for its parent.
            QPointer<QWidget> screen(window());
            SocialAuthApi* social = &services->socialApi();
            const QString ticket = *result.loginTicket;
            // A coroutine lambda reads its captures from the closure object, so that object must
            // outlive the run. Held in step and confirm, both last in this frame until the wait
            // below is over.
            SocialStep step = [social, ticket]() -> QCoro::Task<std::optional<SocialResult>> {
                auto exchange = social->loginTicket(ticket);
                SocialResult outcome = co_await std::move(exchange);
                co_return std::optional<SocialResult>(std::move(outcome));
            };
            SocialEvictConfirm confirm = [screen](QList<EvictCandidate> candidates) -> QCoro::Task<bool> {
                return showEvictConfirmDialog(screen.data(), std::move(candidates));
            };
            auto resolve = resolveSocialWithEvictConfirm(step, confirm, ticket);
            const std::optional<SocialResult> outcome = co_await std::move(resolve);
            if (!alive)
                co_return;
            // No outcome, or one of another kind than a session, is no failure: the code falls
            // through to the workspace's sign-in below.
            const SocialSession* session = outcome ? std::get_if<SocialSession>(&*outcome) : nullptr;
            if (session) {
                auto open = services->openSocialSession(session->session);
                co_await std::move(open);
                if (!alive)
                    co_return;
                submitting_ = false;
                refresh();
                if (router) {
                    // Opens the page made from the chosen starter if the service names one, and
                    // the home page otherwise.
                    if (result.starterPageId && !result.starterPageId->isEmpty())
                        router->go(QStringLiteral("/page/") + *result.starterPageId);
                    else
                        router->go(QStringLiteral("/home"));
                }
                co_return;
            }
            submitting_ = false;
            refresh();
            if (router)
                router->go(companyAddress);
            co_return;
        } catch (...) {}
        if (!alive)
            co_return;
        submitting_ = false;
        // Turns the main button into the way to the sign-in, through primaryLabel() and
        // pressPrimary(). It is set before showError(), whose refresh() already writes the new
        // label.
        createdAddress_ = companyAddress;
        showError([](const AppLocalizations& l) { return l.signupCreatedSignIn(); });
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    submitting_ = false;
    const QString code = baseErrorCode(failure);
    // The ID was free when checked but is taken now. The member goes back to its step with the
    // check undone, so another ID has to be checked before going on.
    if (code == QLatin1String("COMPANY_ID_ALREADY_EXISTS")) {
        companyIdAvailable_.reset();
        step_ = SignupStep::workspaceId;
    } else if (code == QLatin1String("EMAIL_NOT_VERIFIED") && !social_) {
        // Undoing both flags unlocks the address field and asks for a new code. A social sign-up
        // has no email step to return to, so it stays where it is and shows the message.
        emailVerified_ = false;
        codeSent_ = false;
        step_ = SignupStep::email;
    }
    // Unanswered: the account may exist now; another try is answered as taken, which is no harm.
    error_ = [code, join, failure](const AppLocalizations& l) {
        return writeFailureText(l, failure, join ? joinErrorText(l, code) : signupErrorText(l, code));
    };
    // A refused ticket can't be renewed inside the wizard, so the button back to the general
    // sign-in is offered along with the message.
    showRestart_ = code == QLatin1String("SOCIAL_TICKET_INVALID");
    // step_ may have changed above, so the body is laid out again; its refresh() also shows the
    // message and ends the busy state.
    layoutStep();
}

} // namespace vl
