/*
 * Shows the member's profile and lets it be changed, name and phone in place, the rest through
 * dialogs. The auth session is the source of what is shown: present() copies it into the rows and
 * runs again when the session changes. A save goes from InlineEditRow::save() through saveName()
 * or savePhone() to saveProfileField(), which reads the profile again when a write's fate is
 * unclear. The row learns the result from a plain return or an exception, while the new value
 * reaches it through the session. A change the session reports as not stored reopens its row with
 * the text typed.
 */
#include "app/screens/me/account_settings_screen.h"

#include "app/api/error_messages.h"
#include "app/api/user_api.h"
#include "app/api/write_outcome.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/me/change_email_dialog.h"
#include "app/screens/me/change_password_dialog.h"
#include "app/screens/me/me_ui.h"
#include "app/screens/me/profile_image_section.h"
#include "app/screens/me/withdraw_dialog.h"
#include "app/auth/auth_controller.h"
#include "app/theme/bind_style.h"
#include "app/widgets/busy_page.h"
#include "app/widgets/progress_ring.h"
#include "kit/async/detached.h"
#include "kit/http/http_error.h"
#include "kit/state/provider_container.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/snack_bar_host.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

namespace {

// One fixed width for the name, e-mail and phone labels. The rows do not share a layout, so this
// is what makes their values start in the same column.
constexpr int kLabelWidth = 72;

QLabel* rowLabel(LocalizedText text, QWidget* parent) {
    auto* label = kit::ui::makePlainLabel({}, parent);
    label->setFixedWidth(kLabelWidth);
    label->setProperty("textRole", "titleMedium");
    bindText(label, std::move(text));
    return label;
}

// A bordered card with rounded corners around one child.
QFrame* card(QWidget* child, const char* objectName, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(objectName));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    bindStyle(frame, [frame](const kit::theme::ThemeData& theme) {
        // The selector names the card itself. A bare QFrame rule would also reach the labels and
        // dividers inside, which are QFrames too.
        frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                                 .arg(frame->objectName(), QColor::fromRgba(theme.colors.surface).name(),
                                      QColor::fromRgba(theme.colors.outlineVariant).name()));
    });
    return frame;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    return line;
}

// Returns a reference into the user passed in, so that object must outlive the result. Anything
// other than name reads as phone; a third field would need its own case.
const QString& valueOf(const UserInfoDto& user, ProfileField field) {
    return field == ProfileField::name ? user.name : user.phone;
}

// After a change went unanswered: the profile read again, and whether it holds the value sent.
QCoro::Task<bool> profileHolds(kit::ProviderContainer* container, ProfileField field, QString value) {
    auto reading = container->notifier(authControllerProvider).reloadProfile();
    // Throws instead of returning false, because false means that the profile was read and does
    // not hold the value.
    if (!co_await std::move(reading))
        throw std::runtime_error("no member signed in");
    const kit::AsyncValue<AuthState> session = container->read(authControllerProvider);
    const AuthState* state = session.valueOrNull();
    // An exact comparison: if "555 01" was sent and the service keeps "55501", the value counts as
    // not held.
    co_return state && state->user&& valueOf(*state->user, field) == value;
}

// Sends one profile change; the session is read again after it. When the answer came too late, the
// profile read again tells whether it was stored; when it cannot be read either, the session shows the value
// sent, marked, wherever the member's profile shows.
QCoro::Task<void> saveProfileField(kit::ProviderContainer* container, QCoro::Task<UpdateUserResponseDto> request,
                                   ProfileField field, QString value, std::function<void()> inDoubt) {
    // Noted before the first await, because another member may be signed in by the time the
    // request ends. The unconfirmed value is filed under the member who sent it.
    std::optional<std::int64_t> memberId;
    const kit::AsyncValue<AuthState> session = container->read(authControllerProvider);
    if (const AuthState* state = session.valueOrNull(); state && state->user)
        memberId = state->user->id;
    // Kept outside the handler, since C++ does not allow co_await inside a catch block and
    // settling the write has to wait for another request.
    std::exception_ptr failure;
    try {
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // The row is not handed the new value; the session read that this causes brings it through
        // present().
        container->invalidate(authControllerProvider);
        co_return;
    }
    // An ordinary lambda that calls a coroutine, not one itself. profileHolds() takes its
    // arguments by value, so they live in its own frame whatever becomes of this closure.
    std::function<QCoro::Task<bool>()> find = [container, field, value] {
        return profileHolds(container, field, value);
    };
    auto settling = settleWrite(failure, QStringLiteral("me"), std::move(inDoubt), std::move(find));
    const WriteOutcome outcome = co_await std::move(settling);
    // Without a member at the start there is nobody to file the value under, and the row's own
    // message is all that is told.
    if (outcome == WriteOutcome::unknown && memberId)
        container->notifier(authControllerProvider).showUnconfirmed(*memberId, field, value);
    // The original failure goes on to the row, except when the write turned out to be stored; then
    // this returns as a plain success does.
    rethrowUnlessSaved(outcome, failure);
}

