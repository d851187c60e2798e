#pragma once

#include <QCoro/QCoroTask>
#include <QAbstractButton>
#include <QStringList>

#include <optional>

namespace vl {

namespace kit::ui {
class FocusRing;
} // namespace kit::ui

// One entry of the option sheet: a label with a check mark (one value) or a check box (several values).
// Object name "selectEntry"; the None entry is "selectNone".
class SelectEntry : public QAbstractButton {
    Q_OBJECT
public:
    SelectEntry(const QString& label, bool checkBox, bool muted, QWidget* parent = nullptr);
    const QString& label() const { return label_; }
    void setLabel(const QString& label);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString label_;
    bool checkBox_;
    bool muted_;
    bool hovered_ = false;
    kit::ui::FocusRing* ring_;
};

// The option sheet of a select cell over the window of `context`: the options, then each chosen label the
// column no longer offers. One value: a tap picks ("None" picks nothing, an empty list). Several values:
// taps toggle and "Done" gives the picked labels in the order of the entries. None when dismissed.
QCoro::Task<std::optional<QStringList>> showSelectCellEditor(QWidget* context, bool multiple, QStringList options,
                                                             QStringList chosen, QString title);

// The text a select editor writes for the chosen labels.
QString selectCellText(bool multiple, const QStringList& chosen);

} // namespace vl
