#include "kit/ui/accessible_tab.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>

namespace vl::kit::ui {
namespace {

constexpr const char* kTabProperty = "vlAnnouncedAsTab";

class AccessibleTab : public QAccessibleWidget {
public:
    explicit AccessibleTab(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::PageTab) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return button()->text();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = button()->isChecked();
        state.checkable = false;
        state.checked = false;
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && button()->isEnabled())
            button()->click();
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* tabFactory(const QString&, QObject* object) {
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (button && button->property(kTabProperty).toBool())
        return new AccessibleTab(button);
    return nullptr;
}

} // namespace

void announceAsTab(QAbstractButton* button) {
    static const bool installed = [] {
        QAccessible::installFactory(&tabFactory);
        return true;
    }();
    (void)installed;
    button->setProperty(kTabProperty, true);
}

} // namespace vl::kit::ui
