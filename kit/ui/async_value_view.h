#pragma once

#include "kit/async/async_value.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;

namespace vl::kit::ui {

// Shows one of three faces for an asynchronous value: the data widget, an error with a Retry
// button, or a busy indicator. Object names "asyncLoading", "asyncError", "asyncErrorText",
// "asyncRetryButton".
class AsyncValueView : public QWidget {
    Q_OBJECT
public:
    explicit AsyncValueView(QWidget* dataWidget, QWidget* parent = nullptr);

    enum class Face { Loading, Error, Data };
    Face face() const { return m_face; }
    QWidget* dataWidget() const { return m_data; }
    void setRetryText(const QString& text);
    // The text shown for an error; when empty the error's own text is shown.
    void setErrorText(const QString& text) { m_fixedError = text; }

    void showLoading();
    void showError(const QString& text);
    void showData();

    // Picks the face for the value; `update` fills the data widget from the data.
    template <class T, class F>
    void setValue(const AsyncValue<T>& value, F update) {
        value.when([&](const T& data) { update(data); showData(); },
                   [&](const std::exception_ptr&) { showError(value.errorText()); },
                   [&] { showLoading(); });
    }

signals:
    void retryRequested();

private:
    QWidget* m_data;
    QWidget* m_loading;
    QWidget* m_error;
    QLabel* m_errorText;
    QPushButton* m_retry;
    QStackedLayout* m_stack;
    QString m_fixedError;
    Face m_face = Face::Loading;
};

} // namespace vl::kit::ui
