// Scrolls a channel of 10,000 loaded messages (texts, replies, reactions, stickers, files, announcements)
// through a window of the client's size, one wheel step per frame, and times each frame (the scroll and the
// synchronous repaint of what it exposes). A plain list view holding the same texts (each bubble's lines) is
// scrolled the same way, so the ratio says what the bubbles cost over the cheapest list Qt has; each list runs
// in a process of its own. Time to first paint is from handing the rows over to the first painted frame at
// the end of the channel; memory is the growth of the resident set while each list is filled, laid out and
// painted, per 1,000 messages.
#include "app/screens/dm/message_list/message_list_view.h"
#include "app/chat/chat_channels.h"
#include "app/screens/dm/message_list/file_bubble.h"
#include "app/screens/dm/message_list/message_list_seams.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "bench/support/scroll_probe.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QProcess>
#include <QScrollBar>
#include <QStringList>
#include <QStringListModel>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int kMessages = 10000;
constexpr int kFrames = 600;
constexpr int kStep = 120; // one wheel notch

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

// What the bubble of the message says, as lines: the sender (other members), the quote, the text or the file,
// the reactions with their counts and the time. The plain list shows these, so both lists draw the same
// texts with the same faces (emojis included).
QString plainText(const vl::MessageDto& m) {
    const vl::AppLocalizations& l10n = vl::currentLocalizations();
    QStringList lines;
    if (m.type == QLatin1String("admin"))
        return QStringLiteral("📣 ") + l10n.mlNotice() + QLatin1Char('\n') + m.text.value_or(QString());
    const QString sender = m.senderId.value_or(QString());
    if (sender != QLatin1String("1"))
        lines << vl::memberDisplayName(sender, nullptr);
    if (m.replyTo)
        lines << l10n.mlReplyTo(vl::memberDisplayName(m.replyTo->senderId.value_or(QString()), nullptr))
              << vl::messageReplyPreviewText(l10n, *m.replyTo);
    if (m.file && m.file->mime.startsWith(QLatin1String("image/")))
        lines << QStringLiteral("🖼");
    else if (m.file)
        lines << QStringLiteral("📄 ") + m.file->name << vl::formatFileSize(m.file->size);
    else
        lines << m.text.value_or(QString());
    if (!m.reactions.isEmpty()) {
        QStringList chips;
        for (const auto& r : m.reactions)
            chips << r.emoji + QLatin1Char(' ') + QString::number(r.userIds.size());
        lines << chips.join(QStringLiteral("  ")) + QStringLiteral("  ☺+  👤");
    }
    lines << vl::messageTimeText(m.createdAt);
    return lines.join(QLatin1Char('\n'));
}

using Figures = vl::bench::ScrollFigures;

Figures chatFigures(const QList<vl::MessageDto>& messages) {
    Figures out;
    QWidget window;
    QVBoxLayout* layout = vl::bench::clientColumn(window);
    auto* list = new vl::MessageListView(nullptr, &window);
    list->setMyUserId(QStringLiteral("1"));
    layout->addWidget(list);
    window.show();
    QApplication::processEvents();

    vl::ChatMessagesState state;
    state.isLoading = false;
    state.messages = messages;
    const long before = vl::bench::residentKb();
    QElapsedTimer timer;
    timer.start();
    auto rows =
        vl::buildMessageRows(state, nullptr, QStringLiteral("1"), nullptr, std::nullopt, vl::currentLocalizations());
    const double built = double(timer.nsecsElapsed()) / 1e6;
    const long builtKb = vl::bench::residentKb();
    list->setRows(std::move(rows));
    const double published = double(timer.nsecsElapsed()) / 1e6;
    const long publishedKb = vl::bench::residentKb();
    list->layoutNow();
    const double laidOut = double(timer.nsecsElapsed()) / 1e6;
    const long laidOutKb = vl::bench::residentKb();
    list->scrollToBottom();
    list->viewport()->repaint();
    out.firstPaintMs = double(timer.nsecsElapsed()) / 1e6;
    const long paintedKb = vl::bench::residentKb();
    std::printf("chat rows: built %.1f ms, published %.1f ms, laid out %.1f ms, painted %.1f ms\n", built,
                published - built, laidOut - published, out.firstPaintMs - laidOut);
    vl::bench::timeScroll(list->verticalScrollBar(), list->viewport(), out, vl::bench::ScrollDirection::Up, kFrames,
                          kStep);
    out.kbPer1000 = vl::bench::kbPer1000Since(before, kMessages);
    std::printf(
        "chat rows, resident growth: built %ld KB, published %ld KB, laid out %ld KB, painted %ld KB, "
        "scrolled %ld KB\n",
        builtKb - before, publishedKb - builtKb, laidOutKb - publishedKb, paintedKb - laidOutKb,
        vl::bench::residentKb() - paintedKb);
    return out;
}

