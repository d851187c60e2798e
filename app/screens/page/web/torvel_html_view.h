#pragma once
// The "torvelHtml" page widget: the author's document in a web view, sized to the height the document
// reports, with native page widgets laid over the slots it reports.

#include "app/screens/page/page_widget_dispatcher.h"
#include "app/screens/page/web/torvel_html.h"
#include "app/screens/page/web/torvel_html_bridge.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace vl {

namespace services {
class WebView;
} // namespace services

class TorvelHtmlView : public QWidget {
    Q_OBJECT
public:
    explicit TorvelHtmlView(PageWidgetContext context, QWidget* parent = nullptr);
    ~TorvelHtmlView() override;

    // Handles one envelope from the document.
    void onMessage(const boost::json::object& envelope);
    // Sends one envelope to the document; nothing happens before the frame exists.
    void post(const QString& id, const QString& type, const boost::json::value& payload);

    double viewHeight() const { return height_; }
    const QList<SlotRect>& slotRects() const { return slotRects_; }
    // The keys of the slot hosts shown, in order.
    QStringList slotKeys() const;
    services::WebView* frame() const { return frame_.get(); }
    bool hasProps() const { return props_.has_value(); }

    // Test seams: every envelope posted, before it reaches the document; every envelope received.
    std::function<void(const QString& script)> postedForTesting;
    std::function<void(const boost::json::object& envelope)> receivedForTesting;

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class TorvelHtmlViewServices;
    void start();
    void showFrame(const TorvelHtmlKit& kit);
    void rebuildSlots();
    QWidget* slotWidget(const WidgetConfigDto& config);
    QString languageCode() const;
    // Loads the document again when the theme or the language it was made with changed.
    void reloadDocument();
    QCoro::Task<void> answerCall(QString id, QString method, boost::json::array args);

    PageWidgetContext context_;
    std::optional<TorvelHtmlProps> props_;
    bool started_ = false;
    std::shared_ptr<TorvelHtmlServices> services_;
    std::shared_ptr<TorvelHtmlBridge> bridge_;
    std::unique_ptr<services::WebView> frame_;
    QWidget* placeholder_ = nullptr;
    double height_ = 120;
    QList<SlotRect> slotRects_;
    int allSlotsRefresh_ = 0;
    QHash<QString, int> slotRefresh_;
    QHash<QString, QPointer<QWidget>> slotHosts_; // key -> host
    bool posterReady_ = false;
    std::optional<TorvelHtmlKit> kit_;
    QString loadedDocument_;
    kit::Subscription writeAccess_; // the widget's own table
    kit::LifeGuard guard_;
};

} // namespace vl
