#pragma once
// Parts the page screens share: the top bar and the faces of a loading or failed list.

#include "app/l10n/bind_text.h"

#include <QWidget>

#include <exception>
#include <functional>

class QAbstractButton;
class QLabel;

namespace vl {

// A top bar with an optional back button and a one-line title cut with an ellipsis. Object names
// "pageTopBar", "pageBackButton", "pageTitle".
class PageTopBar : public QWidget {
    Q_OBJECT
public:
    explicit PageTopBar(std::function<void()> back, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return title_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QAbstractButton* backButton() const { return back_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QAbstractButton* back_ = nullptr;
    QLabel* titleLabel_;
    QString title_;
};

// A centred progress ring. Object name "pageLoading".
QWidget* makePageLoadingFace(QWidget* parent = nullptr);

// An error icon, a heading, the error's sentence (selectable) and a Retry button. Object names
// "pageError", "pageErrorText", "pageRetry".
QWidget* makePageErrorFace(LocalizedText heading, std::exception_ptr error, std::function<void()> retry,
                           QWidget* parent = nullptr);

// A centred notice text. Object name given.
QWidget* makePageNotice(const QString& objectName, LocalizedText text, QWidget* parent = nullptr);

} // namespace vl
