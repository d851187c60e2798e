#include "app/screens/me/settings/user_settings_screen.h"

#include "app/api/error_messages.h"
#include "app/l10n/bind_text.h"
#include "app/screens/me/me_ui.h"
#include "app/screens/me/settings/dynamic_form_renderer.h"
#include "app/company/settings_form_controller.h"
#include "app/screens/me/settings/settings_ui.h"
#include "app/theme/bind_style.h"
#include "app/widgets/progress_ring.h"
#include "app/widgets/pull_to_refresh.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/settings_pane.h"
#include "kit/ui/snack_bar_host.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

namespace {

QScrollArea* scrollOver(QWidget* page, const QString& objectName, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page->setAttribute(Qt::WA_StyledBackground);
    page->setStyleSheet(QStringLiteral("background: transparent;"));
    scroll->setWidget(page);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

QLabel* centredNote(const QString& objectName, LocalizedText text, QWidget* parent) {
    auto* label = settings::makeText(objectName, "bodyMedium", "outline", parent, 14);
    label->setAlignment(Qt::AlignCenter);
    bindText(label, std::move(text));
    return label;
}

// One labelled value of a record card; an empty value shows "-".
QWidget* fieldRow(const QString& label, const QString& value, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("recordFieldRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(8);
    auto* name = settings::makeText(QStringLiteral("recordFieldLabel"), "bodySmall", "outline", row);
    name->setText(label);
    name->setFixedWidth(96);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(name);
    auto* text = settings::makeText(QStringLiteral("recordFieldValue"), "bodyMedium", "onSurface", row);
    text->setText(value.isEmpty() ? QStringLiteral("-") : value);
    layout->addWidget(text, 1);
    return row;
}

} // namespace

// --- records of one form

FormRecordsView::FormRecordsView(kit::ProviderContainer& container, SettingsFormItemDto entry,
                                 std::function<void()> back, QWidget* parent)
    : QWidget(parent), container_(container), entry_(std::move(entry)) {
    setObjectName(QStringLiteral("formRecordsView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page_ = new settings::SettingsPage(QStringLiteral("formRecords"), nullptr, std::move(back), this);
    page_->titleLabel()->setText(entry_.formName);
    layout->addWidget(page_);

    auto* data = new QWidget(this);
    auto* dataLayout = new QVBoxLayout(data);
    dataLayout->setContentsMargins(0, 0, 0, 0);
    list_ = new QWidget;
    listColumn_ = new QVBoxLayout(list_);
    listColumn_->setContentsMargins(16, 8, 16, 88);
    listColumn_->setSpacing(12);
    listColumn_->addStretch(1);
    dataLayout->addWidget(scrollOver(list_, QStringLiteral("formRecordsList"), data), 1);
    empty_ = centredNote(
        QStringLiteral("formRecordsEmpty"), [](const AppLocalizations& l) { return l.cfgNoRecords(); }, data);
    dataLayout->addWidget(empty_, 1);
    status_ = new settings::StatusStack(
        QStringLiteral("formRecords"), data, [this] { kit::startDetached("settings_form", loadData()); }, this);
    page_->body()->addWidget(status_);

    add_ = new QToolButton(this);
    add_->setObjectName(QStringLiteral("formRecordsNew"));
    add_->setFixedSize(56, 56);
    add_->setCursor(Qt::PointingHandCursor);
    add_->setFocusPolicy(Qt::StrongFocus);
    add_->setIconSize(QSize(24, 24));
    kit::ui::drawFocusRing(add_, 16);
    bindText(
        add_, [](const AppLocalizations& l) { return l.cfgNewRecord(); },
        [this](const QString& text) {
            add_->setToolTip(text);
            add_->setAccessibleName(text);
        });
    bindStyle(add_, [this](const kit::theme::ThemeData& theme) {
        add_->setIcon(kit::ui::IconFont::instance().icon(QStringLiteral("plus"),
                                                         QColor::fromRgba(theme.colors.onPrimaryContainer), 24));
        add_->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 16px; }")
                                .arg(QColor::fromRgba(theme.colors.primaryContainer).name()));
    });
    connect(add_, &QToolButton::clicked, this, [this] { openRecordScreen(std::nullopt); });
    add_->hide();

    present();
    kit::startDetached("settings_form", loadData());
}

FormRecordsView::~FormRecordsView() = default;

void FormRecordsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    add_->move(width() - add_->width() - 16, height() - add_->height() - 16);
    add_->raise();
}

QCoro::Task<void> FormRecordsView::loadData() {
    const kit::LifeToken alive = guard_.token();
    const std::uint64_t generation = ++generation_;
    loading_ = true;
    error_.reset();
    present();
    auto& controller = container_.notifier(settingsFormControllerProvider);
    // Both requests run at once.
    auto definitionTask = controller.loadFormDefinition(entry_.formId);
    auto historyTask = controller.loadRecordHistory(entry_.formId, QString::number(entry_.id));
    std::exception_ptr failure;
    std::optional<FormDto> definition;
    std::optional<FormRecordHistoryDto> history;
    try {
        FormDto loaded = co_await std::move(definitionTask);
        definition = loaded;
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        FormRecordHistoryDto loaded = co_await std::move(historyTask);
        history = loaded;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    // A reload started later owns the view; this answer is older.
    if (!alive || generation != generation_)
        co_return;
    if (failure) {
        error_ = errorMessage(currentLocalizations(), failure);
        qWarning().noquote() << "[user_settings] load failure:" << *error_;
    } else {
        definition_ = std::make_shared<const FormDto>(std::move(*definition));
        history_ = std::move(history);
    }
    loading_ = false;
    present();
}

void FormRecordsView::present() {
    add_->setVisible(definition_ != nullptr);
    if (loading_) {
        status_->showLoading();
        return;
    }
    if (error_) {
        status_->showError(currentLocalizations().cfgLoadFailedWith(*error_));
        return;
    }
    while (listColumn_->count() > 1) {
        QLayoutItem* item = listColumn_->takeAt(0);
        delete item->widget();
        delete item;
    }
    const bool any = history_ && !history_->items.isEmpty();
    if (any)
        for (int i = 0; i < history_->items.size(); ++i)
            listColumn_->insertWidget(i, recordCard(history_->items[i]));
    list_->parentWidget()->parentWidget()->setVisible(any); // the scroll area
    empty_->setVisible(!any);
    status_->showData();
}

QWidget* FormRecordsView::recordCard(const FormRecordDto& record) {
    QFrame* card = settings::makeCard(QStringLiteral("recordCard-%1").arg(record.rowNum), list_);
    auto* layout = static_cast<QVBoxLayout*>(card->layout());
    QList<const FormFieldDto*> listed;
    if (definition_)
        for (const FormFieldDto& field : definition_->fields)
            if (field.showInList)
                listed.append(&field);
    if (!listed.isEmpty()) {
        for (const FormFieldDto* field : listed)
            layout->addWidget(fieldRow(field->name, record.field(field->id), card));
    } else {
        for (int i = 0; i < record.fields.size() && i < 3; ++i)
            layout->addWidget(fieldRow(record.fields[i].first, record.fields[i].second, card));
    }
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* edit = me::makeButton(
        "recordEdit", "text", [](const AppLocalizations& l) { return l.cfgEdit(); }, card);
    auto* remove = me::makeButton(
        "recordDelete", "text", [](const AppLocalizations& l) { return l.cfgDelete(); }, card);
    bindStyle(remove, [remove](const kit::theme::ThemeData& theme) {
        remove->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; }").arg(QColor::fromRgba(theme.colors.error).name()));
    });
    actions->addWidget(edit);
    actions->addWidget(remove);
    layout->addLayout(actions);
    connect(edit, &QPushButton::clicked, this, [this, record] { openRecordScreen(record); });
    connect(remove, &QPushButton::clicked, this,
            [this, record] { kit::startDetached("settings_form", confirmDelete(record)); });
    return card;
}

void FormRecordsView::openRecordScreen(std::optional<FormRecordDto> record) {
    if (!definition_)
        return;
    settings::PageStack* stack = settings::PageStack::of(this);
    if (!stack)
        return;
    const bool isNew = !record.has_value();
    auto* screen = new RecordScreen(container_, entry_, definition_, std::move(record), [this, alive = guard_.token()] {
        if (alive)
            kit::startDetached("settings_form", loadData());
    });
    QPointer<RecordScreen> shown(screen);
    // The connection's context ends it with this view.
    connect(screen, &RecordScreen::closeRequested, this, [this, shown, stack, isNew](bool saved) {
        if (shown && stack->top() == shown)
            stack->pop();
        setFocus();
        if (saved) {
            const auto& l = currentLocalizations();
            kit::ui::showSnackBar(QPointer<QWidget>(this), {isNew ? l.cfgRecordSaved() : l.cfgRecordUpdated(), 4000});
        }
    });
    stack->push(screen);
}

QCoro::Task<void> FormRecordsView::confirmDelete(FormRecordDto record) {
    const kit::LifeToken alive = guard_.token();
    const auto& l = currentLocalizations();
    kit::ui::ConfirmDialogOptions options;
    options.title = l.cfgDeleteRecordTitle();
    options.message = l.cfgDeleteRecordQuestion();
    options.confirmLabel = l.cfgDelete();
    options.cancelLabel = l.cfgCancel();
    options.destructive = true;
    auto asking = kit::ui::showConfirmDialog(this, options);
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !alive)
        co_return;
    const std::int64_t tableId = history_ ? history_->tableId : 0;
    auto& controller = container_.notifier(settingsFormControllerProvider);
    std::exception_ptr failure;
    try {
        auto deleting = controller.deleteRecord(record.rowNum, tableId);
        co_await std::move(deleting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    const auto& now = currentLocalizations();
    if (failure) {
        const QString message = errorMessage(now, failure);
        qWarning().noquote() << "[user_settings] delete failure:" << message;
        kit::ui::showSnackBar(QPointer<QWidget>(this), {now.cfgDeleteFailedWith(message), 4000});
        co_return;
    }
    kit::ui::showSnackBar(QPointer<QWidget>(this), {now.cfgRecordDeleted(), 4000});
    auto reloading = loadData();
    co_await std::move(reloading);
}

// --- one record

RecordScreen::RecordScreen(kit::ProviderContainer& container, SettingsFormItemDto entry,
                           std::shared_ptr<const FormDto> definition, std::optional<FormRecordDto> record,
                           std::function<void()> reload, QWidget* parent)
    : QWidget(parent),
      container_(container),
      entry_(std::move(entry)),
      definition_(std::move(definition)),
      record_(std::move(record)),
      reload_(std::move(reload)),
      initialValues_(std::make_shared<const FormInitialValues>(record_ ? record_->fields : FormInitialValues{})) {
    setObjectName(QStringLiteral("recordScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const bool isNew = !record_.has_value();
    auto* page = new settings::SettingsPage(
        QStringLiteral("record"),
        [isNew](const AppLocalizations& l) { return isNew ? l.cfgNewRecord() : l.cfgEditRecord(); },
        [this] { emit closeRequested(false); }, this);
    layout->addWidget(page);

    saveAction_ = me::makeButton(
        "recordSaveAction", "text", [](const AppLocalizations& l) { return l.cfgSave(); }, page);
    page->addAction(saveAction_);
    savingRing_ = new ProgressRing(18, 2, page);
    savingRing_->setObjectName(QStringLiteral("recordSaving"));
    bindStyle(savingRing_, [this](const kit::theme::ThemeData& theme) {
        savingRing_->setColor(QColor::fromRgba(theme.colors.primary));
    });
    savingRing_->hide();
    page->addAction(savingRing_);

    auto* form = new QWidget;
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(16, 8, 16, 16);
    renderer_ = new DynamicFormRenderer(definition_, initialValues_, form);
    formLayout->addWidget(renderer_);
    formLayout->addStretch(1);
    page->body()->addWidget(scrollOver(form, QStringLiteral("recordForm"), page), 1);

    auto* bottom = new QWidget(page);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(16, 8, 16, 16);
    saveButton_ = me::makeButton(
        "recordSaveButton", "filled", [](const AppLocalizations& l) { return l.cfgSave(); }, bottom);
    saveButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    saveButton_->setMinimumHeight(44);
    // While saving, the button shows a 16 px ring in place of its text.
    auto* ringLayout = new QHBoxLayout(saveButton_);
    ringLayout->setContentsMargins(0, 0, 0, 0);
    buttonRing_ = new ProgressRing(16, 2, saveButton_);
    buttonRing_->setObjectName(QStringLiteral("recordSaveButtonRing"));
    bindStyle(buttonRing_, [this](const kit::theme::ThemeData& theme) {
        buttonRing_->setColor(QColor::fromRgba(theme.colors.onSurfaceVariant));
    });
    ringLayout->addWidget(buttonRing_, 0, Qt::AlignCenter);
    buttonRing_->hide();
    bottomLayout->addWidget(saveButton_);
    page->body()->addWidget(bottom);

    connect(saveAction_, &QPushButton::clicked, this, [this] { kit::startDetached("settings_form", save()); });
    connect(saveButton_, &QPushButton::clicked, this, [this] { kit::startDetached("settings_form", save()); });
    refresh();
}

RecordScreen::~RecordScreen() = default;

void RecordScreen::refresh() {
    saveAction_->setVisible(!saving_);
    savingRing_->setVisible(saving_);
    saveButton_->setEnabled(!saving_);
    buttonRing_->setVisible(saving_);
    saveButton_->setText(saving_ ? QString() : currentLocalizations().cfgSave());
    saveButton_->setAccessibleName(currentLocalizations().cfgSave());
    // The renderer keeps the same inputs, so nothing typed is lost while saving.
    renderer_->setInputs(definition_, initialValues_);
}

QCoro::Task<void> RecordScreen::save() {
    const kit::LifeToken alive = guard_.token();
    if (!renderer_ || saving_)
        co_return;
    if (!renderer_->validate())
        co_return;
    const auto fields = renderer_->collectValues();
    saving_ = true;
    refresh();
    auto& controller = container_.notifier(settingsFormControllerProvider);
    const std::optional<std::int64_t> rowNum =
        record_ ? std::optional<std::int64_t>(record_->rowNum) : std::optional<std::int64_t>();
    std::exception_ptr failure;
    try {
        auto saving = controller.saveRecord(fields, entry_.formId, rowNum, QString::number(entry_.id));
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    saving_ = false;
    refresh();
    if (failure) {
        const auto& l = currentLocalizations();
        const QString message = errorMessage(l, failure);
        qWarning().noquote() << "[user_settings] save failure:" << message;
        kit::ui::showSnackBar(QPointer<QWidget>(this), {l.cfgSaveFailedWith(message), 4000});
        co_return;
    }
    if (reload_)
        reload_();
    emit closeRequested(true);
}

// --- the list of forms

UserSettingsScreen::UserSettingsScreen(kit::ProviderContainer& container, std::function<void()> back, QWidget* parent)
    : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("userSettingsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new settings::SettingsPage(
        QStringLiteral("userForms"), [](const AppLocalizations& l) { return l.cfgUserSettings(); }, std::move(back));
    pages_ = new settings::PageStack(page, this);
    layout->addWidget(pages_);
    auto refresh = [this] {
        kit::startDetached("settings_form", container_.notifier(settingsFormControllerProvider).refresh());
    };

    content_ = new QWidget(page);
    auto* contentLayout = new QVBoxLayout(content_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    listHost_ = new QWidget;
    listColumn_ = new QVBoxLayout(listHost_);
    listColumn_->setContentsMargins(16, 8, 16, 16);
    listColumn_->setSpacing(12);
    listColumn_->addStretch(1);
    // An empty list offers no refresh: only the list of forms can be pulled.
    pull_ = new PullToRefresh(
        scrollOver(listHost_, QStringLiteral("userFormsList"), content_),
        [this] { return container_.notifier(settingsFormControllerProvider).refresh(); }, content_);
    contentLayout->addWidget(pull_, 1);
    empty_ = centredNote(
        QStringLiteral("userFormsEmpty"), [](const AppLocalizations& l) { return l.cfgNoForms(); }, content_);
    contentLayout->addWidget(empty_, 1);
    status_ = new settings::StatusStack(QStringLiteral("userForms"), content_, refresh, page);
    page->body()->addWidget(status_);

    subscription_ = container_.listen(
        settingsFormControllerProvider,
        [this](const kit::AsyncValue<SettingsFormState>*, const kit::AsyncValue<SettingsFormState>&) { present(); },
        false);
    bindTexts(this, [this](const AppLocalizations&) { present(); });
}

UserSettingsScreen::~UserSettingsScreen() = default;

void UserSettingsScreen::present() {
    kit::AsyncValue<SettingsFormState> value;
    try {
        value = container_.read(settingsFormControllerProvider);
    } catch (...) {
        value = kit::AsyncValue<SettingsFormState>::error(std::current_exception());
    }
    const auto& l = currentLocalizations();
    if (value.isLoading()) {
        status_->showLoading();
        return;
    }
    if (value.hasError()) {
        qWarning().noquote() << "[user_settings] forms failure:" << value.errorText();
        status_->showError(l.cfgFormsLoadFailed());
        return;
    }
    const SettingsFormState& state = value.value();
    while (listColumn_->count() > 1) {
        QLayoutItem* item = listColumn_->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < state.forms.size(); ++i) {
        const SettingsFormItemDto entry = state.forms[i];
        QFrame* card = settings::makeCard(QStringLiteral("formCard-%1").arg(entry.id), listHost_, 12, {4, 4, 4, 4});
        auto* row = new kit::ui::SettingsRow(entry.formName, {}, card);
        row->setObjectName(QStringLiteral("formCardRow"));
        row->setClickable(true);
        row->setAccessibleName(entry.formName);
        const bool document = entry.icon && !entry.icon->isEmpty();
        auto* icon = new QLabel(row);
        icon->setObjectName(document ? QStringLiteral("formIconDocument") : QStringLiteral("formIconGear"));
        icon->setFixedSize(22, 22);
        bindStyle(icon, [icon, document](const kit::theme::ThemeData& theme) {
            icon->setPixmap(kit::ui::IconFont::instance().pixmap(
                document ? QStringLiteral("file-text") : QStringLiteral("settings"), 22,
                QColor::fromRgba(theme.colors.primary), icon->devicePixelRatioF()));
        });
        auto* chevron = new QLabel(row);
        chevron->setFixedSize(18, 18);
        bindStyle(chevron, [chevron](const kit::theme::ThemeData& theme) {
            chevron->setPixmap(kit::ui::IconFont::instance().pixmap(QStringLiteral("chevron-right"), 18,
                                                                    QColor::fromRgba(theme.colors.outline),
                                                                    chevron->devicePixelRatioF()));
        });
        auto* lead = static_cast<QHBoxLayout*>(row->layout());
        lead->insertWidget(0, icon);
        row->setTrailing(chevron);
        card->layout()->addWidget(row);
        connect(row, &kit::ui::SettingsRow::activated, this, [this, entry] { openForm(entry); });
        listColumn_->insertWidget(i, card);
    }
    pull_->setVisible(!state.forms.isEmpty());
    empty_->setVisible(state.forms.isEmpty());
    status_->showData();
}

void UserSettingsScreen::openForm(const SettingsFormItemDto& entry) {
    auto* view = new FormRecordsView(container_, entry, [this] { pages_->pop(); });
    pages_->push(view);
}

} // namespace vl
