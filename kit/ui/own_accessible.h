#pragma once

#include <QAccessibleInterface>
#include <QSet>

namespace vl::kit::ui {

// Tells the interfaces of one of our own kinds from any other interface of the same widget (Qt's, made
// before an announcement) without dynamic_cast: an interface of a library built without type information
// (the web engine's) would crash it. A kind lists itself by deriving from OwnAccessible<Itself>.
template <class Face>
class OwnAccessible {
public:
    static bool isOne(const QAccessibleInterface* face) { return face && made().contains(face); }

protected:
    explicit OwnAccessible(const QAccessibleInterface* self) : self_(self) { made().insert(self_); }
    ~OwnAccessible() { made().remove(self_); }
    OwnAccessible(const OwnAccessible&) = delete;
    OwnAccessible& operator=(const OwnAccessible&) = delete;

private:
    // Never destroyed: Qt deletes the last interfaces after the statics have gone.
    static QSet<const QAccessibleInterface*>& made() {
        static auto* faces = new QSet<const QAccessibleInterface*>;
        return *faces;
    }
    const QAccessibleInterface* self_;
};

} // namespace vl::kit::ui
