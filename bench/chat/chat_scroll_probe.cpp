// Scrolls a channel of 10,000 loaded messages (texts, replies, reactions, stickers, files, announcements)
// through a window of the client's size, one wheel step per frame, and times each frame (the scroll and the
// synchronous repaint of what it exposes). A plain list view holding the same texts is scrolled the same way
// in the same run, so the ratio says what the bubbles cost over the cheapest list Qt has. Time to first
// paint is from handing the rows over to the first painted frame at the end of the channel; memory is the
// growth of the resident set while each list is filled, laid out and painted, per 1,000 messages.
#include "app/chat/message_list/message_list_view.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/l10n/localization_scope.h"
#include "app/theme/app_theme.h"
#include "kit/theme/theme_manager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMessages = 10000;
constexpr int kFrames = 600;
constexpr int kStep = 120; // one wheel notch

long residentKb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

vl::MessageDto message(int n) {
    static const char* texts[] = {
        "Morning! The build is green again.",
        "Can you check the numbers on the March board before the review? The totals in the last column look off "
        "by one row.",
        "ok",
        "I moved the meeting to 3 pm, the room on the fourth floor was taken.",
        "Here are the notes from yesterday: we agreed to ship the sync fix first, then the notifications, and "
        "keep the board view behind a switch until the designers sign it off.",
    };
    vl::MessageDto m;
    m.id = QString::number(n);
    m.channelId = QStringLiteral("c");
    m.senderId = QString::number(n % 3 + 1);
    m.createdAt = QDateTime(QDate(2026, 3, 2), QTime(9, 0)).addSecs(n * 30);
    m.text = QString::fromLatin1(texts[n % 5]);
    switch (n % 20) {
    case 3:
        m.type = QStringLiteral("sticker");
        m.text = QStringLiteral("hello");
        break;
    case 7:
        m.type = QStringLiteral("file");
        m.text.reset();
        m.file = vl::ChatFileInfoDto{QStringLiteral("report-%1.pdf").arg(n), QStringLiteral("application/pdf"),
                                     150000 + n, false};
        break;
    case 11:
        m.type = QStringLiteral("file");
        m.text.reset();
        m.file = vl::ChatFileInfoDto{QStringLiteral("photo-%1.jpg").arg(n), QStringLiteral("image/jpeg"), 80000, true};
        break;
    case 13:
        m.type = QStringLiteral("admin");
        m.text = QStringLiteral("Office closed on Friday for the move.");
        break;
    default:
        break;
    }
    if (n % 6 == 1 && n > 1)
        m.replyTo = vl::ReplyPreviewDto{QString::number(n - 1),
                                        QString::number((n - 1) % 3 + 1),
                                        QStringLiteral("text"),
                                        QString::fromLatin1(texts[(n - 1) % 5]),
                                        {}};
    if (n % 4 == 0)
        m.reactions = {vl::ReactionDto{QStringLiteral("👍"), {QStringLiteral("1"), QStringLiteral("2")}},
                       vl::ReactionDto{QStringLiteral("🎉"), {QStringLiteral("3")}}};
    return m;
}

QString plainText(const vl::MessageDto& m) {
    if (m.file)
        return m.file->name;
    return m.text.value_or(QString());
}

struct Figures {
    double firstPaintMs = 0;
    double medianMs = 0;
    double worstMs = 0;
    double kbPer1000 = 0;
};

void scroll(QScrollBar* bar, QWidget* surface, Figures& out) {
    std::vector<double> frames;
    frames.reserve(kFrames);
    QElapsedTimer timer;
    bar->setValue(bar->maximum());
    for (int i = 0; i < kFrames; ++i) {
        timer.start();
        bar->setValue(std::max(bar->value() - kStep, bar->minimum())); // upwards, as a reader goes back
        surface->repaint();
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (bar->value() == bar->minimum())
            bar->setValue(bar->maximum());
    }
    std::sort(frames.begin(), frames.end());
    out.medianMs = frames[frames.size() / 2];
    out.worstMs = frames.back();
}

