#include "app/screens/me/settings/dynamic_form_field.h"

#include "app/l10n/bind_text.h"
#include "app/screens/me/settings/form_codecs.h"
#include "app/screens/me/settings/form_date_pickers.h"
#include "app/screens/me/settings/settings_ui.h"
#include "app/theme/bind_style.h"
#include "kit/async/detached.h"
#include "kit/async/life_guard.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/toggle_switch.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTextEdit>
#include <QVBoxLayout>

namespace vl {
namespace formfield {

namespace {

// The field's name in the medium body style, weight 500, with a red " *" when it is required. The name
// is escaped; the only markup is our own mark.
QWidget* caption(const FormFieldDto& field, QWidget* parent) {
    auto* name = new QLabel(parent);
    name->setObjectName(QStringLiteral("formCaption"));
    name->setProperty("textRole", "bodyMedium");
    name->setWordWrap(true);
    name->setTextFormat(Qt::RichText);
    name->setTextInteractionFlags(Qt::NoTextInteraction);
    const QString escaped = field.name.toHtmlEscaped();
    const bool required = field.required;
    bindStyle(name, [name, escaped, required](const kit::theme::ThemeData& theme) {
        name->setStyleSheet(QStringLiteral("font-weight: 500;"));
        name->setText(required ? escaped + QStringLiteral("<span style=\"color:%1\"> *</span>")
                                               .arg(QColor::fromRgba(theme.colors.error).name())
                               : escaped);
    });
    return name;
}

// The field's description line, or nothing when it has none.
QLabel* helper(const FormFieldDto& field, QWidget* parent) {
    if (!field.label || field.label->isEmpty())
        return nullptr;
    auto* label = kit::ui::makePlainLabel(*field.label, parent);
    label->setObjectName(QStringLiteral("formHelper"));
    label->setWordWrap(true);
    label->setProperty("textRole", "bodySmall");
    bindStyle(label, [label](const kit::theme::ThemeData& theme) {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(theme.colors.outline).name()));
    });
    return label;
}

QLabel* errorLabel(QWidget* parent) {
    auto* label = kit::ui::makePlainLabel({}, parent);
    label->setObjectName(QStringLiteral("formError"));
    label->setWordWrap(true);
    label->setProperty("textRole", "bodySmall");
    bindStyle(label, [label](const kit::theme::ThemeData& theme) {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(theme.colors.error).name()));
    });
    label->hide();
    return label;
}

} // namespace

class Editor : public QWidget {
public:
    Editor(const FormFieldDto& field, DynamicFormField::ChangeCallback onChanged, QWidget* parent)
        : QWidget(parent), field_(field), onChanged_(std::move(onChanged)) {
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 8, 0, 8);
        layout_->setSpacing(0);
    }
    virtual void setValue(const QString& value) = 0;
    virtual void setError(const std::optional<QString>& error) {
        if (!error_)
            return;
        error_->setText(error.value_or(QString()));
        error_->setVisible(error.has_value());
    }
    virtual QWidget* focusTarget() const = 0;

protected:
    void report(const QString& value) {
        if (onChanged_)
            onChanged_(value);
    }
    // Caption, 6 px, the editor, the error under it, then 4 px and the description line.
    void wrap(QWidget* editor) {
        layout_->addWidget(caption(field_, this));
        layout_->addSpacing(6);
        layout_->addWidget(editor);
        error_ = errorLabel(this);
        layout_->addWidget(error_);
        if (QLabel* line = helper(field_, this)) {
            layout_->addSpacing(4);
            layout_->addWidget(line);
        }
    }
    void setAccessible(QWidget* widget) const {
        widget->setAccessibleName(field_.name);
        if (field_.label)
            widget->setAccessibleDescription(*field_.label);
    }

    FormFieldDto field_;
    DynamicFormField::ChangeCallback onChanged_;
    QVBoxLayout* layout_;
    QLabel* error_ = nullptr;
};

