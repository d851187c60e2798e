#pragma once

#include "app/screens/page/page_widget_dispatcher.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QWidget>

#include <exception>
#include <optional>

class QPushButton;
class QHBoxLayout;
class QVBoxLayout;
class QStackedLayout;

namespace vl {

// One tab of a tab widget.
struct TabDesignTab {
    QString id;
    QString name;
    QString kind;
    std::optional<QString> pageId;
    std::optional<WidgetConfigDto> widget;
};

// The tabs of a tab widget's properties, in order; malformed entries are skipped.
QList<TabDesignTab> parseTabDesignTabs(const boost::json::object& properties);

// A row of tab chips over the selected tab's content: one widget or a whole page. A tab's content is built
// when it is first opened and kept while other tabs are shown.
class TabDesignView : public QWidget {
    Q_OBJECT
public:
    explicit TabDesignView(const PageWidgetContext& context, QWidget* parent = nullptr);

    int selected() const { return selected_; }
    const QSet<int>& opened() const { return opened_; }
    void select(int position);
    // The chip of a tab (object name "tab-" + id) and its built content ("tab-body-" + id), null when not built.
    QPushButton* chip(int position) const { return chips_.value(position); }
    QWidget* body(int position) const { return bodies_.value(position); }

private:
    void showSelected();

    PageWidgetContext context_;
    QList<TabDesignTab> tabs_;
    int selected_ = 0;
    QSet<int> opened_{0};
    QList<QPushButton*> chips_;
    QList<QWidget*> bodies_;
    QVBoxLayout* bodyLayout_ = nullptr;
};

// The widgets of another page inside a tab, loaded when first shown.
class TabPageContent : public QWidget {
    Q_OBJECT
public:
    TabPageContent(const PageWidgetHost& host, QString pageId, int depth, QWidget* parent = nullptr);

    enum class Face { Loading, Failed, Empty, Widgets };
    Face face() const;
    void reload();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> load();
    void present();

    PageWidgetHost host_;
    QString pageId_;
    int depth_;
    bool started_ = false;
    std::optional<QList<WidgetConfigDto>> widgets_;
    std::exception_ptr error_;
    QWidget* content_ = nullptr;
    QVBoxLayout* layout_;
    kit::Subscription pagesWatch_;
    kit::LifeGuard guard_;
};

} // namespace vl
