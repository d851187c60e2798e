/*
 * Presents the painted message list to assistive technology as a list whose items are message
 * rows, with the things a user can press in a row as that item's children. messageActions()
 * derives those children from the row's current layout, and the interfaces hold just a row key and
 * an action index, looking everything else up on each query. ListAccessible creates, registers and
 * finally deletes the row and action interfaces. A press travels from the action through the
 * view's pressPart(). installMessageListAccessibility() has to run for a view before the others
 * can rely on its interface being a ListAccessible.
 */
#include "app/screens/dm/message_list/message_list_accessible.h"

#include "app/screens/dm/message_list/message_list_view.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "kit/ui/accessible_role.h"
#include "kit/ui/own_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

#include <optional>

namespace vl {

// Lists what can be pressed in a row, in a fixed order of kinds. An action is known elsewhere by
// its place in this list, so a chip that comes or goes shifts the ones after it.
std::vector<MessageAction> messageActions(const MessageListView& view, int rowIndex) {
    std::vector<MessageAction> out;
    const MessageRow* row = view.messageModel()->rowAt(rowIndex);
    if (!row || row->kind == MessageRowKind::Loading || row->kind == MessageRowKind::Admin)
        return out;
    const MessageLayout& l = view.layoutOf(rowIndex);
    const AppLocalizations& t = currentLocalizations();
    auto add = [&](MessagePart part, const QRect& rect, QString name, QString description = {}, QString emoji = {}) {
        // What was not laid out is not offered. A file row with a reply has no quote rectangle,
        // and a link without a ready preview has no card, so neither yields an action here.
        if (rect.isNull())
            return;
        out.push_back({MessageHit{part, std::move(emoji)}, rect, std::move(name), std::move(description)});
    };
    if (row->reply())
        add(MessagePart::Quote, l.quote, t.mlGoToReply(), row->reply()->label);
    if (row->kind == MessageRowKind::File) {
        const QString name = row->message().file ? row->message().file->name : t.mlFile();
        if (row->filePrefix() == QLatin1String("audio")) {
            // The name says what a press will do now, so it changes with playback; the file's name
            // goes into the description.
            const bool playing = view.playingAudio() == row->message().id;
            add(MessagePart::AudioToggle, l.audioButton, playing ? t.mlPause() : t.mlPlay(), name);
        } else if (row->filePrefix() == QLatin1String("video")) {
            add(MessagePart::FileContent, l.bubble, t.mlPlay(), name);
        } else {
            add(MessagePart::FileContent, l.bubble, t.mlOpenFile(name));
        }
    }
    if (row->link())
        add(MessagePart::Preview, l.preview, t.mlOpenLink(), *row->link());
    if (row->kind == MessageRowKind::Pending && row->pending().failed)
        add(MessagePart::PendingRetry, l.pendingLead, t.mlRetrySend());
    for (const ReactionChipBox& chip : l.chips) {
        const QString n = QString::number(chip.count);
        add(MessagePart::Reaction, chip.rect,
            chip.mine ? t.mlReactionChipMine(chip.emoji, n) : t.mlReactionChip(chip.emoji, n), {}, chip.emoji);
    }
    // Both buttons exist in the layout just when the message has reactions; otherwise the null
    // check drops them.
    add(MessagePart::ReactionAdd, l.reactionAdd, t.mlAddReaction());
    add(MessagePart::ReactionWho, l.reactionWho, t.mlReactions());
    return out;
}

namespace {

class ListAccessible;

// Rows and actions are named by the row's key, so an interface outlives reordering and turns invalid once
// its message left the list.
class RowAccessible final : public QAccessibleInterface {
public:
    RowAccessible(MessageListView* view, QString key) : view_(view), key_(std::move(key)) {}

    // Looks the key up anew, so the answer follows the row when it moves. It is -1 once the view
    // is destroyed or the message has left, and the other methods take that as invalid.
    int rowIndex() const { return view_ ? view_->messageModel()->rowOfKey(key_) : -1; }
    bool isValid() const override { return rowIndex() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int index) const override;
    int childCount() const override {
        const int row = rowIndex();
        // Builds the whole action list to count it, so the count agrees with what child() and the
        // actions see.
        return row < 0 ? 0 : int(messageActions(*view_, row).size());
    }
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point is in screen coordinates, as are the children's rectangles.
        for (int i = 0, n = childCount(); i < n; ++i)
            if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y))
                return c;
        return nullptr;
    }
    QString text(QAccessible::Text t) const override {
        const int row = rowIndex();
        if (row < 0 || t != QAccessible::Name)
            return {};
        return view_->messageModel()->data(view_->messageModel()->index(row), Qt::AccessibleTextRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const int row = rowIndex();
        if (row < 0)
            return {};
        const QRect r = view_->rowRect(row);
        // rowRect() is relative to the viewport, while accessibility clients expect screen
        // coordinates.
        return QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        const int row = rowIndex();
        if (row < 0) {
            s.invalid = true;
            return s;
        }
        return kit::ui::paintedItemState(view_, view_->rowRect(row), view_->currentIndex().row() == row);
    }

    MessageListView* view() const { return view_; }
    const QString& key() const { return key_; }

private:
    // Clients may still hold this interface when the view is gone; QPointer then reads as null.
    QPointer<MessageListView> view_;
    QString key_;
};

class ActionAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ActionAccessible(RowAccessible* row, int index) : row_(row), index_(index) {}

    // Works the action out afresh on each call, so name, place and state match the present layout.
    // It is empty when the row has left or now has fewer actions than this index.
    std::optional<MessageAction> action() const {
        const int r = row_->rowIndex();
        if (r < 0)
            return std::nullopt;
        auto actions = messageActions(*row_->view(), r);
        if (index_ >= int(actions.size()))
            return std::nullopt;
        return actions[std::size_t(index_)];
    }

    bool isValid() const override { return action().has_value(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return row_->window(); }
    QAccessibleInterface* parent() const override { return row_; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        const auto a = action();
        if (!a)
            return {};
        if (t == QAccessible::Name)
            return a->name;
        if (t == QAccessible::Description)
            return a->description;
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const auto a = action();
        const QRect row = row_->rect();
        // The action's rectangle is relative to the row, so the row's place on screen is added.
        return a && row.isValid() ? a->rect.translated(row.topLeft()) : QRect();
    }
    QAccessible::Role role() const override {
        const auto a = action();
        // The preview opens a link and is announced as one; the rest are buttons, also when the
        // action is gone.
        return a && a->hit.part == MessagePart::Preview ? QAccessible::Link : QAccessible::Button;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        const QAccessible::State row = row_->state();
        // An action has no visibility of its own and takes over that of its row.
        s.invisible = row.invisible;
        s.offscreen = row.offscreen;
        const auto a = action();
        // A reaction chip behaves like a checkbox, checked when the user is among those who
        // reacted. The chip is found again by its emoji.
        if (a && a->hit.part == MessagePart::Reaction) {
            const MessageLayout& l = row_->view()->layoutOf(row_->rowIndex());
            for (const ReactionChipBox& chip : l.chips)
                if (chip.emoji == a->hit.emoji) {
                    s.checkable = true;
                    s.checked = chip.mine;
                }
        }
        return s;
    }
    // Clients ask here whether the object can be pressed; without this answer doAction() would not
    // be reached.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Not owned. Row and action are both held by the list's table, and interfaceOf() makes the row
    // first.
    RowAccessible* row_;
    int index_;
};

// The list itself: its rows are the message rows (the scroll bars stay with the scroll area).
class ListAccessible final : public QAccessibleWidget, public kit::ui::OwnAccessible<ListAccessible> {
public:
    explicit ListAccessible(MessageListView* view) : QAccessibleWidget(view, QAccessible::List), OwnAccessible(this) {}
    ~ListAccessible() override {
        // The interfaces were registered by this object, so it takes them back. Their destructors
        // do not touch one another, so the order of the table does not matter.
        for (QAccessible::Id id : std::as_const(ids_))
            QAccessible::deleteAccessibleInterface(id);
    }

    MessageListView* view() const { return static_cast<MessageListView*>(widget()); }

    int childCount() const override { return view()->messageModel()->rowCount(); }
    QAccessibleInterface* child(int index) const override {
        const MessageRow* row = view()->messageModel()->rowAt(index);
        return row ? interfaceOf(row->key(), -1) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Finds the interface among the registered ones and turns its key into the row where the
        // message stands now.
        for (auto it = ids_.cbegin(); it != ids_.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return view()->messageModel()->rowOfKey(it.key().first);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(local);
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        // A current row counts as focused only while the view itself has the keyboard focus.
        if (!view()->hasFocus() || !view()->currentIndex().isValid())
            return nullptr;
        return child(view()->currentIndex().row());
    }

    // One registered interface per row key and action (-1: the row), made on first use.
    QAccessibleInterface* interfaceOf(const QString& key, int action) const {
        // A missing entry reads as 0, which is no registered id. Entries remain after their
        // message has left, and their interfaces then report themselves invalid.
        const auto id = ids_.value({key, action});
        if (id)
            return QAccessible::accessibleInterface(id);
        QAccessibleInterface* made = nullptr;
        if (action < 0)
            made = new RowAccessible(view(), key);
        else
            made = new ActionAccessible(static_cast<RowAccessible*>(interfaceOf(key, -1)), action);
        ids_.insert({key, action}, QAccessible::registerAccessibleInterface(made));
        return made;
    }

private:
    // Mutable because Qt's queries are const, yet the first one for a row or action has to add it.
    mutable QHash<QPair<QString, int>, QAccessible::Id> ids_;
};

// The cast is unchecked; it relies on installMessageListAccessibility() having removed any other
// interface from the view.
ListAccessible* listOf(MessageListView* view) {
    return static_cast<ListAccessible*>(QAccessible::queryAccessibleInterface(view));
}

QAccessibleInterface* RowAccessible::child(int index) const {
    if (!view_ || index < 0 || index >= childCount())
        return nullptr;
    return listOf(view_)->interfaceOf(key_, index);
}

int RowAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // Comparing pointers works because child() hands out the same registered interface each time.
    for (int i = 0, n = childCount(); i < n; ++i)
        if (this->child(i) == child)
            return i;
    return -1;
}

void ActionAccessible::doAction(const QString& name) {
    // Press is the one action offered; other names are ignored.
    if (name != pressAction())
        return;
    const auto a = action();
    if (!a)
        return;
    // Goes through the view with the same kind of hit that hitTestMessage() returns.
    row_->view()->pressPart(row_->rowIndex(), a->hit);
}

// Qt asks factories by the meta-object's class name, namespace included; null lets it go on to
// another factory.
QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className == QLatin1String("vl::MessageListView") && object && object->isWidgetType())
        return new ListAccessible(static_cast<MessageListView*>(object));
    return nullptr;
}

} // namespace

void installMessageListAccessibility(MessageListView* view) {
    // The factory serves the whole application, so the static lets the first view install it and
    // later ones skip it.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    QAccessibleInterface* current = QAccessible::queryAccessibleInterface(view);
    // Qt keeps the interface it once made for an object. One made by another factory is deleted
    // here, so that the next query builds a ListAccessible.
    if (current && !ListAccessible::isOne(current))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
}

} // namespace vl
