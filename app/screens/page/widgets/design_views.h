#pragma once

#include "app/screens/page/page_widget_dispatcher.h"
#include "app/screens/page/widgets/widget_style.h"
#include "kit/async/subscription.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace vl {

// One line of text, by default the page's own name, with the page path above, the page icon before and
// the description below when switched on. No card: it sits directly on the page.
class TextDesignView : public QWidget {
    Q_OBJECT
public:
    explicit TextDesignView(const PageWidgetContext& context, QWidget* parent = nullptr);

    QLabel* textLabel() const { return text_; }
    QLabel* breadcrumbLabel() const { return breadcrumb_; }
    QLabel* descriptionLabel() const { return description_; }
    QLabel* iconLabel() const { return icon_; }

private:
    void refresh();

    kit::ProviderContainer* container_;
    WidgetConfigDto widget_;
    QString pageId_;
    QWidget* breadcrumbRow_;
    QLabel* home_;
    QLabel* breadcrumb_;
    QLabel* icon_;
    QLabel* text_;
    QLabel* description_;
    kit::Subscription pagesWatch_;
};

// A card with a title, a body text and a row of coloured tags, each optionally a link. Takes no room when
// it has nothing to show.
class DescriptionDesignView : public QWidget {
    Q_OBJECT
public:
    DescriptionDesignView(const WidgetConfigDto& widget, ExternalOpener opener, QWidget* parent = nullptr);

    // The tag chips in order (object name "descriptionTag").
    QList<QPushButton*> tags() const { return tags_; }
    QLabel* titleLabel() const { return title_; }

private:
    QLabel* title_ = nullptr;
    QList<QPushButton*> tags_;
};

// A coloured button opening another page of the app, a web address, or a form of the web application.
class ShortcutDesignView : public QWidget {
    Q_OBJECT
public:
    ShortcutDesignView(const PageWidgetContext& context, ExternalOpener opener, QWidget* parent = nullptr);

    QPushButton* button() const { return button_; }

private:
    QPushButton* button_;
};

// A card naming a web site with a button that opens it outside the app.
class WebPageDesignView : public QWidget {
    Q_OBJECT
public:
    WebPageDesignView(const WidgetConfigDto& widget, ExternalOpener opener, QWidget* parent = nullptr);

    QLabel* hostLabel() const { return host_; }
    // Null without an address or for an HTML file.
    QPushButton* openButton() const { return open_; }

private:
    QLabel* host_ = nullptr;
    QPushButton* open_ = nullptr;
};

} // namespace vl