namespace {

// Multi-line text that grows with its content.
class TextInputEditor final : public Editor {
public:
    TextInputEditor(const FormFieldDto& field, const QString& value, DynamicFormField::ChangeCallback onChanged,
                    QWidget* parent)
        : Editor(field, std::move(onChanged), parent) {
        edit_ = new QTextEdit(this);
        edit_->setAcceptRichText(false);
        edit_->setTabChangesFocus(true);
        edit_->document()->setDocumentMargin(2);
        edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit_->setPlaceholderText(field.placeholder.value_or(QString()));
        edit_->setPlainText(value);
        setAccessible(edit_);
        kit::ui::drawFocusRing(edit_);
        connect(edit_->document(), &QTextDocument::contentsChanged, this, [this] { fitHeight(); });
        connect(edit_, &QTextEdit::textChanged, this, [this] {
            if (!applying_)
                report(edit_->toPlainText());
        });
        wrap(edit_);
        fitHeight();
    }
    void setValue(const QString& value) override {
        if (value == edit_->toPlainText())
            return;
        applying_ = true;
        edit_->setPlainText(value);
        edit_->moveCursor(QTextCursor::End);
        applying_ = false;
    }
    void setError(const std::optional<QString>& error) override {
        Editor::setError(error);
        edit_->setProperty("error", error.has_value());
        edit_->style()->unpolish(edit_);
        edit_->style()->polish(edit_);
    }
    QWidget* focusTarget() const override { return edit_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        Editor::resizeEvent(event);
        fitHeight();
    }
    void showEvent(QShowEvent* event) override {
        Editor::showEvent(event);
        fitHeight();
    }

private:
    // Grows with the text: the document's height plus what the frame and padding take.
    void fitHeight() {
        const int chrome = std::max(edit_->height() - edit_->viewport()->height(), 2 * edit_->frameWidth() + 16);
        const int content = int(edit_->document()->size().height());
        edit_->setFixedHeight(std::max(44, content + chrome));
    }
    QTextEdit* edit_;
    bool applying_ = false;
};

// One line that keeps only "0"-"9", "." and "-" of what is typed or pasted.
class NumberInputEditor final : public Editor {
public:
    NumberInputEditor(const FormFieldDto& field, const QString& value, DynamicFormField::ChangeCallback onChanged,
                      QWidget* parent)
        : Editor(field, std::move(onChanged), parent) {
        edit_ = new QLineEdit(value, this);
        edit_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        edit_->setPlaceholderText(field.placeholder.value_or(QString()));
        setAccessible(edit_);
        kit::ui::drawFocusRing(edit_);
        connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
            QString kept;
            for (const QChar c : text)
                if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-'))
                    kept += c;
            if (kept != text) {
                const int cursor = std::max(0, edit_->cursorPosition() - int(text.size() - kept.size()));
                edit_->setText(kept);
                edit_->setCursorPosition(std::min<int>(cursor, int(kept.size())));
            }
            report(kept);
        });
        wrap(edit_);
    }
    void setValue(const QString& value) override {
        if (value == edit_->text())
            return;
        edit_->setText(value);
        edit_->setCursorPosition(int(value.size()));
    }
    QWidget* focusTarget() const override { return edit_; }

private:
    QLineEdit* edit_;
};

// A row whose title and subtitle sit beside a control; a click anywhere on it works the control.
class Tile : public QWidget {
public:
    Tile(QAbstractButton* control, QWidget* parent) : QWidget(parent), control_(control) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && control_->isEnabled())
            control_->click();
    }

private:
    QAbstractButton* control_;
};

QWidget* titleBlock(const FormFieldDto& field, QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(caption(field, block));
    if (QLabel* line = helper(field, block))
        layout->addWidget(line);
    return block;
}

class CheckboxEditor final : public Editor {
public:
    CheckboxEditor(const FormFieldDto& field, const QString& value, DynamicFormField::ChangeCallback onChanged,
                   QWidget* parent)
        : Editor(field, std::move(onChanged), parent) {
        box_ = new QCheckBox(this);
        settings::styleChoiceMarks(box_);
        setAccessible(box_);
        kit::ui::drawFocusRing(box_);
        auto* tile = new Tile(box_, this);
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(box_, 0, Qt::AlignTop);
        row->addWidget(titleBlock(field, tile), 1);
        layout_->addWidget(tile);
        error_ = errorLabel(this);
        layout_->addWidget(error_);
        setValue(value);
        connect(box_, &QCheckBox::clicked, this,
                [this](bool checked) { report(checked ? QStringLiteral("true") : QStringLiteral("false")); });
    }
    void setValue(const QString& value) override { box_->setChecked(value == QLatin1String("true")); }
    QWidget* focusTarget() const override { return box_; }

private:
    QCheckBox* box_;
};

