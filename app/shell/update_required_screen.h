#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;

namespace vl {

namespace kit::http {
class HttpClient;
} // namespace kit::http

// The light GET the probe sends to the API service.
inline constexpr const char* kUpdateProbePath = "/api/health";

// Asks the API service whether it accepts this client again: any answer but 426 clears
// appUpdateRequired(); no answer at all (no connection, a time-out) or a 426 keeps it.
QCoro::Task<void> recheckAppUpdateRequired();
// The same through a given client (the process-wide API client above).
QCoro::Task<void> recheckAppUpdateRequired(kit::http::HttpClient& client);

// The blocking screen shown while the service refuses this client version. It offers no way out but
// its probe, and no download link.
class UpdateRequiredScreen : public QWidget {
    Q_OBJECT
public:
    explicit UpdateRequiredScreen(QWidget* parent = nullptr);

    QPushButton* checkAgainButton() const { return checkAgain_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QLabel* explanation_;
    QLabel* storeHint_;
    QPushButton* checkAgain_;
};

} // namespace vl
