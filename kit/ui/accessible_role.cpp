/*
 * Gives widgets, list rows and scroll areas the interfaces that assistive tools read. announceAs()
 * and announceRows() mark a widget with a dynamic property and hang extra state, texts or actions
 * on it as a named child object. When Qt asks for an interface, announcedFactory() reads the marks
 * and picks the class. The interfaces look the child object up on each call, so newly announced
 * state, texts or actions take effect on an interface already made. Both functions install the
 * factory first and drop an unsuitable earlier interface last, because Qt keeps returning the one
 * it has cached.
 */
#include "kit/ui/accessible_role.h"
#include "kit/ui/own_accessible.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QScrollBar>
#include <QVariant>

#include <utility>
#include <vector>

namespace vl::kit::ui {
namespace {

// The first two are dynamic properties read by the factory; the other two are object names by
// which the held children are found again.
constexpr const char* kRoleProperty = "vlAccessibleRole";
constexpr const char* kRowsProperty = "vlAnnouncedRows";
constexpr const char* kRowActionsName = "vlRowActions";
constexpr const char* kStateName = "vlAnnouncedState";

// The actions a view's rows offer in place of the defaults, kept by the view so they go with it.
class RowActions final : public QObject {
    Q_OBJECT
public:
    // The object name set here is what ownActions() searches for, so an unnamed holder would leave
    // the rows with their default actions.
    RowActions(QListView* view, std::vector<RowAction> actions) : QObject(view), actions(std::move(actions)) {
        setObjectName(QString::fromLatin1(kRowActionsName));
    }
    const std::vector<RowAction> actions;
};

// The state and texts an announced widget adds, kept by the widget so they go with it.
class StateHolder final : public QObject {
    Q_OBJECT
public:
    StateHolder(QWidget* widget, AnnouncedState state, AnnouncedTexts texts)
        : QObject(widget), state(std::move(state)), texts(std::move(texts)) {
        setObjectName(QString::fromLatin1(kStateName));
    }
    const AnnouncedState state;
    const AnnouncedTexts texts;
};

// Searches direct children only, otherwise the holder of an announced widget nested inside this
// one could be taken for its own. Null means the widget was announced with a role alone.
StateHolder* heldState(const QWidget* widget) {
    return widget->findChild<StateHolder*>(QString::fromLatin1(kStateName), Qt::FindDirectChildrenOnly);
}

// Null means that the default actions apply. announceRows() creates no holder for an empty list,
// so an empty list also leads to the defaults.
const std::vector<RowAction>* ownActions(const QAbstractItemView* view) {
    auto* held = view->findChild<RowActions*>(QString::fromLatin1(kRowActionsName), Qt::FindDirectChildrenOnly);
    return held ? &held->actions : nullptr;
}

// Presents a widget under the announced role, with Qt's own answers as the base for state, texts
// and actions. The OwnAccessible base provides the isOne() test that dropEarlierFace() uses to
// recognise this class.
class AnnouncedWidget final : public QAccessibleWidget, public OwnAccessible<AnnouncedWidget> {
public:
    AnnouncedWidget(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role), OwnAccessible(this) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // The held function receives Qt's finished state, so it can clear flags as well as set
        // them.
        if (const StateHolder* held = heldState(widget()); held && held->state)
            held->state(s);
        return s;
    }

    // Name and description come from the held functions, run anew at each query so they can follow
    // changing content. A missing function or an empty result falls through to Qt's text, as do
    // the other kinds of text.
    QString text(QAccessible::Text kind) const override {
        if (const StateHolder* held = heldState(widget())) {
            // The last branch yields a temporary, so the whole expression does too; binding it to
            // a const reference keeps it alive to the end of the block.
            const std::function<QString()>& own = kind == QAccessible::Name          ? held->texts.name
                                                  : kind == QAccessible::Description ? held->texts.description
                                                                                     : std::function<QString()>();
            if (own)
                if (const QString text = own(); !text.isEmpty())
                    return text;
        }
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        // Any widget announced as a button must offer a press, even one whose Qt interface lists
        // none. The contains() test avoids listing it twice.
        if (role() == QAccessible::Button && !names.contains(pressAction()))
            names.prepend(pressAction());
        return names;
    }
    // Carries out a press on a button by sending the widget a Space key press and release, so its
    // own key handling does the work. Other actions and other roles go to Qt.
    void doAction(const QString& name) override {
        if (name != pressAction() || role() != QAccessible::Button) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // A disabled button ignores a tool's press just as it ignores the user's.
        if (!widget()->isEnabled())
            return;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(widget(), &press);
        // The release is needed as well: a button such as QAbstractButton goes down on the press
        // and clicks on the release.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(widget(), &release);
    }
};

// One list row as a tool sees it. A row has no QObject behind it, so the view is held by a
// QPointer and the row by a persistent index. A tool may keep the interface after either has gone;
// isValid() then turns false and the texts, rectangle and actions come back empty.
class AccessibleRow final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    AccessibleRow(QAbstractItemView* view, const QModelIndex& index) : view_(view), index_(index) {}