QCoro::Task<void> saveName(kit::ProviderContainer* container, QString name, std::function<void()> inDoubt) {
    // Held in this coroutine's frame until the save has ended, so the API object stays alive as
    // long as its request.
    std::shared_ptr<UserApi> api = userApi();
    auto request = api->updateName(name);
    auto saving = saveProfileField(container, std::move(request), ProfileField::name, name, std::move(inDoubt));
    co_await std::move(saving);
}

QCoro::Task<void> savePhone(kit::ProviderContainer* container, QString phone, std::function<void()> inDoubt) {
    std::shared_ptr<UserApi> api = userApi();
    auto request = api->updatePhone(phone);
    auto saving = saveProfileField(container, std::move(request), ProfileField::phone, phone, std::move(inDoubt));
    co_await std::move(saving);
}

} // namespace

// All parts of the row are created once and stay; refresh() decides which of them show in each
// state.
InlineEditRow::InlineEditRow(const QString& objectName, LocalizedText label, SaveAction saveAction,
                             Qt::InputMethodHints keyboard, QWidget* parent)
    : QWidget(parent), save_(std::move(saveAction)) {
    setObjectName(objectName);
    // The label, the value or its field, the buttons; the lines about the value go under the value and the
    // buttons, so a long sentence wraps there rather than squeezing the field.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 8, 8, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    grid->addWidget(rowLabel(label, this), 0, 0);
    valueLabel_ = kit::ui::makePlainLabel({}, this);
    valueLabel_->setObjectName(objectName + QStringLiteral("Value"));
    valueLabel_->setProperty("textRole", "bodyLarge");
    valueLabel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    grid->addWidget(valueLabel_, 0, 1);
    field_ = new QLineEdit(this);
    field_->setObjectName(objectName + QStringLiteral("Field"));
    field_->setInputMethodHints(keyboard);
    // The visible label is a separate widget, so the field takes the same text as its accessible
    // name.
    bindText(field_, label, [this](const QString& text) { field_->setAccessibleName(text); });
    // Shares its cell with the value label. refresh() shows one of the two at a time, so they
    // never overlap.
    grid->addWidget(field_, 0, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    ring_ = new ProgressRing(18, 2, this);
    ring_->setObjectName(objectName + QStringLiteral("Saving"));
    bindStyle(ring_,
              [this](const kit::theme::ThemeData& theme) { ring_->setColor(QColor::fromRgba(theme.colors.primary)); });
    buttons->addWidget(ring_);
    check_ = me::makeIconButton((objectName + QStringLiteral("Save")).toLatin1().constData(), "check",
                                [](const AppLocalizations& l) { return l.meSave(); }, this);
    buttons->addWidget(check_);
    close_ = me::makeIconButton((objectName + QStringLiteral("Cancel")).toLatin1().constData(), "x",
                                [](const AppLocalizations& l) { return l.meCancel(); }, this);
    buttons->addWidget(close_);
    edit_ = me::makeIconButton((objectName + QStringLiteral("Edit")).toLatin1().constData(), "pencil",
                               [](const AppLocalizations& l) { return l.meEdit(); }, this);
    buttons->addWidget(edit_);
    grid->addLayout(buttons, 0, 2);
    // Whether the service has the value yet.
    unconfirmedLabel_ = kit::ui::makePlainLabel({}, this);
    unconfirmedLabel_->setObjectName(objectName + QStringLiteral("Unconfirmed"));
    unconfirmedLabel_->setProperty("textRole", "bodySmall");
    unconfirmedLabel_->setWordWrap(true);
    bindStyle(unconfirmedLabel_, [this](const kit::theme::ThemeData& theme) {
        unconfirmedLabel_->setStyleSheet(
            QStringLiteral("color: %1;").arg(QColor::fromRgba(theme.colors.onSurfaceVariant).name()));
    });
    grid->addWidget(unconfirmedLabel_, 1, 1, 1, 2);
    // Why the value typed was refused, at the field that holds it.
    fieldError_ = kit::ui::makePlainLabel({}, this);
    fieldError_->setObjectName(objectName + QStringLiteral("FieldError"));
    fieldError_->setProperty("textRole", "bodySmall");
    fieldError_->setWordWrap(true);
    bindStyle(fieldError_, [this](const kit::theme::ThemeData& theme) {
        fieldError_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(theme.colors.error).name()));
    });
    grid->addWidget(fieldError_, 2, 1, 1, 2);
    grid->setColumnStretch(1, 1);

    connect(edit_, &QToolButton::clicked, this, [this] { startEdit(); });
    connect(close_, &QToolButton::clicked, this, [this] { cancel(); });
    connect(check_, &QToolButton::clicked, this, [this] { kit::startDetached("me", save()); });
    // Return follows the check button's rules: it does nothing for a blank field, where the button
    // is disabled, nor during a save, when the button is hidden behind the progress ring.
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (check_->isEnabled() && check_->isVisible())
            kit::startDetached("me", save());
    });
    // Keeps the check button in step with the text as it is typed or set from code.
    connect(field_, &QLineEdit::textChanged, this, [this] { refresh(); });
    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
    refresh();
}

