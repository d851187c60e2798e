#pragma once

#include "kit/async/life_guard.h"
#include "kit/http/cancel_token.h"

#include <QImage>
#include <QString>
#include <QUrl>
#include <QWidget>

class QLabel;

namespace vl {

// The workspace sign-in's header: the company logo (fetched from the API service without the
// session's headers), the title with the company name and the subtitle.
class TenantHeader : public QWidget {
    Q_OBJECT
public:
    TenantHeader(QString companyName, QString companyId, QString apiBaseUrl, QWidget* parent = nullptr);
    ~TenantHeader() override;

    // apiBaseUrl + "/api/auth/company-logo/" + the id as one encoded segment; empty unless http(s).
    static QUrl logoUrl(const QString& apiBaseUrl, const QString& companyId);

    const QString& companyName() const { return companyName_; }
    const QString& companyId() const { return companyId_; }
    // Null until the logo arrived (and for good when it could not be read).
    const QImage& logo() const { return logo_; }
    bool logoFailed() const { return logoFailed_; }

signals:
    void logoSettled();

private:
    class Logo;
    void loadLogo(QUrl url);

    QString companyName_;
    QString companyId_;
    QImage logo_;
    bool logoFailed_ = false;
    Logo* logoView_;
    QLabel* title_;
    QLabel* subtitle_;
    kit::http::CancelToken cancel_;
    kit::LifeGuard guard_; // last, so its tokens die first
};

} // namespace vl