Figures plainFigures(const QList<vl::MessageDto>& messages) {
    Figures out;
    QWidget window;
    QListView* view = vl::bench::plainListIn(window);
    view->setWordWrap(true);
    window.show();
    QApplication::processEvents();

    const long before = vl::bench::residentKb();
    QElapsedTimer timer;
    timer.start();
    QStringList texts;
    texts.reserve(kMessages);
    for (const auto& m : messages)
        texts.append(plainText(m));
    auto* model = new QStringListModel(texts, view);
    view->setModel(model);
    const long filledKb = vl::bench::residentKb();
    view->doItemsLayout();
    const long laidOutKb = vl::bench::residentKb();
    view->scrollToBottom();
    view->viewport()->repaint();
    out.firstPaintMs = double(timer.nsecsElapsed()) / 1e6;
    const long paintedKb = vl::bench::residentKb();
    vl::bench::timeScroll(view->verticalScrollBar(), view->viewport(), out, vl::bench::ScrollDirection::Up, kFrames,
                          kStep);
    out.kbPer1000 = vl::bench::kbPer1000Since(before, kMessages);
    std::printf("plain list, resident growth: filled %ld KB, laid out %ld KB, painted %ld KB, scrolled %ld KB\n",
                filledKb - before, laidOutKb - filledKb, paintedKb - laidOutKb, vl::bench::residentKb() - paintedKb);
    return out;
}

// Runs one list in a child process and reads its figures back; the child's other lines pass through.
std::optional<Figures> figuresFromChild(const char* list) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--only"), QString::fromLatin1(list)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return std::nullopt;
    std::optional<Figures> out;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        Figures f;
        if (std::sscanf(line.constData(), "figures %lf %lf %lf %lf", &f.firstPaintMs, &f.medianMs, &f.worstMs,
                        &f.kbPer1000) == 4)
            out = f;
        else if (!line.isEmpty())
            std::printf("%s\n", line.constData());
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    vl::bench::ProbeApp app(argc, argv);

    const QStringList args = QCoreApplication::arguments();
    if (const qsizetype only = args.indexOf(QStringLiteral("--only")); only >= 0) {
        QList<vl::MessageDto> messages;
        messages.reserve(kMessages);
        for (int n = 1; n <= kMessages; ++n)
            messages.append(message(n));
        const Figures f =
            args.value(only + 1) == QLatin1String("chat") ? chatFigures(messages) : plainFigures(messages);
        std::printf("figures %f %f %f %f\n", f.firstPaintMs, f.medianMs, f.worstMs, f.kbPer1000);
        return 0;
    }

    // Each list in a process of its own, so one-time costs (the font faces, the emoji font's above all) count
    // for each list that shows them, whichever runs first.
    const std::optional<Figures> plain = figuresFromChild("plain");
    const std::optional<Figures> chat = figuresFromChild("chat");
    if (!plain || !chat) {
        std::fprintf(stderr, "a list's run failed\n");
        return 1;
    }
    std::printf("%d messages, %d frames of %d px\n", kMessages, kFrames, kStep);
    std::printf("%-12s %14s %12s %12s %18s\n", "list", "first paint ms", "median ms", "worst ms", "KB per 1000 msgs");
    std::printf("%-12s %14.1f %12.3f %12.3f %18.1f\n", "chat rows", chat->firstPaintMs, chat->medianMs, chat->worstMs,
                chat->kbPer1000);
    std::printf("%-12s %14.1f %12.3f %12.3f %18.1f\n", "plain list", plain->firstPaintMs, plain->medianMs,
                plain->worstMs, plain->kbPer1000);
    std::printf("ratio chat/plain: first paint %.2f, median %.2f, worst %.2f, memory %.2f\n",
                chat->firstPaintMs / plain->firstPaintMs, chat->medianMs / plain->medianMs,
                chat->worstMs / plain->worstMs, chat->kbPer1000 / std::max(plain->kbPer1000, 1.0));
    return 0;
}
