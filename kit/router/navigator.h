#pragma once

#include "kit/router/completion.h"
#include "kit/router/route.h"

#include <QPointer>
#include <QWidget>

#include <any>
#include <vector>

class QVariantAnimation;

namespace vl::kit::router {

// One page of a navigator's stack.
struct PageEntry {
    QString key;      // same key at the same depth keeps the widget when the stack is replaced
    QString location; // the location this page shows
    PageTransition transition = PageTransition::Default;
    std::function<QWidget*()> build;
    QPointer<QWidget> widget;
    Completion completion;    // completed with the pop result, or empty when dropped
    QPointer<QWidget> opener; // held the focus when the page was pushed; gets it back when it is popped
    QString openerName;       // the opener's object name, to find it again when the page below rebuilt it
};

// A stack of page widgets; only the top one is visible once transitions end.
// Covered pages are hidden, never destroyed, so they keep their state.
// The keyboard focus follows the stack: a pushed page takes it (its first control, else the page), a pop
// gives it back to the control that held it at the push (or the one control of its name that replaced it
// while covered), and a page that replaces the one holding it
// takes it. Left alone, Qt would keep it on a hidden control or hand it to the next control in the window.
class Navigator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlideDurationMs = 300;

    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    int count() const { return int(pages_.size()); }
    bool canPop() const { return pages_.size() > 1; }
    QWidget* topWidget() const;
    QWidget* widgetAt(int index) const;
    QString topLocation() const;
    QString keyAt(int index) const { return index >= 0 && index < count() ? pages_[index]->key : QString(); }
    const PageEntry* topEntry() const { return pages_.empty() ? nullptr : pages_.back().get(); }
    bool isAnimating() const;

    // Pushes a page; the returned completion fires when it is popped or dropped.
    Completion push(PageEntry entry);
    // Pops the top page with a result; false when only one page is left.
    bool pop(std::any result = {});
    // Replaces the stack, reusing pages whose key matches at the same depth.
    void setPages(std::vector<PageEntry> entries);
    // Drops every page above the first.
    void popToRoot();
    // Gives the keyboard focus to the top page: its first control, else the page itself.
    void focusTop();

signals:
    void stackChanged();
    void transitionFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void show(PageEntry& entry);
    void finishTransition();
    void dropEntry(std::unique_ptr<PageEntry> entry);
    void startSlide(QWidget* page, bool entering, QWidget* destroyAfter);
    void layoutPages();
    bool holdsFocus(const QWidget* widget) const;
    void focusPage(QWidget* page);

    std::vector<std::unique_ptr<PageEntry>> pages_;
    QPointer<QVariantAnimation> animation_;
    QPointer<QWidget> sliding_;
    QPointer<QWidget> doomed_; // a popped page still sliding out
};

} // namespace vl::kit::router
