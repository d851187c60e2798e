#include "app/screens/page/page_screen.h"

#include "app/l10n/bind_text.h"
#include "app/screens/page/page_chrome.h"
#include "app/page_list/favorite_pages.h"
#include "app/page_list/page_controller.h"
#include "app/screens/page/page_tree.h"
#include "app/widgets/pull_to_refresh.h"
#include "app/theme/bind_style.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"

#include <QFrame>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace vl {

namespace {

QCoro::Task<void> refreshPages(kit::ProviderContainer& container) {
    // Stars that are off because the preferences failed get another chance with every refresh.
    retryFailedPreferences(container);
    auto& controller = container.notifier(pageControllerProvider);
    auto refreshing = controller.refresh();
    co_await std::move(refreshing);
}

// The outlined card the tree (or the empty notice) sits in.
QFrame* makeCard(QWidget* content) {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("pagesCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->addWidget(content);
    bindStyle(card, [card](const kit::theme::ThemeData& theme) {
        card->setStyleSheet(
            QStringLiteral("QFrame#pagesCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                .arg(QColor::fromRgba(theme.colors.surface).name(),
                     QColor::fromRgba(theme.colors.outlineVariant).name()));
    });
    return card;
}

} // namespace

PageScreen::PageScreen(kit::ProviderContainer& container, std::function<void(const QString&)> open, QWidget* parent)
    : QWidget(parent), container_(container), open_(std::move(open)) {
    setObjectName(QStringLiteral("pageScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new PageTopBar({}, this);
    bindText(
        bar, [](const AppLocalizations& l) { return l.pagesTitle(); },
        [bar](const QString& text) { bar->setTitle(text); });
    outer->addWidget(bar);
    auto* body = new QWidget(this);
    faces_ = new QStackedLayout(body);
    outer->addWidget(body, 1);
    bindStyle(this, [this](const kit::theme::ThemeData& theme) {
        setStyleSheet(QStringLiteral("QWidget#pageScreen { background: %1; }")
                          .arg(QColor::fromRgba(theme.scaffoldBackground).name()));
    });
    subscription_ = container_.listen(
        pageControllerProvider,
        [this](const kit::AsyncValue<QList<PageDto>>*, const kit::AsyncValue<QList<PageDto>>& pages) {
            present(pages);
        },
        true);
}

void PageScreen::setFace(QWidget* face) {
    if (face_) {
        faces_->removeWidget(face_);
        face_->hide();
        face_->deleteLater(); // the old face may be running the refresh that replaced it
    }
    face_ = face;
    faces_->addWidget(face);
    faces_->setCurrentWidget(face);
}

void PageScreen::present(const kit::AsyncValue<QList<PageDto>>& pages) {
    tree_ = nullptr;
    pages.when(
        [this](const QList<PageDto>& list) {
            auto* area = new QScrollArea;
            area->setObjectName(QStringLiteral("pagesScroll"));
            // The tree's rows take focus themselves; the area only follows them.
            area->setFocusPolicy(Qt::NoFocus);
            area->setFrameShape(QFrame::NoFrame);
            area->setWidgetResizable(true);
            area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            auto* column = new QWidget;
            column->setObjectName(QStringLiteral("pagesColumn"));
            auto* layout = new QVBoxLayout(column);
            layout->setContentsMargins(16, 16, 16, 16);
            if (list.isEmpty()) {
                auto* empty = makePageNotice(QStringLiteral("pagesEmpty"),
                                             [](const AppLocalizations& l) { return l.pagesEmpty(); });
                empty->setMinimumHeight(120);
                layout->addWidget(makeCard(empty));
            } else {
                PageTreeActions actions{&container_, [this](const QString& id) {
                                            if (open_)
                                                open_(id);
                                        }};
                tree_ = new PageTree(list, actions);
                layout->addWidget(makeCard(tree_));
            }
            layout->addStretch(1);
            area->setWidget(column);
            bindStyle(area, [area](const kit::theme::ThemeData& theme) {
                area->setStyleSheet(QStringLiteral("QScrollArea#pagesScroll, QWidget#pagesColumn { background: %1; }")
                                        .arg(QColor::fromRgba(theme.scaffoldBackground).name()));
            });
            setFace(new PullToRefresh(area, [this]() { return refreshPages(container_); }));
        },
        [this](const std::exception_ptr& error) {
            setFace(makePageErrorFace([](const AppLocalizations& l) { return l.pagesLoadFailed(); }, error,
                                      [this] { kit::startDetached("pages", refreshPages(container_)); }));
        },
        [this] { setFace(makePageLoadingFace()); });
}

} // namespace vl
