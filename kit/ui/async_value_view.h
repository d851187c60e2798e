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
    Face face() const { return face_; }
    QWidget* dataWidget() const { return data_; }
    void setRetryText(const QString& text);
    // The text shown for an error; when empty the error's own text is shown.
    void setErrorText(const QString& text) { fixedError_ = text; }

    void showLoading();
    void showError(const QString& text);
    void showData();

    // Picks the face for the value; `update` fills the data widget from the data.
    template <class T, class F>
    void setValue(const AsyncValue<T>& value, F update) {
        value.when(
            [&](const T& data) {
                update(data);
                showData();
            },
            [&](const std::exception_ptr&) { showError(value.errorText()); }, [&] { showLoading(); });
    }

signals:
    void retryRequested();

private:
    QWidget* data_;
    QWidget* loading_;
    QWidget* error_;
    QLabel* errorText_;
    QPushButton* retry_;
    QStackedLayout* stack_;
    QString fixedError_;
    Face face_ = Face::Loading;
};

} // namespace vl::kit::ui