    bool isValid() const override { return view_ && index_.isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QString text(QAccessible::Text kind) const override {
        if (!isValid())
            return {};
        // The accessible text wins over the displayed one: a row showing "3" with the accessible
        // text "3 unread" is named "3 unread". The description has no such fallback.
        if (kind == QAccessible::Name) {
            const QString name = index_.data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? index_.data(Qt::DisplayRole).toString() : name;
        }
        if (kind == QAccessible::Description)
            return index_.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    QRect rect() const override {
        if (!isValid())
            return {};
        // visualRect() is in viewport coordinates, so the viewport does the mapping; mapping
        // through the view would be off by its frame.
        const QRect r = view_->visualRect(index_);
        return {view_->viewport()->mapToGlobal(r.topLeft()), r.size()};
    }
    QAccessible::State state() const override {
        if (!isValid()) {
            QAccessible::State s;
            s.invalid = true;
            return s;
        }
        // Focus belongs to the view, so the current row reports it on the view's behalf.
        QAccessible::State s =
            paintedItemState(view_, view_->visualRect(index_), view_->currentIndex() == QModelIndex(index_));
        // A row without flags (blank room, a spacer) is no stop.
        if (index_.flags() == Qt::NoItemFlags) {
            s.focusable = false;
            s.focused = false;
        }
        // In a view without selection the row reports neither flag, so a tool does not offer to
        // select it.
        if (view_->selectionMode() != QAbstractItemView::NoSelection) {
            s.selectable = true;
            s.selected = view_->selectionModel() && view_->selectionModel()->isSelected(index_);
        }
        return s;
    }

    // Qt reaches the actions through this cast, so without it the inherited action interface would
    // go unnoticed.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    // Own actions replace the defaults completely and keep the order in which they were announced.
    QStringList actionNames() const override {
        const std::vector<RowAction>* own = view_ ? ownActions(view_) : nullptr;
        if (!own)
            return {pressAction(), setFocusAction()};
        QStringList names;
        for (const RowAction& action : *own)
            names << action.name();
        return names;
    }
    void doAction(const QString& name) override {
        if (!isValid())
            return;
        const QModelIndex index = index_;
        // Once a view has own actions, a name outside that list does nothing, and this includes
        // the default press and focus names.
        if (const std::vector<RowAction>* own = ownActions(view_)) {
            for (const RowAction& action : *own)
                if (action.name() == name) {
                    action.run(index);
                    return;
                }
            return;
        }
        // The row becomes current before either default action, so focus lands on it and a handler
        // of activated() that reads currentIndex() finds this row.
        view_->setCurrentIndex(index);
        if (name == setFocusAction()) {
            view_->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (name == pressAction())
            emit view_->activated(index); // what Enter on the row does
    }
    // Reports the Return key for the default press. An own action reports its own key, or an empty
    // list when it has none.
    QStringList keyBindingsForAction(const QString& name) const override {
        if (const std::vector<RowAction>* own = view_ ? ownActions(view_) : nullptr) {
            for (const RowAction& action : *own)
                if (action.name() == name)
                    return action.key.isEmpty() ? QStringList{} : QStringList{action.key.toString()};
            return {};
        }
        return name == pressAction() ? QStringList{QKeySequence(Qt::Key_Return).toString()} : QStringList{};
    }

private:
    QPointer<QAbstractItemView> view_;
    QPersistentModelIndex index_;
};

// Presents a list view whose children are its rows. Row interfaces are made when first asked for
// and then reused, so a tool gets the same object for the same row on each visit.
class AccessibleRows final : public QAccessibleWidget, public OwnAccessible<AccessibleRows> {
public:
    explicit AccessibleRows(QListView* view) : QAccessibleWidget(view, QAccessible::List), OwnAccessible(this) {}
    // Rows are registered with Qt by id and have no QObject whose end would remove them, so they
    // must be deleted here.
    ~AccessibleRows() override {
        for (const auto& row : rows_)
            QAccessible::deleteAccessibleInterface(row.second);
    }

    // Without a model the count is 0, which also makes child() return before it touches the model.
    int childCount() const override { return view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0; }
    QAccessibleInterface* child(int row) const override {
        if (row < 0 || row >= childCount())
            return nullptr;
        // Interfaces of removed rows go; the others follow their rows as they move.
        std::erase_if(rows_, [](const auto& held) {
            if (held.first.isValid())
                return false;
            QAccessible::deleteAccessibleInterface(held.second);
            return true;
        });
        const QModelIndex index = view()->model()->index(row, view()->modelColumn(), view()->rootIndex());
        // Persistent indexes follow their rows. With rows A, B and C and B removed, the entry for
        // C moves from row 2 to row 1, so child(1) finds the interface C already had.
        for (const auto& held : rows_)
            if (held.first == index)
                return QAccessible::accessibleInterface(held.second);
        auto* item = new AccessibleRow(view(), index);
        // Registering hands the interface to Qt's cache; the id kept here is what later finds or
        // deletes it.
        rows_.emplace_back(QPersistentModelIndex(index), QAccessible::registerAccessibleInterface(item));
        return item;
    }
    // Finds rows that child() has already made, and gives their present position. A row that has
    // been removed but not yet cleared out gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& held : rows_)
            if (QAccessible::accessibleInterface(held.second) == child)
                return held.first.isValid() ? held.first.row() : -1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // indexAt() expects viewport coordinates, hence the mapping from the screen. A point below
        // the last row hits no index and gives null.
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        return view()->hasFocus() && view()->currentIndex().isValid() ? child(view()->currentIndex().row()) : nullptr;
    }

private:
    QListView* view() const { return static_cast<QListView*>(widget()); }
    // Mutable because child() is const yet adds rows and clears out removed ones.
    mutable std::vector<std::pair<QPersistentModelIndex, QAccessible::Id>> rows_;
};

// A scroll area's viewport has the area as its focus proxy, so Qt reads it as focused whenever the area is:
// a tool would meet two focused elements, one a nameless filler. The area alone holds the focus.
class ScrollViewport final : public QAccessibleWidget {
public:
    explicit ScrollViewport(QWidget* viewport) : QAccessibleWidget(viewport, QAccessible::Client) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.focused = false;
        return s;
    }
};

// A scroll area as Qt presents it (its viewport, the scroll bars shown, the corner widget), but one that
// answers a child it no longer has with nothing. Qt's own face reads its list unchecked, and a tool counts the
// children in one call and asks for each in the next, while a scroll bar may hide in between.
class ScrollAreaFace final : public QAccessibleWidget {
public:
    explicit ScrollAreaFace(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

    bool isValid() const override { return QAccessibleWidget::isValid() && area()->viewport(); }
    int childCount() const override { return int(shown().size()); }
    QAccessibleInterface* child(int index) const override {
        // The list is taken once per call and the index is checked against that same copy. If a
        // tool counted a viewport and one scroll bar, 2 in all, and the bar then hides, child(1)
        // gives null.
        const QWidgetList children = shown();
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index))
                                                     : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // The cast below is valid only for widgets, so interfaces without an object, or with
        // another kind of object, are turned away first.
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return int(shown().indexOf(static_cast<QWidget*>(child->object())));
    }

private:
    QAbstractScrollArea* area() const { return static_cast<QAbstractScrollArea*>(widget()); }
    // Builds the children afresh in a fixed order: viewport, horizontal bar, vertical bar, corner
    // widget. Hidden ones are left out and later ones move up, so the corner is child 3 with both
    // bars shown and child 1 with none.
    QWidgetList shown() const {
        QWidgetList children;
        if (QWidget* viewport = area()->viewport())
            children.append(viewport);
        // Each scroll bar sits in a holder of its own, which Qt lists in its place.
        for (QScrollBar* bar : {area()->horizontalScrollBar(), area()->verticalScrollBar()}) {
            QWidget* holder = bar ? bar->parentWidget() : nullptr;
            // A bar whose parent is the area itself has no holder and is left out.
            if (holder && holder != area() && holder->isVisible())
                children.append(holder);
        }
        if (QWidget* corner = area()->cornerWidget(); corner && corner->isVisible())
            children.append(corner);
        return children;
    }
};

