#include "app/chat/message_list/chat_media_views.h"

#include "app/chat/chat_files.h"
#include "app/chat/message_list/message_list_seams.h"
#include "app/chat/message_list/message_list_view.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/widgets/media_playback.h"
#include "kit/async/detached.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/modal_overlay.h"
#include "kit/ui/snack_bar_host.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

namespace {

// Draws the image contained in its box once its bytes are there; the wheel (or + and -) zooms and a drag pans.
class ViewerImage final : public QWidget {
public:
    ViewerImage(MessageImages* images, QString id, QWidget* parent)
        : QWidget(parent), images_(images), id_(std::move(id)) {
        setObjectName(QStringLiteral("chat_image_full"));
        setFocusPolicy(Qt::StrongFocus);
        connect(images_, &MessageImages::arrived, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QImage image = images_->image(MessageImages::Source::ChatFile, id_);
        if (image.isNull())
            return;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize fitted = image.size().scaled(size(), Qt::KeepAspectRatio) * zoom_;
        p.drawImage(QRect(rect().center() + pan_ - QPoint(fitted.width() / 2, fitted.height() / 2), fitted), image);
    }
    void wheelEvent(QWheelEvent* event) override { zoomBy(event->angleDelta().y() > 0 ? 1.25 : 0.8); }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal)
            zoomBy(1.25);
        else if (event->key() == Qt::Key_Minus)
            zoomBy(0.8);
        else
            QWidget::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override { last_ = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (zoom_ <= 1.0)
            return;
        pan_ += event->position().toPoint() - last_;
        last_ = event->position().toPoint();
        update();
    }

private:
    void zoomBy(double factor) {
        zoom_ = std::clamp(zoom_ * factor, 1.0, 5.0);
        if (zoom_ == 1.0)
            pan_ = {};
        update();
    }

    MessageImages* images_;
    QString id_;
    double zoom_ = 1.0;
    QPoint pan_;
    QPoint last_;
};

QToolButton* whiteButton(const QString& glyph, const QString& name, const QString& label, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(glyph);
    b->setToolTip(label);
    b->setAccessibleName(label);
    b->setAutoRaise(true);
    b->setFixedSize(40, 40);
    b->setStyleSheet(QStringLiteral("QToolButton{color:white;font-size:20px;border:none;}"));
    kit::ui::drawFocusRing(b, 20);
    return b;
}

kit::ui::ModalOverlay* blackOverlay(QWidget* context, QWidget*& stage, QHBoxLayout*& actions) {
    auto* overlay = new kit::ui::ModalOverlay(context->window());
    overlay->setBackdropColor(Qt::black);
    QWidget* panel = overlay->panel();
    panel->setStyleSheet(QStringLiteral("background:black;"));
    panel->setMinimumSize(context->window()->size());
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 40, 16, 0);
    actions = new QHBoxLayout();
    actions->addStretch(1);
    column->addLayout(actions);
    stage = new QWidget(panel);
    column->addWidget(stage, 1);
    new kit::ui::SnackBarHost(panel);
    return overlay;
}

} // namespace

QCoro::Task<> showChatImageViewer(QWidget* context, kit::ProviderContainer& container, QString messageId) {
    const AppLocalizations& l = currentLocalizations();
    QWidget* stage = nullptr;
    QHBoxLayout* actions = nullptr;
    auto* overlay = blackOverlay(context, stage, actions);
    auto* images = new MessageImages(&container, overlay);
    auto* image = new ViewerImage(images, messageId, stage);
    auto* stageLayout = new QVBoxLayout(stage);
    stageLayout->setContentsMargins(0, 0, 0, 0);
    stageLayout->addWidget(image);
    auto* download =
        whiteButton(QStringLiteral("⤓"), QStringLiteral("viewer_download"), l.mlDownload(), overlay->panel());
    auto* close = whiteButton(QStringLiteral("✕"), QStringLiteral("viewer_close"), l.mlClose(), overlay->panel());
    actions->addWidget(download);
    actions->addWidget(close);
    QWidget* panel = overlay->panel();
    kit::ProviderContainer* c = &container;
    QObject::connect(download, &QToolButton::clicked, panel, [panel, c, messageId] {
        launchChatFileDownload(panel, *c, messageId, currentLocalizations().mlCannotOpenFile());
    });
    QObject::connect(close, &QToolButton::clicked, overlay, [overlay] { overlay->finish(); });
    co_await overlay->exec();
}

QCoro::Task<> showChatVideoPlayer(QWidget* context, kit::ProviderContainer& container, QString messageId) {
    const AppLocalizations& l = currentLocalizations();
    QWidget* stage = nullptr;
    QHBoxLayout* actions = nullptr;
    auto* overlay = blackOverlay(context, stage, actions);
    auto* close = whiteButton(QStringLiteral("✕"), QStringLiteral("viewer_close"), l.mlClose(), overlay->panel());
    actions->addWidget(close);
    QObject::connect(close, &QToolButton::clicked, overlay, [overlay] { overlay->finish(); });
    auto* stageLayout = new QVBoxLayout(stage);
    stageLayout->setContentsMargins(0, 0, 0, 0);
    std::shared_ptr<MediaPlayback> player(createMediaPlayback(stage, true).release());
    if (player && player->videoWidget())
        stageLayout->addWidget(player->videoWidget());
    QPointer<QWidget> guard(stage);
    if (player) {
        auto urls = container.read(chatFileUrlCacheProvider);
        kit::startDetached("message_list",
                           [](std::shared_ptr<ChatFileUrlCache> urls, QString id, std::weak_ptr<MediaPlayback> weak,
                              QPointer<QWidget> guard) -> QCoro::Task<> {
                               auto resolving = urls->resolve(id, false, false);
                               const QString address = co_await std::move(resolving);
                               auto p = weak.lock();
                               const QUrl url(address);
                               const QString s = url.scheme().toLower();
                               if (!p || !guard || (s != QLatin1String("http") && s != QLatin1String("https")))
                                   co_return;
                               p->setSource(url);
                               p->play();
                           }(urls, messageId, player, guard));
    }
    co_await overlay->exec();
    if (player)
        player->stop();
}

} // namespace vl