Figures chatFigures(const QList<vl::MessageDto>& messages) {
    Figures out;
    QWidget window;
    window.resize(430, 880);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new vl::MessageListView(nullptr, &window);
    list->setMyUserId(QStringLiteral("1"));
    layout->addWidget(list);
    window.show();
    QApplication::processEvents();

    vl::ChatMessagesState state;
    state.isLoading = false;
    state.messages = messages;
    const long before = residentKb();
    QElapsedTimer timer;
    timer.start();
    auto rows =
        vl::buildMessageRows(state, nullptr, QStringLiteral("1"), nullptr, std::nullopt, vl::currentLocalizations());
    const double built = double(timer.nsecsElapsed()) / 1e6;
    list->setRows(std::move(rows));
    const double published = double(timer.nsecsElapsed()) / 1e6;
    list->layoutNow();
    const double laidOut = double(timer.nsecsElapsed()) / 1e6;
    list->scrollToBottom();
    list->viewport()->repaint();
    out.firstPaintMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("chat rows: built %.1f ms, published %.1f ms, laid out %.1f ms, painted %.1f ms\n", built,
                published - built, laidOut - published, out.firstPaintMs - laidOut);
    scroll(list->verticalScrollBar(), list->viewport(), out);
    out.kbPer1000 = double(residentKb() - before) / (kMessages / 1000.0);
    return out;
}

Figures plainFigures(const QList<vl::MessageDto>& messages) {
    Figures out;
    QWidget window;
    window.resize(430, 880);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new QListView(&window);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setWordWrap(true);
    layout->addWidget(view);
    window.show();
    QApplication::processEvents();

    const long before = residentKb();
    QElapsedTimer timer;
    timer.start();
    QStringList texts;
    texts.reserve(kMessages);
    for (const auto& m : messages)
        texts.append(plainText(m));
    auto* model = new QStringListModel(texts, view);
    view->setModel(model);
    view->doItemsLayout();
    view->scrollToBottom();
    view->viewport()->repaint();
    out.firstPaintMs = double(timer.nsecsElapsed()) / 1e6;
    scroll(view->verticalScrollBar(), view->viewport(), out);
    out.kbPer1000 = double(residentKb() - before) / (kMessages / 1000.0);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vl::kit::theme::ThemeManager::instance().setThemes(vl::buildAppTheme(), vl::buildDarkTheme());
    vl::LocalizationScope scope;
    scope.setLocale(QStringLiteral("en"));

    QList<vl::MessageDto> messages;
    messages.reserve(kMessages);
    for (int n = 1; n <= kMessages; ++n)
        messages.append(message(n));

    // The plain list first: the chat list's caches would otherwise count in its memory.
    const Figures plain = plainFigures(messages);
    const Figures chat = chatFigures(messages);
    std::printf("%d messages, %d frames of %d px\n", kMessages, kFrames, kStep);
    std::printf("%-12s %14s %12s %12s %18s\n", "list", "first paint ms", "median ms", "worst ms", "KB per 1000 msgs");
    std::printf("%-12s %14.1f %12.3f %12.3f %18.1f\n", "chat rows", chat.firstPaintMs, chat.medianMs, chat.worstMs,
                chat.kbPer1000);
    std::printf("%-12s %14.1f %12.3f %12.3f %18.1f\n", "plain list", plain.firstPaintMs, plain.medianMs, plain.worstMs,
                plain.kbPer1000);
    std::printf("ratio chat/plain: first paint %.2f, median %.2f, worst %.2f, memory %.2f\n",
                chat.firstPaintMs / plain.firstPaintMs, chat.medianMs / plain.medianMs, chat.worstMs / plain.worstMs,
                chat.kbPer1000 / std::max(plain.kbPer1000, 1.0));
    return 0;
}
