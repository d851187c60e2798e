/*
 * Shows what has been shared in one channel as three tabs of media, files and links, loaded page
 * by page. The screen builds a tab when it is first selected, and the tab's constructor requests
 * the first page. loadMore merges a page into the held items, and render rebuilds the list from
 * the items, the loading flag and the error. Scrolling near the end, or turning the wheel down on
 * a short list, leads through checkPaging back to loadMore. Media tiles survive the rebuilds in a
 * cache, and a flag keeps render's own scroll bar changes from paging.
 */
#include "app/screens/dm/channel_drawer_screen.h"

#include "app/api/messenger_api.h"
#include "app/chat/chat_channels.h"
#include "app/chat/chat_files.h"
#include "app/screens/dm/widgets/chat_file_download.h"
#include "app/screens/dm/widgets/chat_file_image.h"
#include "app/screens/dm/widgets/chat_image_viewer.h"
#include "app/config/platform_services.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/screens/dm/dm_widgets.h"
#include "app/theme/bind_style.h"
#include "app/widgets/progress_ring.h"
#include "kit/async/detached.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/accessible_tab.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"

#include <velmora/services/url_launcher.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

namespace vl {

QStringList extractLinks(const QString& text) {
    // Both patterns are static, so they are built on the first call and reused later. This one
    // runs up to a stop character and so takes in punctuation that merely follows the link in the
    // sentence; the second pattern cuts that off.
    static const QRegularExpression link(QStringLiteral("https?://[^\\s<>\"]+"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tail(QStringLiteral("[.,;:!?)\\]]+$"));
    QStringList out;
    auto it = link.globalMatch(text);
    while (it.hasNext()) {
        QString found = it.next().captured(0);
        // A link that closes a bracketed sentence is matched with ")." attached, and both
        // characters go here. What remains may be as short as the bare scheme, which render shows
        // as it is because it has no host.
        found.remove(tail);
        out.append(found);
    }
    return out;
}

QString drawerMonthLabel(const QDateTime& moment) {
    // The month is taken in local time, so a message sent at 23:30 UTC on 31 March counts as April
    // in a zone ahead of UTC. The month is padded to two digits: 3 becomes "03".
    const QDate date = moment.toLocalTime().date();
    return QStringLiteral("%1-%2").arg(date.year()).arg(date.month(), 2, 10, QLatin1Char('0'));
}

QString drawerFileSize(std::int64_t bytes) {
    // The limit is one byte below 1 MiB: 1048576 bytes give "1.0 MB", while 1048575 still go the
    // other way and round to "1024.0 KB". Zero bytes give "0.0 KB".
    if (bytes > 1048575)
        return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

QString drawerShortDate(const QDateTime& moment) {
    const QDate date = moment.toLocalTime().date();
    return QStringLiteral("%1/%2").arg(date.month()).arg(date.day());
}

void appendDrawerPage(QList<MessageDto>& items, const QList<MessageDto>& page) {
    // The ids go into a set first, so each message of the page is checked by one lookup instead of
    // a walk through the held list.
    QSet<QString> held;
    held.reserve(items.size() + page.size());
    for (const auto& m : items)
        held.insert(m.id);
    for (const auto& m : page) {
        if (held.contains(m.id))
            continue;
        // The id is recorded while the page is walked, so a message that occurs twice within the
        // same page is also added once.
        held.insert(m.id);
        items.append(m);
    }
}

QList<DrawerSection> drawerSections(const QList<MessageDto>& items) {
    QList<DrawerSection> sections;
    // Maps a label to its position in the list. A position stays valid when an append moves the
    // sections in memory, which a pointer to a section would not.
    QHash<QString, int> index;
    for (const auto& m : items) {
        const QString label = drawerMonthLabel(m.createdAt);
        auto found = index.find(label);
        // A new month opens a section at the end, and a known month is reused even when other
        // months came between. Items of March, February and March again give two sections, with
        // both March items in the first.
        if (found == index.end()) {
            found = index.insert(label, int(sections.size()));
            sections.append(DrawerSection{label, {}});
        }
        sections[*found].items.append(m);
    }
    return sections;
}

namespace {

bool isVideo(const MessageDto& m) { return m.file && m.file->mime.startsWith(QLatin1String("video/")); }

// A square media tile: the image (or a plain box for a video without thumbnail) and a play mark on videos.
class MediaTile final : public QPushButton {
public:
    MediaTile(kit::ProviderContainer& container, const MessageDto& m, QWidget* parent) : QPushButton(parent) {
        setObjectName(QStringLiteral("dmDrawerItem-") + m.id);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(m.file ? m.file->name : m.id);
        // The image covers the whole tile, so the ring lies over it.
        new kit::ui::RingOverlay(this);
        video_ = isVideo(m);
        // The image is left out just for a video without a thumbnail, which then shows the plain
        // box from paintEvent. A picture without a thumbnail still gets its image widget, which is
        // told so by the flag.
        if (!(video_ && !(m.file && m.file->hasThumbnail))) {
            auto* image = new ChatFileImage(container, m.id, m.file && m.file->hasThumbnail, std::nullopt, std::nullopt,
                                            ImageFit::Cover, std::nullopt, this);
            // The image covers the button, so it must let the mouse through or clicks would not
            // reach the tile.
            image->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return w; }
    QSize sizeHint() const override { return {120, 120}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPushButton::resizeEvent(event);
        // Keeps the tile square once the grid has set its width: a tile made 130 wide gets a fixed
        // height of 130. The comparison stops the resize that this causes from setting the height
        // again.
        if (height() != width())
            setFixedHeight(width());
        // The image and the play mark both cover the whole tile.
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->setGeometry(rect());
    }
    void paintEvent(QPaintEvent*) override {
        // The base class is not called, so nothing of the usual button look is drawn. This fill is
        // what shows until the image covers it, and what stays behind the play mark of a video
        // without one.
        QPainter p(this);
        const auto& t = kit::theme::ThemeManager::instance().current();
        p.fillRect(rect(), QColor::fromRgba(t.colors.surfaceContainerHighest));
    }

public:
    bool video() const { return video_; }

private:
    bool video_ = false;
};

// The play mark drawn over a video tile's children.
class PlayMark final : public QWidget {
public:
    explicit PlayMark(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPixmap glyph =
            kit::ui::IconFont::instance().pixmap(QStringLiteral("circle-play"), 36, Qt::white, devicePixelRatioF());
        // The glyph is rendered for the screen's pixel ratio but placed in a 36 by 36 logical
        // square. On a 120 by 120 tile the centre is (59, 59), so the square starts at (41, 41).
        p.drawPixmap(QRect(QPoint(0, 0), QSize(36, 36)).translated(rect().center() - QPoint(18, 18)), glyph);
    }
};

QLabel* muted(const QString& text, QWidget* parent, kit::theme::TextRole role = kit::theme::TextRole::BodySmall) {
    auto* label = new QLabel(text, parent);
    // These labels carry text from messages, such as links and sender names. Plain text format
    // keeps QLabel from reading markup in them. The colour is taken once, and a theme change
    // reaches it because render builds the labels anew.
    label->setTextFormat(Qt::PlainText);
    const auto& t = kit::theme::ThemeManager::instance().current();
    label->setFont(t.font(role));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(t.colors.onSurfaceVariant).name()));
    return label;
}

// A list row: icon, title, subtitle lines, optional trailing icon; the whole row is a button.
QPushButton* drawerRow(const QString& objectName, const QString& icon, const QString& title, const QStringList& lines,
                       const QString& trailing, QWidget* parent) {
    const auto& t = kit::theme::ThemeManager::instance().current();
    auto* row = new QPushButton(parent);
    row->setObjectName(objectName);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setAccessibleName(title);
    kit::ui::drawFocusRing(row);
    row->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; }"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 8, 16, 8);
    line->setSpacing(16);
    auto* lead = new QLabel(row);
    lead->setPixmap(kit::ui::IconFont::instance().pixmap(icon, 24, QColor::fromRgba(t.colors.onSurfaceVariant),
                                                         row->devicePixelRatioF()));
    line->addWidget(lead);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(row);
    name->setTextFormat(Qt::PlainText);
    name->setFont(t.font(kit::theme::TextRole::BodyLarge));
    // The font has to be set before this line, because the metrics that decide where the title is
    // cut at 600 pixels come from the label itself.
    name->setText(name->fontMetrics().elidedText(title, Qt::ElideRight, 600));
    name->setMinimumWidth(40);
    // With the width hint ignored, a long title or link does not force the row wider than the
    // list, which has no horizontal scroll bar. The same is done for the lines below.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(name);
    for (const QString& text : lines) {
        auto* sub = muted(text, row);
        sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(sub);
    }
    line->addLayout(texts, 1);
    if (!trailing.isEmpty()) {
        auto* end = new QLabel(row);
        end->setPixmap(kit::ui::IconFont::instance().pixmap(trailing, 22, QColor::fromRgba(t.colors.onSurfaceVariant),
                                                            row->devicePixelRatioF()));
        line->addWidget(end);
    }
    // The labels lie on top of the button, so they must let the mouse through for the whole row to
    // be clickable. This runs after the last child is added, because it covers just the children
    // that exist by then.
    for (auto* child : row->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The base height holds the title and one line, and each further line adds 18: one line gives
    // 56, two give 74. The lower bound of zero keeps an empty list at 56 rather than 38.
    row->setMinimumHeight(56 + 18 * int(std::max<qsizetype>(0, lines.size() - 1)));
    return row;
}

// Opens a link from a message outside the app. The scheme is checked again here, on the parsed
// address: anything but http and https is dropped without a message, and so is text that does not
// parse, since its scheme is empty. Nothing happens when the platform offers no launcher.
void openLink(const QString& link) {
    const QUrl url(link);
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return;
    if (auto* launcher = PlatformServices::urlLauncher())
        kit::startDetached("chat_drawer", launcher->launch(url));
}

} // namespace

// --- Tab

ChannelDrawerTab::ChannelDrawerTab(kit::ProviderContainer& container, QString channelId, QString kind, QWidget* parent)
    : QWidget(parent), container_(container), channelId_(std::move(channelId)), kind_(std::move(kind)) {
    // The scroll area has to exist before the bindings and the first load are set up, because
    // render works on it. Creating a tab already requests its first page, which is why the screen
    // puts off creating tabs until they are selected.
    setObjectName(QStringLiteral("dmDrawerTab-") + kind_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->installEventFilter(this);
    // The list takes the focus to scroll by keyboard: it reads as the tab it lists.
    bindText(
        scroll_,
        [kind = kind_](const AppLocalizations& l) {
            return kind == QLatin1String("media")  ? l.dmTabMedia()
                   : kind == QLatin1String("file") ? l.dmTabFiles()
                                                   : l.dmTabLinks();
        },
        [scroll = scroll_](const QString& text) { scroll->setAccessibleName(text); });
    column->addWidget(scroll_);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { checkPaging(); });
    // Sender names appear just in the link rows, so the other two kinds do not listen to the
    // directory and are not rebuilt when it changes.
    if (kind_ == QLatin1String("link"))
        directory_ = container_.listen(
            userDirectoryProvider, [this](const auto*, const auto&) { render(); }, false);
    bindTexts(this, [this](const AppLocalizations&) { render(); });
    bindStyle(this, [this](const kit::theme::ThemeData&) { render(); });
    kit::startDetached("chat_drawer", loadMore());
}

bool ChannelDrawerTab::eventFilter(QObject* watched, QEvent* event) {
    // A list too short to scroll still pages on the first drag of the wheel.
    if (watched == scroll_->viewport() && event->type() == QEvent::Wheel) {
        // A negative vertical delta means scrolling down, reported as an angle by a wheel or as
        // pixels by some touchpads. The check is queued so that it runs after the scroll area has
        // handled the event and moved its bar. The event itself is passed on.
        if (static_cast<QWheelEvent*>(event)->angleDelta().y() < 0 ||
            static_cast<QWheelEvent*>(event)->pixelDelta().y() < 0)
            QMetaObject::invokeMethod(
                this, [this] { checkPaging(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void ChannelDrawerTab::checkPaging() {
    // Only the member's scrolling pages; laying out a new page does not.
    if (rendering_)
        return;
    const QScrollBar* bar = scroll_->verticalScrollBar();
    // With a maximum of 2000, the next page is requested from 1700 on. A list too short to scroll
    // has a maximum of 0, so the condition holds at once. Repeated calls do no harm, as loadMore
    // returns while a request is running.
    if (bar->value() >= bar->maximum() - kPrefetchPx)
        kit::startDetached("chat_drawer", loadMore());
}

// Loads the next older page and shows the result. One request runs at a time, and nothing is asked
// for once the service reports the end. A failure leaves hasMore_ as it was, so Retry and further
// scrolling can simply call this again from the same position.
QCoro::Task<void> ChannelDrawerTab::loadMore() {
    if (loading_ || !hasMore_)
        co_return;
    // The tab can be destroyed while the request is under way. The token is taken beforehand and
    // checked after the wait, before any member is touched.
    const kit::LifeToken token = guard_.token();
    loading_ = true;
    // The old error is cleared before this first render, so the ring replaces the failure text and
    // its Retry button.
    error_ = nullptr;
    render();
    // The oldest held message marks where the next page starts. With nothing held there is no
    // marker, and the newest page is asked for.
    std::optional<QString> before;
    if (!items_.isEmpty())
        before = items_.back().id;
    try {
        auto api = container_.read(messengerApiProvider);
        if (!api)
            throw std::runtime_error("not signed in to the messenger");
        const QString channel = channelId_;
        const QString kind = kind_;
        auto task = api->listDrawer(channel, kind, before);
        const MessagePageDto page = co_await std::move(task);
        if (!token)
            co_return;
        appendDrawerPage(items_, page.messages);
        hasMore_ = page.hasMore;
    } catch (...) {
        if (!token)
            co_return;
        error_ = std::current_exception();
        qWarning().noquote() << "[chat_drawer] listDrawer failed";
    }
    // Reached after success and after failure. The flag must drop before the render, or the ring
    // would stay in the list.
    loading_ = false;
    render();
}

QWidget* ChannelDrawerTab::tileFor(const MessageDto& m) {
    // A tile is built once per message id and handed out again on later renders. It starts without
    // a parent; render gives it to the current content and takes it back before that content is
    // deleted.
    if (QWidget* held = tiles_.value(m.id))
        return held;
    auto* tile = new MediaTile(container_, m, nullptr);
    if (tile->video())
        new PlayMark(tile);
    // The handler keeps its own copy, because the message passed in belongs to a section list that
    // render discards when it ends.
    const MessageDto copy = m;
    connect(tile, &QPushButton::clicked, this, [this, copy] { openItem(copy); });
    tiles_.insert(m.id, tile);
    return tile;
}

void ChannelDrawerTab::openItem(const MessageDto& m) {
    const QString failure = currentLocalizations().dmCannotOpenFile();
    // Pictures in the media tab open in the viewer. Videos and everything from the file tab go to
    // the download, with the failure text to show. Link rows do not come here, they use openLink.
    if (kind_ == QLatin1String("media") && !isVideo(m)) {
        kit::startDetached("chat_drawer", showChatImageViewer(window(), container_, m.id));
        return;
    }
    launchChatFileDownload(this, container_, m.id, failure);
}

void ChannelDrawerTab::render() {
    const AppLocalizations& l = currentLocalizations();
    const auto& t = kit::theme::ThemeManager::instance().current();
    // Read before the old content is taken out, since the new content starts at the top. The last
    // line of this method puts the position back.
    const int keep = scroll_->verticalScrollBar()->value();
    rendering_ = true;
    // Clears the flag on both ways out, including the early return for an empty list. If it stayed
    // set, checkPaging would ignore the member's scrolling from then on.
    const auto done = qScopeGuard([this] { rendering_ = false; });
    // Media tiles are kept across renders so their images are not fetched again.
    if (QWidget* old = scroll_->widget()) {
        // Deleting the content deletes its children, so the tiles are detached first. Otherwise
        // tiles_ would hold pointers to destroyed widgets.
        for (QWidget* tile : std::as_const(tiles_))
            tile->setParent(nullptr);
        delete scroll_->takeWidget();
        Q_UNUSED(old);
    }
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("dmDrawerContent"));
    content->setStyleSheet(
        QStringLiteral("QWidget#dmDrawerContent { background: %1; }").arg(QColor::fromRgba(t.colors.surface).name()));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // "Couldn't load" over "Retry": centred when nothing is held, at the end of the list otherwise.
    const auto addFailure = [this, &l, content, column] {
        auto* text = muted(l.dmCouldntLoad(), content, kit::theme::TextRole::BodyMedium);
        text->setObjectName(QStringLiteral("dmDrawerError"));
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        auto* retry = new QPushButton(l.dmRetry(), content);
        retry->setObjectName(QStringLiteral("dmDrawerRetry"));
        retry->setFlat(true);
        kit::ui::drawFocusRing(retry);
        connect(retry, &QPushButton::clicked, this, [this] { kit::startDetached("chat_drawer", loadMore()); });
        column->addWidget(retry, 0, Qt::AlignCenter);
    };

    // With nothing held, the page shows one of three things: the ring during a load, the empty
    // text after a load without an error, or the failure with Retry. The stretches above and below
    // centre it.
    if (items_.isEmpty()) {
        column->addStretch(1);
        if (loading_) {
            auto* ring = new ProgressRing(28, 3, content);
            ring->setObjectName(QStringLiteral("dmDrawerLoading"));
            ring->setColor(QColor::fromRgba(t.colors.primary));
            column->addWidget(ring, 0, Qt::AlignCenter);
        } else if (!error_) {
            auto* empty = muted(l.dmNothingHere(), content, kit::theme::TextRole::BodyMedium);
            empty->setObjectName(QStringLiteral("dmDrawerEmpty"));
            empty->setAlignment(Qt::AlignCenter);
            column->addWidget(empty);
        } else {
            addFailure();
        }
        column->addStretch(1);
        scroll_->setWidget(content);
        return;
    }

    const auto directory = container_.read(userDirectoryProvider);
    for (const DrawerSection& section : drawerSections(items_)) {
        auto* heading = muted(section.label, content, kit::theme::TextRole::LabelLarge);
        heading->setObjectName(QStringLiteral("dmDrawerMonth"));
        heading->setContentsMargins(16, 12, 16, 8);
        column->addWidget(heading);
        if (kind_ == QLatin1String("media")) {
            auto* grid = new QGridLayout;
            grid->setContentsMargins(4, 0, 4, 0);
            grid->setSpacing(4);
            for (int i = 0; i < section.items.size(); ++i) {
                QWidget* tile = tileFor(section.items[i]);
                // The new content owns the tile from here until the next render detaches it.
                tile->setParent(content);
                // Fills rows of three from the left: item 4 lands in row 1, column 1, counting
                // from zero.
                grid->addWidget(tile, i / 3, i % 3);
            }
            // All three columns share the width equally, even empty ones, so a month with a single
            // picture shows it at a third of the width.
            for (int c = 0; c < 3; ++c)
                grid->setColumnStretch(c, 1);
            column->addLayout(grid);
        } else if (kind_ == QLatin1String("file")) {
            for (const auto& m : section.items) {
                const QString size = m.file ? drawerFileSize(m.file->size) : QString();
                const QString subtitle = size + QStringLiteral("  ·  ") + drawerShortDate(m.createdAt);
                auto* row =
                    drawerRow(QStringLiteral("dmDrawerItem-") + m.id, QStringLiteral("file"),
                              m.file ? m.file->name : QString(), {subtitle}, QStringLiteral("download"), content);
                connect(row, &QPushButton::clicked, this, [this, m] { openItem(m); });
                column->addWidget(row);
            }
        } else {
            for (const auto& m : section.items) {
                const QString sender = memberDisplayName(m.senderId.value_or(QString()), directory.valueOrNull());
                // A message gives one row per link, and these rows share the message's object
                // name. A message without links adds no row.
                for (const QString& link : extractLinks(m.text.value_or(QString()))) {
                    const QUrl url(link);
                    const QString title = url.isValid() && !url.host().isEmpty() ? url.host() : link;
                    auto* row = drawerRow(QStringLiteral("dmDrawerItem-") + m.id, QStringLiteral("link"), title,
                                          {link, sender + QStringLiteral("  ·  ") + drawerShortDate(m.createdAt)},
                                          QString(), content);
                    connect(row, &QPushButton::clicked, this, [link] { openLink(link); });
                    column->addWidget(row);
                }
            }
        }
    }
    // Sits below the items already held, which stay visible during a load. The ring and the
    // failure exclude each other here, as loadMore clears the error when it starts.
    if (loading_) {
        auto* ring = new ProgressRing(20, 2, content);
        ring->setObjectName(QStringLiteral("dmDrawerMore"));
        ring->setColor(QColor::fromRgba(t.colors.primary));
        column->addSpacing(16);
        column->addWidget(ring, 0, Qt::AlignCenter);
        column->addSpacing(16);
    } else if (error_) {
        addFailure();
    }
    column->addStretch(1);
    scroll_->setWidget(content);
    // Moves the bar while rendering_ is still set, so checkPaging does not take the restored
    // position for scrolling by the member and request another page.
    scroll_->verticalScrollBar()->setValue(keep);
}

// --- Screen

ChannelDrawerScreen::ChannelDrawerScreen(kit::ProviderContainer& container, RouterSlot router, QString channelId,
                                         QWidget* parent)
    : QWidget(parent), container_(container), router_(std::move(router)), channelId_(std::move(channelId)) {
    setObjectName(QStringLiteral("dmDrawerScreen"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    DmAppBar bar = makeDmAppBar(this, true);
    bindText(bar.title, [](const AppLocalizations& l) { return l.dmDrawer(); });
    connect(bar.back, &QToolButton::clicked, this,
            [this] { dmPopOr(router_, QStringLiteral("/dm/") + channelId_ + QStringLiteral("/settings")); });
    column->addWidget(bar.bar);
    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("dmDrawerTabs"));
    tabs_->setExpanding(true);
    tabs_->setDrawBase(true);
    tabs_->setFocusPolicy(Qt::StrongFocus);
    // Only the tab the member is on, and only while the bar has the focus, reads as focused.
    kit::ui::announceTabBar(tabs_);
    // The texts are left empty here and set by the binding below, which also runs for a change of
    // language. Indexes 0, 1 and 2 stand for media, files and links there and in selectTab.
    for (int i = 0; i < 3; ++i)
        tabs_->addTab(QString());
    bindTexts(tabs_, [this](const AppLocalizations& l) {
        tabs_->setTabText(0, l.dmTabMedia());
        tabs_->setTabText(1, l.dmTabFiles());
        tabs_->setTabText(2, l.dmTabLinks());
    });
    column->addWidget(tabs_);
    pages_ = new QStackedWidget(this);
    // An empty widget holds each position, so that page indexes match tab indexes before the real
    // tabs exist. made_ gets a null for each of them.
    for (int i = 0; i < 3; ++i) {
        pages_->addWidget(new QWidget(pages_));
        made_.append(nullptr);
    }
    column->addWidget(pages_, 1);
    // Connected after the tabs are added, because QTabBar already reports a current index when it
    // gets its first tab, and selectTab needs pages_ and made_ filled. The first tab is therefore
    // selected by hand at the end.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { selectTab(index); });
    bindStyle(this, [this](const kit::theme::ThemeData& t) {
        setStyleSheet(QStringLiteral("QWidget#dmDrawerScreen { background: %1; }")
                          .arg(QColor::fromRgba(t.colors.surface).name()));
    });
    selectTab(0);
}

ChannelDrawerTab* ChannelDrawerScreen::tab(int index) const {
    return index >= 0 && index < made_.size() ? made_[index] : nullptr;
}

// Shows a tab, building it on first use. It is called by the tab bar and can also be called
// directly, and an index outside 0 to 2, such as the -1 of a bar without a current tab, is
// ignored.
void ChannelDrawerScreen::selectTab(int index) {
    if (index < 0 || index >= 3)
        return;
    if (!made_[index]) {
        static const char* kinds[] = {"media", "file", "link"};
        auto* tab = new ChannelDrawerTab(container_, channelId_, QString::fromLatin1(kinds[index]), pages_);
        QWidget* placeholder = pages_->widget(index);
        // The new tab takes the index and pushes the placeholder one further, and removing that
        // brings the later pages back to their places. removeWidget does not delete, hence the
        // explicit delete.
        pages_->insertWidget(index, tab);
        pages_->removeWidget(placeholder);
        delete placeholder;
        made_[index] = tab;
    }
    // Needed when the call did not come from the bar. Setting the index signals back into this
    // method, which then finds the tab made and the index equal, so it just switches the page and
    // returns.
    if (tabs_->currentIndex() != index)
        tabs_->setCurrentIndex(index);
    pages_->setCurrentIndex(index);
}

} // namespace vl