// Qt gives these two its unchecked face; every other kind of scroll area (lists, text fields) has its own.
bool isPlainScrollArea(const QString& className) {
    return className == QLatin1String("QScrollArea") || className == QLatin1String("QAbstractScrollArea");
}

// The focus proxy is part of the test because a viewport without it does not mirror the area's
// focus, and its state should stand as Qt gives it.
bool isScrollViewport(const QWidget* widget) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
    return area && area->viewport() == widget && widget->focusProxy() == area;
}

// Chooses the interface for an object; null leaves the choice to Qt. The order matters: an
// announced role takes precedence over the viewport treatment, and announced rows take precedence
// over a role, so a list marked both ways keeps its rows.
QAccessibleInterface* announcedFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (!widget->property(kRoleProperty).isValid() && isScrollViewport(widget))
        return new ScrollViewport(widget);
    if (auto* view = qobject_cast<QListView*>(object); view && view->property(kRowsProperty).toBool())
        return new AccessibleRows(view);
    const QVariant role = widget->property(kRoleProperty);
    if (role.isValid())
        return new AnnouncedWidget(widget, QAccessible::Role(role.toInt()));
    // Qt asks once for each class name from the object's own class up through its bases. A
    // subclass of QScrollArea is therefore passed over under its own name and taken when
    // "QScrollArea" comes up.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(object); area && isPlainScrollArea(className))
        return new ScrollAreaFace(area);
    return nullptr;
}