InlineEditRow::~InlineEditRow() = default;

// Leaves the field alone, so a session update that arrives during an edit does not overwrite what
// is being typed. The new value shows once the edit ends.
void InlineEditRow::setValue(const QString& value, bool unconfirmed) {
    value_ = value;
    unconfirmed_ = unconfirmed;
    refresh();
}

// Opens the row with the text the member had typed, not with the stored value. Refused during a
// save, whose result would otherwise land on the replaced text; isSaving() lets the caller find
// out beforehand.
void InlineEditRow::offerAgain(const QString& typed) {
    if (saving_)
        return;
    // A refusal takes precedence in the field's spoken description, so an old one would hide the
    // message that the change was not stored.
    refusal_ = nullptr;
    field_->setText(typed);
    editing_ = true;
    offeredAgain_ = true;
    refresh();
    // Asked for after refresh(), which has made the field visible by then.
    field_->setFocus(Qt::OtherFocusReason);
}

// Starts from the value last set, dropping text left from a cancelled edit. It is selected, so
// typing replaces it at once.
void InlineEditRow::startEdit() {
    offeredAgain_ = false;
    refusal_ = nullptr;
    field_->setText(value_);
    editing_ = true;
    refresh();
    field_->setFocus(Qt::OtherFocusReason);
    field_->selectAll();
}

// Does nothing while a save runs: the request cannot be called back, and save() still needs the
// row's state when it returns.
void InlineEditRow::cancel() {
    if (saving_)
        return;
    editing_ = false;
    offeredAgain_ = false;
    refusal_ = nullptr;
    refresh();
}