class SwitchEditor final : public Editor {
public:
    SwitchEditor(const FormFieldDto& field, const QString& value, DynamicFormField::ChangeCallback onChanged,
                 QWidget* parent)
        : Editor(field, std::move(onChanged), parent) {
        switch_ = new kit::ui::ToggleSwitch(this);
        switch_->setCheckable(true);
        setAccessible(switch_);
        auto* tile = new Tile(switch_, this);
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(titleBlock(field, tile), 1);
        row->addWidget(switch_, 0, Qt::AlignVCenter);
        layout_->addWidget(tile);
        setValue(value);
        connect(switch_, &QAbstractButton::clicked, this,
                [this](bool checked) { report(checked ? QStringLiteral("true") : QStringLiteral("false")); });
    }
    void setValue(const QString& value) override { switch_->setChecked(value == QLatin1String("true")); }
    // It shows no required-field message.
    void setError(const std::optional<QString>&) override {}
    QWidget* focusTarget() const override { return switch_; }

private:
    kit::ui::ToggleSwitch* switch_;
};

class RadioEditor final : public Editor {
public:
    RadioEditor(const FormFieldDto& field, const QString& value, DynamicFormField::ChangeCallback onChanged,
                QWidget* parent)
        : Editor(field, std::move(onChanged), parent) {
        layout_->addWidget(caption(field, this));
        if (QLabel* line = helper(field, this))
            layout_->addWidget(line);
        group_ = new QButtonGroup(this);
        for (int i = 0; i < field.options.size(); ++i) {
            auto* radio = new QRadioButton(field.options[i].label, this);
            settings::styleChoiceMarks(radio);
            radio->setObjectName(QStringLiteral("formOption-") + field.options[i].value);
            kit::ui::drawFocusRing(radio);
            group_->addButton(radio, i);
            layout_->addWidget(radio);
        }
        error_ = errorLabel(this);
        layout_->addWidget(error_);
        setValue(value);
        connect(group_, &QButtonGroup::idClicked, this, [this](int id) { report(field_.options[id].value); });
    }
    void setValue(const QString& value) override {
        group_->setExclusive(false);
        for (int i = 0; i < field_.options.size(); ++i)
            group_->button(i)->setChecked(field_.options[i].value == value);
        group_->setExclusive(true);
    }
    QWidget* focusTarget() const override {
        auto* checked = group_->checkedButton();
        return checked ? checked : (group_->buttons().isEmpty() ? nullptr : group_->button(0));
    }

private:
    QButtonGroup* group_;
};

class DropdownSingleEditor final : public Editor {
public:
    DropdownSingleEditor(const FormFieldDto& field, const QString& value, DynamicFormField::ChangeCallback onChanged,
                         QWidget* parent)
        : Editor(field, std::move(onChanged), parent) {
        combo_ = new QComboBox(this);
        settings::styleDropDown(combo_);
        setAccessible(combo_);
        kit::ui::drawFocusRing(combo_);
        for (const SelectOptionDto& option : field.options)
            combo_->addItem(option.label, option.value);
        if (field.placeholder)
            combo_->setPlaceholderText(*field.placeholder);
        else
            bindText(
                combo_, [](const AppLocalizations& l) { return l.cfgSelect(); },
                [this](const QString& text) { combo_->setPlaceholderText(text); });
        wrap(combo_);
        setValue(value);
        connect(combo_, &QComboBox::activated, this, [this](int index) {
            if (index >= 0)
                report(combo_->itemData(index).toString());
        });
    }
    // A value that matches no option shows the hint; nothing is written until the user picks.
    void setValue(const QString& value) override {
        int index = -1;
        for (int i = 0; i < field_.options.size(); ++i)
            if (field_.options[i].value == value) {
                index = i;
                break;
            }
        combo_->setCurrentIndex(index);
    }
    QWidget* focusTarget() const override { return combo_; }

private:
    QComboBox* combo_;
};

