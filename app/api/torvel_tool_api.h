#pragma once

#include "app/api/dto/torvel_tool_fix.h"
#include "app/api/dto/torvel_tool_item.h"
#include "app/api/dto/torvel_tool_pressed.h"
#include "app/api/dto/torvel_tool_run.h"
#include "app/api/dto/torvel_tool_view_data.h"
#include "app/api/torvel_tool_exception.h"
#include "kit/http/http_client.h"

#include <boost/json/object.hpp>

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vl {

// Client of the work-tool service. It opens a tool session for the member's company on first use and
// keeps its id; a session the service has forgotten (404) is reopened once, an expired token (401)
// refreshed once. Its own HTTP client runs no interceptors and keeps no cookies. Every HTTP failure of
// a session operation reaches the caller as TorvelToolException.
class TorvelToolApi {
public:
    using TokenReader = std::function<std::optional<QString>()>;
    using Refresher = std::function<QCoro::Task<bool>()>;
    using LanguageReader = std::function<std::optional<QString>()>;

    struct PressOptions {
        QString key;
        boost::json::object inputs;
        std::optional<TorvelToolFix> fix;
        std::optional<QByteArray> photo; // JPEG bytes
        // The upload's silence limit and the answer's wait (with a photo, twice: part of the upload goes unseen).
        std::optional<std::chrono::milliseconds> timeout;
    };

    // Empty readers take the defaults: the stored access token, refreshAccessToken and the request language.
    // baseUrl none: torvelAiBaseUrl().
    explicit TorvelToolApi(std::optional<QString> companyId, TokenReader tokenReader = {}, Refresher refresher = {},
                           LanguageReader languageReader = {}, std::optional<QString> baseUrl = std::nullopt);
    ~TorvelToolApi();
    TorvelToolApi(const TorvelToolApi&) = delete;
    TorvelToolApi& operator=(const TorvelToolApi&) = delete;

    const std::optional<QString>& companyId() const { return companyId_; }
    const std::optional<QString>& sessionId() const { return sessionId_; }
    kit::http::HttpClient& httpClient() { return *client_; }

    QCoro::Task<QList<TorvelToolItem>> listTools();
    QCoro::Task<TorvelToolRun> runTool(QString toolId, bool dark);
    QCoro::Task<TorvelToolViewData> view(QString toolId, QString viewId);
    QCoro::Task<void> ack(QString toolId);
    QCoro::Task<TorvelToolPressed> press(QString toolId, QString actionId, PressOptions options);
    // The company-wide switch of the tools; false on any HTTP failure.
    QCoro::Task<bool> genBizToolsOn();

private:
    using RequestBuilder = std::function<kit::http::RequestOptions(const QString& sessionId)>;

    kit::http::HttpHeaders headers() const;
    QString language() const;
    QCoro::Task<kit::http::Response> withAuthRetry(std::function<kit::http::RequestOptions()> build);
    QCoro::Task<QString> openSession();
    // The cached session id, or a newly opened session's.
    QCoro::Task<QString> currentSession();
    QCoro::Task<kit::http::Response> session(RequestBuilder build);

    std::optional<QString> companyId_;
    TokenReader tokenReader_;
    Refresher refresher_;
    LanguageReader languageReader_;
    std::optional<QString> sessionId_;
    std::unique_ptr<kit::http::HttpClient> client_;
};

} // namespace vl
