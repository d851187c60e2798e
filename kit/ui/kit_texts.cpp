/*
 * Keeps one replaceable source of the kit's texts and hands what it returns to widgets, through a
 * small event filter attached to each of them.
 */
#include "kit/ui/kit_texts.h"

#include <QEvent>
#include <QWidget>

namespace vl::kit::ui {

namespace {

// Built on first use, so it is ready even for a call made during static initialisation.
std::function<KitTexts()>& textSource() {
    static std::function<KitTexts()> source;
    return source;
}

class LanguageWatch final : public QObject {
public:
    LanguageWatch(QWidget* widget, std::function<void(const KitTexts&)> apply)
        : QObject(widget), apply_(std::move(apply)) {
        widget->installEventFilter(this);
        apply_(kitTexts());
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LanguageChange)
            apply_(kitTexts());
        // The event is only observed, so the widget still handles the language change itself.
        return false;
    }

private:
    std::function<void(const KitTexts&)> apply_;
};

} // namespace

void setKitTexts(std::function<KitTexts()> source) { textSource() = std::move(source); }

KitTexts kitTexts() { return textSource() ? textSource()() : KitTexts{}; }

void applyKitTexts(QWidget* widget, std::function<void(const KitTexts&)> apply) {
    // No pointer is kept: the widget is the watch's parent and deletes it.
    new LanguageWatch(widget, std::move(apply));
}

} // namespace vl::kit::ui
