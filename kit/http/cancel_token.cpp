/*
 * Copies of a token share one state object, so a cancel through one is seen through all and runs
 * the callbacks registered by then.
 */
#include "kit/http/cancel_token.h"

namespace vl::kit::http {

CancelToken::CancelToken() : state_(std::make_shared<detail::CancelState>()) {}

void CancelToken::cancel(const QString& reason) {
    if (state_->cancelled) {
        return;
    }
    // Set before the emit: callbacks can read the reason, and a nested cancel returns early.
    state_->cancelled = true;
    state_->reason = reason;
    emit state_->cancelRequested();
}

bool CancelToken::isCancelled() const { return state_->cancelled; }

QString CancelToken::reason() const { return state_->reason; }

QMetaObject::Connection CancelToken::whenCancelled(QObject* context, std::function<void()> onCancel) const {
    return QObject::connect(state_.get(), &detail::CancelState::cancelRequested, context, std::move(onCancel),
                            Qt::SingleShotConnection);
}

} // namespace vl::kit::http
