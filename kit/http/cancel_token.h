#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace vl::kit::http {

namespace detail {
class CancelState : public QObject {
    Q_OBJECT
public:
    bool cancelled = false;
    QString reason;
signals:
    void cancelRequested();
};
} // namespace detail

// The caller's handle to abort requests: share it with one or more requests and call cancel().
// Only an abort through a token is reported as a cancelled request.
class CancelToken {
public:
    CancelToken();

    void cancel(const QString& reason = {});
    bool isCancelled() const;
    QString reason() const;

    // Runs `onCancel` once the token is cancelled, while `context` lives.
    QMetaObject::Connection whenCancelled(QObject* context, std::function<void()> onCancel) const;

private:
    std::shared_ptr<detail::CancelState> state_;
};

} // namespace vl::kit::http
