// What a screen reader is told while a test runs: the focus, name and description events the client sends,
// each with the name and description its element reads out at that moment, as a reader asks for them then.
// One recorder at a time; it puts the handler it replaced back when it goes.
#pragma once

#include <QAccessible>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

namespace vl::test {

struct ToldEvent {
    QAccessible::Event type = QAccessible::InvalidEvent;
    QPointer<QObject> object;
    QString name;
    QString description;
};

class ReaderEvents {
public:
    // Qt sends the events only while assistive tools listen: start the accessibility bus first
    // (ScreenReader::listen(), in a program with a display and QT_LINUX_ACCESSIBILITY_ALWAYS_ON).
    ReaderEvents() : previous_(QAccessible::installUpdateHandler(&ReaderEvents::record)) { current() = this; }
    ~ReaderEvents() {
        QAccessible::installUpdateHandler(previous_);
        current() = nullptr;
    }
    ReaderEvents(const ReaderEvents&) = delete;
    ReaderEvents& operator=(const ReaderEvents&) = delete;

    const QList<ToldEvent>& events() const { return events_; }
    void clear() { events_.clear(); }

    // The events of `type` about `object`, oldest first.
    QList<ToldEvent> about(const QObject* object, QAccessible::Event type) const {
        QList<ToldEvent> out;
        for (const ToldEvent& e : events_)
            if (e.object == object && e.type == type)
                out.append(e);
        return out;
    }

    // What the reader heard of `object` when the focus last came to it, or since while it held the focus:
    // the description it read with the focus, else the one a later description change told.
    QString heardWith(const QObject* object) const {
        QString heard;
        bool focused = false;
        for (const ToldEvent& e : events_) {
            if (e.type == QAccessible::Focus) {
                focused = e.object == object;
                if (focused)
                    heard = e.description;
            } else if (focused && e.object == object && e.type == QAccessible::DescriptionChanged &&
                       !e.description.isEmpty()) {
                heard = e.description;
            }
        }
        return heard;
    }

    // The name of `object` a reader was last told before the focus last came to `focused`; empty when it was
    // told none (it keeps the name it read when it first met the object).
    QString nameToldBefore(const QObject* object, const QObject* focused) const {
        QString told;
        QString atFocus;
        for (const ToldEvent& e : events_) {
            if (e.object == object && e.type == QAccessible::NameChanged)
                told = e.name;
            else if (e.object == focused && e.type == QAccessible::Focus)
                atFocus = told;
        }
        return atFocus;
    }

    // The names `object` read out when the focus came to it that the reader did not hold for it: it keeps the name
    // it read when it first met the object and each one a name change told, and speaks that one with the focus.
    // Each as "read (held)".
    QStringList namesUnheldAtFocus(const QObject* object) const {
        QStringList unheld;
        std::optional<QString> held;
        for (const ToldEvent& e : events_) {
            if (e.object != object)
                continue;
            if (e.type == QAccessible::Focus && held && e.name != *held)
                unheld << QStringLiteral("%1 (%2)").arg(e.name, *held);
            if (e.type == QAccessible::NameChanged || !held)
                held = e.name;
        }
        return unheld;
    }

private:
    static ReaderEvents*& current() {
        static ReaderEvents* recorder = nullptr;
        return recorder;
    }
    static void record(QAccessibleEvent* event) {
        ReaderEvents* self = current();
        // What a reader speaks from; the rest (objects made and destroyed among them) is left alone.
        const QAccessible::Event type = event->type();
        if (!self ||
            (type != QAccessible::Focus && type != QAccessible::NameChanged && type != QAccessible::DescriptionChanged))
            return;
        ToldEvent told;
        told.type = event->type();
        told.object = event->object();
        if (QAccessibleInterface* face = event->accessibleInterface(); face && face->isValid()) {
            told.name = face->text(QAccessible::Name);
            told.description = face->text(QAccessible::Description);
        }
        self->events_.append(told);
    }

    QAccessible::UpdateHandler previous_;
    QList<ToldEvent> events_;
};

} // namespace vl::test
