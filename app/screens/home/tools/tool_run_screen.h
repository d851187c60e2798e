#pragma once
// One work tool, opened: its page in the embedded web view, connected to the client through the tool
// bridge. Presses from the page go to the press runner; views are queried after the first load and after
// every recorded press.

#include "app/api/dto/torvel_tool_run.h"
#include "app/util/route_context.h"
#include "kit/async/life_guard.h"

#include <boost/json/object.hpp>

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace vl {

class AppLocalizations;

namespace kit {
class ProviderContainer;
} // namespace kit
namespace services {
class WebView;
} // namespace services

class ToolPressRunner;
class ToolLocationSource;
class ToolPhotoSource;
class TorvelToolApi;

class ToolRunScreen : public QWidget {
    Q_OBJECT
public:
    ToolRunScreen(kit::ProviderContainer& container, RouterSlot router, QString toolId, std::optional<QString> title,
                  QWidget* parent = nullptr);
    ~ToolRunScreen() override;

    const QString& toolId() const { return toolId_; }
    QString titleText() const;
    QString errorText(const AppLocalizations& l) const;
    const std::optional<TorvelToolRun>& run() const { return run_; }
    bool loadFailed() const { return loadFailed_; }
    bool firstLoadStopped() const { return firstLoadStopped_; }
    services::WebView* webView() const { return view_.get(); }
    const std::shared_ptr<ToolPressRunner>& pressRunner() const { return runner_; }

    // Posts one host message into the page (nothing while there is no web view).
    void post(const boost::json::object& message);
    void retry();

    // Test seams: the sources the next run's press runner takes, and every posted message.
    std::function<std::shared_ptr<ToolLocationSource>()> locationSourceForTesting;
    std::function<std::shared_ptr<ToolPhotoSource>()> photoSourceForTesting;
    std::function<void(const boost::json::object&)> postedForTesting;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> load();
    QCoro::Task<void> loadViews();
    QCoro::Task<void> askAckAgain();
    void showRun();
    void createView();
    void onPageMessage(const QVariantList& arguments);
    void present();

    kit::ProviderContainer& container_;
    RouterSlot router_;
    QString toolId_;
    std::optional<QString> title_;

    std::optional<TorvelToolRun> run_;
    std::shared_ptr<TorvelToolApi> api_;
    bool loadFailed_ = false;
    bool engineMissing_ = false;
    bool loadStarted_ = false;
    bool firstLoadStopped_ = false;
    bool viewsLoaded_ = false;
    std::unique_ptr<services::WebView> view_;
    std::shared_ptr<ToolPressRunner> runner_;

    QLabel* titleLabel_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QWidget* loadingPane_ = nullptr;
    QWidget* errorPane_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* viewPane_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    kit::LifeGuard guard_;
};

} // namespace vl
