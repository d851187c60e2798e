/*
 * Presents two kinds of widget to assistive tools as tabs: checkable buttons used as tabs, and the
 * single tabs of a QTabBar. The announce functions at the end mark a widget with a dynamic
 * property and install one shared factory; when Qt asks for the widget's accessible interface, the
 * factory reads the mark and makes the matching class. A marked bar hands out an interface per
 * tab, made on demand, registered with Qt and released together with the bar's own interface.
 * Names, states and positions are read from the widget at each query.
 */
#include "kit/ui/accessible_tab.h"

#include "kit/ui/own_accessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTabBar>
#include <QVariant>
#include <QWidget>

#include <vector>

namespace vl::kit::ui {
namespace {

// The marks sit on the widgets themselves, so the factory recognises one from the QObject alone,
// with no separate table to keep in step.
constexpr const char* kTabProperty = "vlAnnouncedAsTab";
constexpr const char* kTabBarProperty = "vlAnnouncedTabBar";

class AccessibleTab : public QAccessibleWidget {
public:
    explicit AccessibleTab(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::PageTab) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return button()->text();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        // Checked is passed on as selected, and both check flags are forced off whatever the base
        // state holds, or the button would read as a tab and a check box at once.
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

// One tab of an announced bar, by its index.
class AccessibleBarTab final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    AccessibleBarTab(QTabBar* bar, int index) : bar_(bar), index_(index) {}

    // Guards the text, place, state and press below: the pointer clears itself when the bar is
    // destroyed, and a tab may go while a tool still holds its interface. When a bar of 3 tabs
    // loses one, the interface for index 2 turns invalid.
    bool isValid() const override { return bar_ && index_ < bar_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return bar_ ? bar_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(bar_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QString text(QAccessible::Text kind) const override {
        if (!isValid())
            return {};
        if (kind == QAccessible::Name) {
            // A name set for the tab wins; otherwise the mnemonic mark is dropped, so "&File"
            // reads as "File".
            const QString own = bar_->accessibleTabName(index_);
            return own.isEmpty() ? bar_->tabText(index_).remove(QLatin1Char('&')) : own;
        }
        if (kind == QAccessible::Description)
            return bar_->tabToolTip(index_);
        return {};
    }
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect r = bar_->tabRect(index_);
        return {bar_->mapToGlobal(r.topLeft()), r.size()};
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const bool current = index_ == bar_->currentIndex();
        s.invisible = !bar_->isVisible() || !bar_->isTabVisible(index_);
        // A shown tab can still lie outside the bar's own rectangle, so the two are compared; a
        // hidden tab counts as off screen too.
        s.offscreen = s.invisible || !bar_->rect().intersects(bar_->tabRect(index_));
        s.disabled = !bar_->isEnabled() || !bar_->isTabEnabled(index_);
        s.focusable = bar_->focusPolicy() != Qt::NoFocus;
        s.focused = current && bar_->hasFocus();
        s.selectable = true;
        s.selected = current;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast shifts the pointer to the action base; a bare `this` turned into void* would
        // point at the wrong one of the two bases.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid() && bar_->isEnabled() && bar_->isTabEnabled(index_))
            bar_->setCurrentIndex(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QTabBar> bar_;
    int index_;
};

class AccessibleTabBar final : public QAccessibleWidget, public OwnAccessible<AccessibleTabBar> {
public:
    explicit AccessibleTabBar(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList), OwnAccessible(this) {}
    ~AccessibleTabBar() override {
        // The tab interfaces have no QObject whose end would release them, so they are deleted
        // here by the ids they were registered under.
        for (QAccessible::Id id : tabs_)
            QAccessible::deleteAccessibleInterface(id);
    }

    // The focus is the current tab's while the bar holds it: the tabs are the stops, not the bar.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // An empty bar has no tab to carry the focus and keeps its own focus flags.
        if (bar()->currentIndex() >= 0) {
            s.focusable = false;
            s.focused = false;
        }
        return s;
    }
    int childCount() const override { return bar()->count(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= bar()->count())
            return nullptr;
        // Fills the slots in order so that slot and tab index agree: asked first for tab 2, it
        // makes 0, 1 and 2. Slots stay when tabs are removed and serve again if the count grows
        // back.
        while (int(tabs_.size()) <= index)
            tabs_.push_back(QAccessible::registerAccessibleInterface(new AccessibleBarTab(bar(), int(tabs_.size()))));
        return QAccessible::accessibleInterface(tabs_[std::size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Searches only the interfaces made so far; one whose slot lies past the present tab count
        // answers -1.
        for (std::size_t i = 0; i < tabs_.size(); ++i)
            if (QAccessible::accessibleInterface(tabs_[i]) == child)
                return int(i) < bar()->count() ? int(i) : -1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // A point on no tab gives index -1, which child() answers with null.
        return child(bar()->tabAt(bar()->mapFromGlobal(QPoint(x, y))));
    }
    QAccessibleInterface* focusChild() const override {
        return bar()->hasFocus() ? child(bar()->currentIndex()) : nullptr;
    }

private:
    QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }
    mutable std::vector<QAccessible::Id> tabs_;
};

QAccessibleInterface* tabFactory(const QString&, QObject* object) {
    if (auto* bar = qobject_cast<QTabBar*>(object); bar && bar->property(kTabBarProperty).toBool())
        return new AccessibleTabBar(bar);
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (button && button->property(kTabProperty).toBool())
        return new AccessibleTab(button);
    // Null lets Qt go on to its other factories, so unmarked widgets keep their usual interface.
    return nullptr;
}

void installTabFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(&tabFactory);
        return true;
    }();
    (void)installed;
}

} // namespace

// Call it before anything asks for the button's interface: Qt keeps the one it has made, and the
// mark is read only when one is created.
void announceAsTab(QAbstractButton* button) {
    installTabFactory();
    button->setProperty(kTabProperty, true);
}

void announceTabBar(QTabBar* bar) {
    // The mark must be set before the query below, which may itself create the interface through
    // the factory.
    installTabFactory();
    bar->setProperty(kTabBarProperty, true);
    // An interface made before (Qt's own) would keep answering: drop it so the next query comes here.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(bar);
    // An interface of this file's own class is kept, so announcing a bar twice does not discard
    // the tabs a tool already holds.
    if (made && !AccessibleTabBar::isOne(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace vl::kit::ui