void installFactory() {
    // The static initialiser runs once, however many widgets are announced.
    static const bool installed = [] {
        QAccessible::installFactory(&announcedFactory);
        return true;
    }();
    (void)installed;
}

// An interface made before the announcement (a name set earlier while a tool listens) keeps Qt's own face:
// drop it, so the next query goes through the factory.
template <class Wanted>
void dropEarlierFace(QWidget* widget) {
    // The query creates an interface if none exists. As callers set their property beforehand,
    // that new one already comes from the factory; an older cached one fails isOne() and is
    // deleted.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
    if (made && !Wanted::isOne(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace

// For programs that want the scroll area and viewport interfaces, which need no mark on the
// widget, before or without any announcement.
void installAccessibleFaces() { installFactory(); }

void announceAs(QWidget* widget, QAccessible::Role role, AnnouncedState state, AnnouncedTexts texts) {
    installFactory();
    widget->setProperty(kRoleProperty, int(role));
    // The old holder goes before a new one is made, since two children of the same name would make
    // the lookup ambiguous. Announcing again with a role alone thus clears earlier state and
    // texts.
    delete heldState(widget);
    if (state || texts.name || texts.description)
        new StateHolder(widget, std::move(state), std::move(texts));
    dropEarlierFace<AnnouncedWidget>(widget);
}

bool isAnnouncedAs(const QWidget* widget, QAccessible::Role role) {
    const QVariant announced = widget->property(kRoleProperty);
    // An unset property converts to 0, which equals QAccessible::NoRole, so validity has to be
    // tested as well.
    return announced.isValid() && announced.toInt() == int(role);
}

// The flags in changed name what has changed, not the new values. Call it after the change,
// because a tool then reads the current state from the interface.
void announceStateChange(QWidget* widget, QAccessible::State changed) {
    if (!QAccessible::isActive())
        return;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

void setToolTipTold(QWidget* widget, const QString& toolTip) {
    if (widget->toolTip() == toolTip)
        return;
    widget->setToolTip(toolTip);
    // Qt uses the tool tip as the description only while no accessible description is set, so
    // otherwise there is no change to report.
    if (!QAccessible::isActive() || !widget->accessibleDescription().isEmpty())
        return;
    QAccessibleEvent event(widget, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

// Gives the common state of an item that a view paints itself. An item partly in view counts as on
// screen: in a viewport 400 pixels high, one 40 high at y 380 still intersects, while at y 480 it
// is offscreen. A hidden view makes its items both invisible and offscreen, and none of them
// focused.
QAccessible::State paintedItemState(const QAbstractScrollArea* view, const QRect& inViewport, bool current) {
    QAccessible::State s;
    s.focusable = true;
    s.invisible = !view->isVisible();
    s.offscreen = s.invisible || !view->viewport()->rect().intersects(inViewport);
    s.focused = current && !s.invisible && view->hasFocus();
    return s;
}

void announceRows(QListView* view, std::vector<RowAction> actions) {
    installFactory();
    view->setProperty(kRowsProperty, true);
    // Replaces any earlier actions. Rows that already have an interface pick up the new list at
    // their next call, as they look it up through the view.
    delete view->findChild<RowActions*>(QString::fromLatin1(kRowActionsName), Qt::FindDirectChildrenOnly);
    if (!actions.empty())
        new RowActions(view, std::move(actions));
    dropEarlierFace<AccessibleRows>(view);
}

} // namespace vl::kit::ui

#include "accessible_role.moc"