// Sends the trimmed text, so "  Ann  " goes out as "Ann" and blanks alone send nothing. saving_
// admits one save at a time. Afterwards the row closes on success or an unknown outcome and stays
// open on a refusal.
QCoro::Task<void> InlineEditRow::save() {
    const kit::LifeToken alive = guard_.token();
    const QString text = field_->text().trimmed();
    if (text.isEmpty() || saving_)
        co_return;
    // Set before refresh(), which then swaps the check button for the ring and disables the cancel
    // button.
    saving_ = true;
    offeredAgain_ = false;
    refusal_ = nullptr;
    refresh();
    // Unanswered in time: said at once, while the profile is read again.
    std::function<void()> inDoubt = [this, alive] {
        if (alive)
            kit::ui::showSnackBar(QPointer<QWidget>(this), {currentLocalizations().meMayHaveSaved(), 4000});
    };
    std::exception_ptr failure;
    try {
        auto saving = save_(text, std::move(inDoubt));
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    // The row may have gone while the request ran; from here on members are used again, so this
    // check has to come first.
    if (!alive)
        co_return;
    // Tested ahead of the plain failure, because an unknown outcome arrives as an exception too
    // and would otherwise be shown as a refusal.
    if (writeOutcomeOf(failure) == WriteOutcome::unknown) {
        // Not offered again: the session shows it as sent and marked until it is read again.
        kit::ui::showSnackBar(QPointer<QWidget>(this), {currentLocalizations().meMayHaveSaved(), 4000});
        editing_ = false;
    } else if (failure) {
        // editing_ stays true here, so the refused text remains in the field to be corrected.
        const QString message = errorMessage(currentLocalizations(), failure);
        qWarning().noquote() << "[me] save failure:" << objectName() << message;
        kit::ui::showSnackBar(QPointer<QWidget>(this), {message, 4000});
        // Also at the field, which may be far from where the member looks by the time a late refusal comes.
        refusal_ = failure;
    } else {
        editing_ = false;
        // Found stored after all: the doubt told at the time-out is over.
        kit::ui::SnackBarHost* host = kit::ui::SnackBarHost::of(this);
        // The text is compared because the host may be showing some other message by now, which
        // must stay.
        if (host && host->isShowing() && host->currentText() == currentLocalizations().meMayHaveSaved())
            host->hideCurrent();
    }
    // Cleared after all three branches, so the one refresh() that follows draws the final state.
    saving_ = false;
    refresh();
}

// Derives the whole look from the row's flags and changes none of them, so it can run at any time.
// At rest the value and pencil show; in an edit the field, check and cross; during a save the
// field, the ring and a disabled cross.
void InlineEditRow::refresh() {
    valueLabel_->setText(value_.isEmpty() ? QStringLiteral("-") : value_);
    unconfirmedLabel_->setText(offeredAgain_ ? currentLocalizations().meNotStored()
                                             : currentLocalizations().meMayHaveSaved());
    // One label serves two messages. After a lost change it says "not stored" while the edit is
    // open. Otherwise it says "may have been saved" at rest, and opening an edit on an unconfirmed
    // value hides it.
    unconfirmedLabel_->setVisible(offeredAgain_ ? editing_ : unconfirmed_ && !editing_);
    // The exception is kept instead of its message, so the refusal is worded anew on each refresh
    // and follows a change of language.
    const QString refusal = refusal_ ? errorMessage(currentLocalizations(), refusal_) : QString();
    fieldError_->setText(refusal);
    fieldError_->setVisible(editing_ && refusal_);
    // What the lines under the field say, read with it: the focus lands here after a refusal or a lost change.
    const QString notStored = offeredAgain_ ? currentLocalizations().meNotStored() : QString();
    field_->setAccessibleDescription(!editing_ ? QString() : refusal_ ? refusal : notStored);
    valueLabel_->setVisible(!editing_);
    edit_->setVisible(!editing_);
    field_->setVisible(editing_);
    ring_->setVisible(editing_ && saving_);
    check_->setVisible(editing_ && !saving_);
    // Judged on trimmed text, by the same rule as in save(), so the button is not offered for
    // input that would be ignored.
    check_->setEnabled(!field_->text().trimmed().isEmpty());
    close_->setVisible(editing_);
    close_->setEnabled(!saving_);
}

// Builds the page once, without profile values; present() fills them in and chooses which page of
// the stack shows.
AccountSettingsScreen::AccountSettingsScreen(kit::ProviderContainer& container, MeNavigation navigation,
                                             QWidget* parent)
    : QWidget(parent), container_(container), navigation_(std::move(navigation)) {
    setObjectName(QStringLiteral("accountSettingsScreen"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    bindStyle(this, [this](const kit::theme::ThemeData& theme) {
        const auto& c = theme.colors;
        // A lowest-container colour of 0 counts as unset, and the plain surface colour is used
        // instead.
        setStyleSheet(
            QStringLiteral("QWidget#accountSettingsScreen, QWidget#accountPage { background: %1; }")
                .arg(QColor::fromRgba(c.surfaceContainerLowest ? c.surfaceContainerLowest : c.surface).name()));
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // App bar: back and the title.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("accountAppBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 8, 16, 8);
    auto* back = me::makeIconButton(
        "accountBack", "arrow-left", [](const AppLocalizations& l) { return l.meBack(); }, bar);
    connect(back, &QToolButton::clicked, this, [this] {
        // Without a pop action the button does nothing; calling an empty function would throw.
        if (navigation_.pop)
            navigation_.pop();
    });
    barLayout->addWidget(back);
    auto* title = kit::ui::makePlainLabel({}, bar);
    title->setObjectName(QStringLiteral("accountTitle"));
    title->setProperty("textRole", "titleLarge");
    bindText(title, [](const AppLocalizations& l) { return l.meAccountInfo(); });
    barLayout->addWidget(title, 1);
    layout->addWidget(bar);

    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_, 1);
    loading_ = makeBusyPage(QStringLiteral("accountLoading"), 28, stack_);
    stack_->addWidget(loading_);
    error_ = kit::ui::makePlainLabel({}, stack_);
    error_->setObjectName(QStringLiteral("accountError"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    stack_->addWidget(error_);

    auto* scroll = me::makePageScroll(stack_, QStringLiteral("accountContent"));
    content_ = scroll;
    // Created without a parent; the scroll area takes ownership in setWidget() further down.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("accountPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(12);

    profileImage_ = new ProfileImageSection(container_, {}, page);
    column->addWidget(card(profileImage_, "accountImageCard", page));

    auto* fields = new QWidget(page);
    auto* fieldsLayout = new QVBoxLayout(fields);
    fieldsLayout->setContentsMargins(0, 4, 0, 4);
    fieldsLayout->setSpacing(0);
    // The save actions capture this pointer and not the screen, so a save still running does not
    // need the screen to exist.
    kit::ProviderContainer* containerPtr = &container_;
    name_ = new InlineEditRow(
        QStringLiteral("accountName"), [](const AppLocalizations& l) { return l.meName(); },
        [containerPtr](QString text, std::function<void()> inDoubt) {
            return saveName(containerPtr, std::move(text), std::move(inDoubt));
        },
        Qt::ImhNone, fields);
    fieldsLayout->addWidget(name_);
    fieldsLayout->addWidget(divider(fields));
    auto* emailRow = new QWidget(fields);
    emailRow->setObjectName(QStringLiteral("accountEmail"));
    auto* emailLayout = new QHBoxLayout(emailRow);
    emailLayout->setContentsMargins(16, 8, 8, 8);
    emailLayout->setSpacing(8);
    emailLayout->addWidget(rowLabel([](const AppLocalizations& l) { return l.meEmail(); }, emailRow));
    email_ = kit::ui::makePlainLabel({}, emailRow);
    email_->setObjectName(QStringLiteral("accountEmailValue"));
    email_->setProperty("textRole", "bodyLarge");
    emailLayout->addWidget(email_, 1);
    auto* emailEdit = me::makeIconButton(
        "accountEmailEdit", "pencil", [](const AppLocalizations& l) { return l.meChangeEmail(); }, emailRow);
    connect(emailEdit, &QToolButton::clicked, this, [this] {
        // Screen and container are passed as parameters because those are copied into the
        // coroutine's frame; captures would be lost with the temporary closure at the end of the
        // statement. The password and delete buttons below follow the same pattern.
        kit::startDetached("me", [](QWidget* screen, kit::ProviderContainer* container) -> QCoro::Task<void> {
            auto dialog = showChangeEmailDialog(screen, *container);
            co_await std::move(dialog);
        }(this, &container_));
    });
    emailLayout->addWidget(emailEdit);
    fieldsLayout->addWidget(emailRow);
    fieldsLayout->addWidget(divider(fields));
    // The dialable hint reaches on-screen keyboards only. It does not filter what is typed or
    // pasted, so other characters can still be sent.
    phone_ = new InlineEditRow(
        QStringLiteral("accountPhone"), [](const AppLocalizations& l) { return l.mePhone(); },
        [containerPtr](QString text, std::function<void()> inDoubt) {
            return savePhone(containerPtr, std::move(text), std::move(inDoubt));
        },
        Qt::ImhDialableCharactersOnly, fields);
    fieldsLayout->addWidget(phone_);
    column->addWidget(card(fields, "accountFieldsCard", page));

    auto* password = new QWidget(page);
    auto* passwordLayout = new QHBoxLayout(password);
    passwordLayout->setContentsMargins(16, 8, 8, 8);
    auto* lock = new QLabel(password);
    lock->setFixedSize(18, 18);
    bindStyle(lock, [lock](const kit::theme::ThemeData& theme) {
        lock->setPixmap(me::icon("lock", theme.colors.onSurfaceVariant, 18).pixmap(18, 18));
    });
    passwordLayout->addWidget(lock);
    auto* passwordTitle = kit::ui::makePlainLabel({}, password);
    passwordTitle->setProperty("textRole", "bodyLarge");
    bindText(passwordTitle, [](const AppLocalizations& l) { return l.meChangePassword(); });
    passwordLayout->addWidget(passwordTitle, 1);
    auto* passwordButton = me::makeButton(
        "accountChangePassword", "text", [](const AppLocalizations& l) { return l.meChange(); }, password);
    connect(passwordButton, &QPushButton::clicked, this, [this] {
        kit::startDetached("me", [](QWidget* screen, kit::ProviderContainer* container) -> QCoro::Task<void> {
            auto dialog = showChangePasswordDialog(screen, *container);
            co_await std::move(dialog);
        }(this, &container_));
    });
    passwordLayout->addWidget(passwordButton);
    column->addWidget(card(password, "accountPasswordCard", page));

    auto* logOut = me::makeButton(
        "accountLogOut", "text", [](const AppLocalizations& l) { return l.meLogOut(); }, page);
    auto* remove = me::makeButton(
        "accountDelete", "text", [](const AppLocalizations& l) { return l.meDeleteAccount(); }, page);
    // Both end the member's use of the account here, so they share the error colour and the full
    // width of the column.
    for (QPushButton* button : {logOut, remove}) {
        bindStyle(button, [button](const kit::theme::ThemeData& theme) {
            button->setStyleSheet(
                QStringLiteral("QPushButton { color: %1; }").arg(QColor::fromRgba(theme.colors.error).name()));
        });
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        column->addWidget(button);
    }
    connect(logOut, &QPushButton::clicked, this,
            [this] { kit::startDetached("me", showLogoutConfirmDialog(this, container_, navigation_.go)); });
    connect(remove, &QPushButton::clicked, this, [this] {
        kit::startDetached("me", [](QWidget* screen, kit::ProviderContainer* container) -> QCoro::Task<void> {
            auto dialog = showWithdrawDialog(screen, *container);
            co_await std::move(dialog);
        }(this, &container_));
    });
    column->addStretch(1);
    scroll->setWidget(page);
    stack_->addWidget(scroll);

    // The old and new values are ignored; present() reads the provider itself, so a session change
    // and a language change take the same path.
    subscription_ = container_.listen(
        authControllerProvider,
        [this](const kit::AsyncValue<AuthState>*, const kit::AsyncValue<AuthState>&) { present(); }, false);
    bindTexts(this, [this](const AppLocalizations&) { present(); });
}

AccountSettingsScreen::~AccountSettingsScreen() = default;

void AccountSettingsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A change still in doubt is read again whenever the member comes to look at it.
    container_.notifier(authControllerProvider).confirmProfile();
}

// Chooses between the error, loading and content pages from the session alone. The rows are
// updated only once there is a state to show, so they keep their last values behind the other two
// pages.
void AccountSettingsScreen::present() {
    kit::AsyncValue<AuthState> value;
    // Reading the provider can throw. The exception is wrapped as an error value, so it reaches
    // the error page the same way as a failed session.
    try {
        value = container_.read(authControllerProvider);
    } catch (...) {
        value = kit::AsyncValue<AuthState>::error(std::current_exception());
    }
    // An error that is being loaded again is not shown: it passes this test, yields a null state
    // below and ends on the loading page.
    if (value.hasError() && !value.isLoading()) {
        error_->setText(currentLocalizations().meErrorWith(errorMessage(currentLocalizations(), value.error())));
        stack_->setCurrentWidget(error_);
        return;
    }
    const AuthState* state = value.hasError() ? nullptr : value.valueOrNull();
    if (!state) {
        stack_->setCurrentWidget(loading_);
        return;
    }
    // A session without a member shows empty values ("-").
    const std::optional<UserInfoDto>& user = state->user;
    QList<ProfileField> offered;
    for (auto [row, field] : {std::pair{name_, ProfileField::name}, std::pair{phone_, ProfileField::phone}}) {
        // Set before any offer, so cancelling the reopened edit falls back to the session's value
        // and not to the lost one.
        row->setValue(user ? valueOf(*user, field) : QString(), state->isUnconfirmed(field));
        // A row that is saving is passed over and its field is not added to offered, so the
        // session keeps the lost text for a later update.
        for (const auto& [held, typed] : state->notStored)
            if (held == field && !row->isSaving()) {
                row->offerAgain(typed);
                offered.append(field);
            }
    }
    const QString email = user ? user->email : QString();
    email_->setText(email.isEmpty() ? QStringLiteral("-") : email);
    stack_->setCurrentWidget(content_);
    // Offered once: the session forgets them after this update has been shown.
    if (!offered.isEmpty())
        QMetaObject::invokeMethod(
            this,
            [this, offered] {
                // Queued, because dismissing changes the session this method is still reading and
                // could call it again through the listener. With the screen as context, the call
                // is dropped if the screen is destroyed first.
                for (const ProfileField field : offered)
                    container_.notifier(authControllerProvider).dismissNotStored(field);
            },
            Qt::QueuedConnection);
}

} // namespace vl