// Filter chips; the stored order is the order of selection.
class DropdownMultiEditor final : public Editor {
public:
    DropdownMultiEditor(const FormFieldDto& field, const QString& value, DynamicFormField::ChangeCallback onChanged,
                        QWidget* parent)
        : Editor(field, std::move(onChanged), parent), value_(value) {
        layout_->addWidget(caption(field, this));
        if (QLabel* line = helper(field, this))
            layout_->addWidget(line);
        layout_->addSpacing(6);
        auto* chips = new QWidget(this);
        auto* row = new QHBoxLayout(chips);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        for (int i = 0; i < field.options.size(); ++i) {
            auto* chip = new QPushButton(field.options[i].label, chips);
            chip->setObjectName(QStringLiteral("formChip-") + field.options[i].value);
            chip->setCheckable(true);
            chip->setFocusPolicy(Qt::StrongFocus);
            chip->setCursor(Qt::PointingHandCursor);
            kit::ui::drawFocusRing(chip, 14);
            bindStyle(chip, [chip](const kit::theme::ThemeData& theme) {
                const auto& c = theme.colors;
                chip->setStyleSheet(
                    QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 14px; padding: 4px 12px;"
                                   " background: transparent; color: %2; }"
                                   "QPushButton:checked { background: %3; color: %4; border-color: %3; }")
                        .arg(QColor::fromRgba(c.outline).name(), QColor::fromRgba(c.onSurface).name(),
                             QColor::fromRgba(c.secondaryContainer).name(),
                             QColor::fromRgba(c.onSecondaryContainer).name()));
            });
            connect(chip, &QPushButton::clicked, this, [this, i] { toggle(i); });
            chips_.append(chip);
            row->addWidget(chip);
        }
        row->addStretch(1);
        layout_->addWidget(chips);
        error_ = errorLabel(this);
        layout_->addWidget(error_);
        sync();
    }
    void setValue(const QString& value) override {
        if (value == value_)
            return;
        value_ = value;
        sync();
    }
    QWidget* focusTarget() const override { return chips_.isEmpty() ? nullptr : chips_.first(); }

private:
    void toggle(int index) {
        QStringList selection = parseMultiSelectValue(value_);
        const QString& option = field_.options[index].value;
        if (const qsizetype at = selection.indexOf(option); at >= 0)
            selection.removeAt(at);
        else
            selection.append(option);
        value_ = encodeMultiSelectValue(selection);
        sync();
        report(value_);
    }
    void sync() {
        const QStringList selection = parseMultiSelectValue(value_);
        for (int i = 0; i < chips_.size(); ++i)
            chips_[i]->setChecked(selection.contains(field_.options[i].value));
    }
    QString value_;
    QList<QPushButton*> chips_;
};

// A tappable outlined box with an icon that opens a picker.
class DateBoxEditor final : public Editor {
public:
    DateBoxEditor(const FormFieldDto& field, const QString& value, bool range,
                  DynamicFormField::ChangeCallback onChanged, QWidget* parent)
        : Editor(field, std::move(onChanged), parent), value_(value), range_(range) {
        box_ = new QPushButton(this);
        box_->setObjectName(QStringLiteral("formDateBox"));
        box_->setCursor(Qt::PointingHandCursor);
        box_->setFocusPolicy(Qt::StrongFocus);
        setAccessible(box_);
        kit::ui::drawFocusRing(box_);
        bindStyle(box_, [this](const kit::theme::ThemeData&) { restyle(); });
        bindTexts(box_, [this](const AppLocalizations&) { restyle(); });
        connect(box_, &QPushButton::clicked, this, [this] { kit::startDetached("settings_form", pick()); });
        wrap(box_);
    }
    void setValue(const QString& value) override {
        if (value == value_)
            return;
        value_ = value;
        restyle();
    }
    void setError(const std::optional<QString>& error) override {
        Editor::setError(error);
        hasError_ = error.has_value();
        restyle();
    }
    QWidget* focusTarget() const override { return box_; }

private:
    QCoro::Task<void> pick() {
        const kit::LifeToken alive = guard_.token();
        QPointer<QWidget> context(window());
        if (range_) {
            auto picking = pickFormDateRange(context, parseFormDateRange(value_));
            const auto picked = co_await std::move(picking);
            if (!alive || !picked)
                co_return;
            value_ = formatFormDateRange(picked->first, picked->second);
        } else {
            const std::optional<QDate> start = value_.isEmpty() ? std::nullopt : parseFormDate(value_);
            auto picking = pickFormDate(context, start);
            const auto picked = co_await std::move(picking);
            if (!alive || !picked)
                co_return;
            value_ = formatFormDate(*picked);
        }
        restyle();
        report(value_);
        box_->setFocus();
    }
    void restyle() {
        const auto& theme = kit::theme::ThemeManager::instance().current();
        const auto& l = currentLocalizations();
        const bool empty = value_.isEmpty();
        const QString hint =
            field_.placeholder ? *field_.placeholder : (range_ ? l.cfgSelectDateRange() : l.cfgSelectDate());
        box_->setText(empty ? hint : value_);
        const QColor ink = QColor::fromRgba(empty ? theme.colors.outline : theme.colors.onSurface);
        box_->setIcon(
            kit::ui::IconFont::instance().icon(range_ ? QStringLiteral("calendar-range") : QStringLiteral("calendar"),
                                               QColor::fromRgba(theme.colors.onSurfaceVariant), 18));
        box_->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px 12px; border: 1px solid %1;"
                                           " border-radius: 8px; background: %2; color: %3; }")
                                .arg(QColor::fromRgba(hasError_ ? theme.colors.error : theme.colors.outline).name(),
                                     QColor::fromRgba(theme.colors.surface).name(), ink.name()));
    }

    QPushButton* box_;
    QString value_;
    bool range_;
    bool hasError_ = false;
    kit::LifeGuard guard_;
};

