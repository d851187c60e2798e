#pragma once

#include "app/api/dto/widget_config_dto.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace vl {

using PageWidgetList = std::shared_ptr<const QList<WidgetConfigDto>>;

// Sits above a page body and carries the page's full widget list (also the widgets the page itself does not
// show), for nested views that place some of them. Object name "pageLayoutScope".
class PageLayoutScope : public QWidget {
    Q_OBJECT
public:
    explicit PageLayoutScope(QWidget* parent = nullptr);

    const PageWidgetList& widgets() const { return widgets_; }
    // Tells dependents only when a different list object arrives.
    void setWidgets(PageWidgetList widgets);

    // The list of the nearest enclosing scope, or an empty list without one.
    static QList<WidgetConfigDto> of(const QWidget* context);
    static PageLayoutScope* scopeOf(const QWidget* context);

signals:
    void widgetsChanged();

private:
    PageWidgetList widgets_;
};

// The page facts every widget view of a page shows: they follow the page list as it loads or refreshes.
class PageFacts : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QString& title() const { return title_; }
    const std::optional<QString>& accessLevel() const { return accessLevel_; }
    void set(QString title, std::optional<QString> accessLevel);

signals:
    void changed();

private:
    QString title_;
    std::optional<QString> accessLevel_;
};

} // namespace vl