class UnsupportedEditor final : public Editor {
public:
    UnsupportedEditor(const FormFieldDto& field, DynamicFormField::ChangeCallback onChanged, QWidget* parent)
        : Editor(field, std::move(onChanged), parent) {
        auto* box = new QFrame(this);
        box->setObjectName(QStringLiteral("formUnsupported"));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        auto* icon = new QLabel(box);
        icon->setFixedSize(18, 18);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = kit::ui::makePlainLabel(field.name, box);
        name->setProperty("textRole", "bodyMedium");
        name->setWordWrap(true);
        texts->addWidget(name);
        auto* note = kit::ui::makePlainLabel({}, box);
        note->setObjectName(QStringLiteral("formUnsupportedText"));
        note->setProperty("textRole", "bodySmall");
        note->setWordWrap(true);
        bindText(note, [](const AppLocalizations& l) { return l.cfgWebOnlyField(); });
        texts->addWidget(note);
        row->addLayout(texts, 1);
        bindStyle(box, [box, icon, note](const kit::theme::ThemeData& theme) {
            QColor tint = QColor::fromRgba(theme.colors.surfaceVariant);
            tint.setAlphaF(0.5);
            box->setStyleSheet(
                QStringLiteral("QFrame#formUnsupported { background: %1; border: 1px solid %2;"
                               " border-radius: 8px; }")
                    .arg(tint.name(QColor::HexArgb), QColor::fromRgba(theme.colors.outlineVariant).name()));
            note->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(theme.colors.outline).name()));
            icon->setPixmap(kit::ui::IconFont::instance().pixmap(
                QStringLiteral("ban"), 18, QColor::fromRgba(theme.colors.outline), icon->devicePixelRatioF()));
        });
        layout_->addWidget(box);
    }
    void setValue(const QString&) override {}
    void setError(const std::optional<QString>&) override {}
    QWidget* focusTarget() const override { return nullptr; }
};

Editor* makeEditor(const FormFieldDto& field, const QString& value, DynamicFormField::ChangeCallback onChanged,
                   QWidget* parent) {
    const QString& type = field.type;
    if (type == QLatin1String("text-input"))
        return new TextInputEditor(field, value, std::move(onChanged), parent);
    if (type == QLatin1String("number-input"))
        return new NumberInputEditor(field, value, std::move(onChanged), parent);
    if (type == QLatin1String("checkbox"))
        return new CheckboxEditor(field, value, std::move(onChanged), parent);
    if (type == QLatin1String("switch"))
        return new SwitchEditor(field, value, std::move(onChanged), parent);
    if (type == QLatin1String("radio-button"))
        return new RadioEditor(field, value, std::move(onChanged), parent);
    if (type == QLatin1String("dropdown-single"))
        return new DropdownSingleEditor(field, value, std::move(onChanged), parent);
    if (type == QLatin1String("dropdown-multi"))
        return new DropdownMultiEditor(field, value, std::move(onChanged), parent);
    if (type == QLatin1String("date-picker"))
        return new DateBoxEditor(field, value, false, std::move(onChanged), parent);
    if (type == QLatin1String("date-range-picker"))
        return new DateBoxEditor(field, value, true, std::move(onChanged), parent);
    return new UnsupportedEditor(field, std::move(onChanged), parent);
}

} // namespace
} // namespace formfield

DynamicFormField::DynamicFormField(const FormFieldDto& field, const QString& value, ChangeCallback onChanged,
                                   QWidget* parent)
    : QWidget(parent), field_(field) {
    setObjectName(QStringLiteral("formField-") + field.id);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    editor_ = formfield::makeEditor(field, value, std::move(onChanged), this);
    editor_->setObjectName(QStringLiteral("formEditor-") + field.id);
    layout->addWidget(editor_);
}

void DynamicFormField::setValue(const QString& value) { editor_->setValue(value); }

void DynamicFormField::setErrorText(const std::optional<QString>& error) {
    if (error_ == error)
        return;
    error_ = error;
    editor_->setError(error);
}

QWidget* DynamicFormField::focusTarget() const { return editor_->focusTarget(); }

} // namespace vl
