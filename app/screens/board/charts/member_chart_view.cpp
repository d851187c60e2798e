/*
 * Builds one card per configured member from a table's rows, each card listing up to three figures
 * computed from the rows scoped to that member. Two sources feed it: the table loaded through the
 * base class and the user directory watched in the container. Their arrivals, like language
 * changes, all end in rebuild(), which derives the whole content again from the stored state, so
 * handlers set the state first and call it last. The directory is neither watched nor read until
 * load() has run with a table id. The config readers drop malformed entries instead of failing, so
 * a broken config ends in a notice.
 */
#include "app/screens/board/charts/member_chart_view.h"

#include "app/api/error_messages.h"
#include "app/board/board_data_source.h"
#include "app/screens/board/charts/chart_view.h"
#include "app/l10n/bind_text.h"
#include "app/l10n/localization_scope.h"
#include "app/theme/bind_style.h"
#include "app/theme/theme_colors.h"
#include "kit/async/detached.h"
#include "kit/json/json_reader.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace vl::charts {

namespace {

constexpr int kAvatar = 28;

using kit::theme::cssColor;

// The first character of the name (a whole grapheme cluster) in upper case, "?" for no name.
QString initialOf(const QString& name) {
    // Trimming comes first, so a name of blanks counts as no name and " anna " gives "A".
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("?");
    // Cutting at a grapheme boundary keeps a surrogate pair or a letter with combining marks
    // whole, where taking one QChar could split it.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = finder.toNextBoundary();
    // Upper-casing can lengthen the text: "ß" becomes "SS".
    return trimmed.left(end > 0 ? end : 1).toUpper();
}

class InitialAvatar : public QWidget {
public:
    InitialAvatar(QString initial, QWidget* parent) : QWidget(parent), initial_(std::move(initial)) {
        setFixedSize(kAvatar, kAvatar);
        // The colours are read at paint time, so a theme change needs only a repaint.
        bindStyle(this, [this](const kit::theme::ThemeData&) { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& t = kit::theme::ThemeManager::instance().current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(t.colors.primaryContainer));
        p.drawEllipse(rect());
        p.setPen(QColor::fromRgba(t.colors.onPrimaryContainer));
        p.setFont(t.font(kit::theme::TextRole::LabelLarge));
        p.drawText(rect(), Qt::AlignCenter, initial_);
    }

private:
    QString initial_;
};

// A round box the image fills.
class RoundClip : public QWidget {
public:
    // Takes ownership of the image by reparenting it. The fixed size is set first because both the
    // image's geometry and the mask are taken from rect().
    RoundClip(QWidget* image, QWidget* parent) : QWidget(parent), image_(image) {
        setFixedSize(kAvatar, kAvatar);
        image_->setParent(this);
        image_->setGeometry(rect());
        setMask(QRegion(rect(), QRegion::Ellipse));
    }

private:
    QWidget* image_;
};

QLabel* roleLabel(const QString& text, const char* role, QWidget* parent) {
    QLabel* label = kit::ui::makePlainLabel(text, parent);
    label->setProperty("textRole", role);
    return label;
}

std::optional<QString> displayModeOf(const boost::json::value* v) {
    if (!v || v->is_null())
        return std::nullopt;
    if (v->is_string())
        return kit::toQString(v->get_string());
    if (v->is_bool())
        return v->get_bool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v->is_int64())
        return QString::number(v->get_int64());
    if (v->is_uint64())
        return QString::number(v->get_uint64());
    if (v->is_double())
        return QString::number(v->get_double());
    return std::nullopt;
}

} // namespace

// Keeps the config's order and its duplicates, so an id listed twice yields two cards. Entries
// that are not numbers, or that intOf gives no value for, are left out.
QList<std::int64_t> selectedUserIdsOf(const ChartConfig& config) {
    QList<std::int64_t> ids;
    const auto* list = config.if_contains("selectedUserIds");
    if (!list || !list->is_array())
        return ids;
    for (const auto& entry : list->get_array())
        if (entry.is_number())
            if (const auto id = intOf(&entry))
                ids.append(*id);
    return ids;
}

QList<MemberChartSlot> memberChartSlotsOf(const ChartConfig& config) {
    QList<MemberChartSlot> slotList;
    const auto* list = config.if_contains("columnSlots");
    if (!list || !list->is_array())
        return slotList;
    const auto& array = list->get_array();
    // The limit counts array positions, not accepted slots: with four entries of which the second
    // is malformed, the result holds the first and third, and the fourth is not looked at.
    for (std::size_t i = 0; i < std::min<std::size_t>(3, array.size()); ++i) {
        if (!array[i].is_object())
            continue;
        const auto& map = array[i].get_object();
        const auto* field = map.if_contains("columnField");
        if (!field || !field->is_number())
            continue;
        const auto id = intOf(field);
        if (!id)
            continue;
        slotList.append({*id, displayModeOf(map.if_contains("displayMode"))});
    }
    return slotList;
}

// --- card

MemberCard::MemberCard(const UserListItemDto& member, QList<std::pair<QString, QString>> figures,
                       const ChartWidgetFrame& frame, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("memberCard"));
    // A plain QWidget subclass paints a style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    QWidget* avatar = nullptr;
    // The picture needs both a non-empty image value and a frame that can make an image widget;
    // otherwise the initial stands in.
    if (member.profileImage && !member.profileImage->isEmpty() && frame.authImage)
        avatar = new RoundClip(frame.authImage(*member.profileImage), this);
    else
        avatar = new InitialAvatar(initialOf(member.name), this);
    header->addWidget(avatar);
    name_ = roleLabel({}, "titleSmall", this);
    name_->setObjectName(QStringLiteral("memberName"));
    name_->setTextFormat(Qt::PlainText);
    const QString name = member.name;
    const bool removed = member.isDeleted;
    bindText(name_, [name, removed](const AppLocalizations& l) {
        return removed ? name + QLatin1Char('(') + l.memberChartRemovedMember() + QLatin1Char(')') : name;
    });
    // With the width hint ignored, a long name is cut at the space left beside the avatar instead
    // of widening the card.
    name_->setMinimumWidth(1);
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(name_, 1);
    layout->addLayout(header);

    for (const auto& [label, figure] : figures) {
        auto* line = new QHBoxLayout;
        QLabel* columnName = roleLabel(label, "bodySmall", this);
        columnName->setObjectName(QStringLiteral("memberFigureLabel"));
        columnName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        bindStyle(columnName, [columnName](const kit::theme::ThemeData& t) {
            columnName->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(t.colors.onSurfaceVariant)));
        });
        QLabel* value = roleLabel(figure, "bodyMedium", this);
        value->setObjectName(QStringLiteral("memberFigure"));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setStyleSheet(QStringLiteral("font-weight: 600;"));
        line->addWidget(columnName, 1);
        line->addWidget(value);
        layout->addLayout(line);
    }
    // The id selector confines the background and radius to the card itself; without it the child
    // labels would take them too. It relies on the object name set above.
    bindStyle(this, [this](const kit::theme::ThemeData& t) {
        setStyleSheet(
            QStringLiteral("#memberCard { background: %1; border-radius: 12px; }").arg(cssColor(lowSurface(t.colors))));
    });
    setAccessibleName(name);
}

QString MemberCard::nameText() const { return name_->text(); }

// --- view

MemberChartView::MemberChartView(kit::ProviderContainer& container, WidgetConfigDto widget, ChartWidgetFrame frame,
                                 QWidget* parent)
    : ChartViewBase(container, std::move(widget), std::move(frame), parent) {
    setObjectName(QStringLiteral("memberChartView"));
    rebuild();
    // The notices and figures are made with the current language at build time, so a change
    // rebuilds them from the table already held, without a new load.
    connect(&LanguageSignal::instance(), &LanguageSignal::changed, this, [this] { rebuild(); });
}

void MemberChartView::load() {
    started_ = true;
    if (!widget_.dataTableId) {
        rebuild();
        return;
    }
    // Old results are cleared before the rebuild below, so a retry shows the spinner, not the
    // previous failure or figures.
    table_.reset();
    loadError_ = nullptr;
    loading_ = true;
    // load() runs again on Retry, and the flag keeps that from adding a second watch.
    if (!watchingDirectory_) {
        watchingDirectory_ = true;
        directory_ = container_.watch(pageUserListProvider, [this](const auto&) { rebuild(); });
    }
    rebuild();
    startLoad();
}

void MemberChartView::loaded(std::optional<ChartTable> table, std::exception_ptr failure) {
    loading_ = false;
    loadError_ = failure;
    table_ = std::move(table);
    rebuild();
}

// Either source may have failed, so Retry renews both. The directory is invalidated first, so the
// rebuild inside load() reads it after that.
void MemberChartView::showMemberFailure(const std::exception_ptr& error) {
    showFailure(error, [this] {
        container_.invalidate(pageUserListProvider);
        load();
    });
}

// The order of the checks decides what is shown: incomplete settings, then not started, then
// failures, then loading, then the table's own limits, and last the cards.
void MemberChartView::rebuild() {
    const AppLocalizations& l10n = currentLocalizations();
    const QList<std::int64_t> ids = selectedUserIdsOf(config_);
    const QList<MemberChartSlot> slotList = memberChartSlotsOf(config_);
    if (!widget_.dataTableId || ids.isEmpty() || slotList.isEmpty())
        return setContent(chartNoticeLabel(l10n.memberChartConfigure(), this));
    // The constructor gets here before any load, and stopping now leaves the directory unread
    // until the view has started.
    if (!started_)
        return setContent(chartSpinner(this));
    if (loadError_)
        return showMemberFailure(loadError_);
    const auto directory = container_.read(pageUserListProvider);
    // A directory error counts only when there is no value to fall back on and no reload running,
    // so a failed refresh keeps the cards on the earlier list.
    if (directory.hasError() && !directory.isLoading() && !directory.hasValue())
        return showMemberFailure(directory.error());
    if (loading_ || !table_ || !directory.hasValue())
        return setContent(chartSpinner(this));

    const ChartTable& table = *table_;
    // Without a user column there is nothing to tie a row to a member.
    bool anyUserColumn = false;
    for (const ViewerColumnDto& c : table.meta.columns)
        anyUserColumn = anyUserColumn || isUserColumn(c);
    if (!anyUserColumn)
        return setContent(chartNoticeLabel(l10n.memberChartNoUserColumn(), this));

    // Indexed by id for the lookups below; the whole map also goes to slotMetric.
    MemberDirectory members;
    for (const UserListItemDto& user : *directory.valueOrNull())
        members.insert(user.id, user);
    const QString language = l10n.localeName;
    auto* cards = new QWidget(this);
    cards->setObjectName(QStringLiteral("memberCards"));
    auto* layout = new QVBoxLayout(cards);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    int made = 0;
    // Cards follow the configured order, and ids not in the directory are skipped: for 7, 9, 5
    // with 9 unknown, the cards are 7 and 5.
    for (const std::int64_t id : ids) {
        const auto member = members.constFind(id);
        if (member == members.cend())
            continue;
        const QList<ViewerRowDto> rows = userScopedRows(table.rows, table.meta.columns, id);
        QList<std::pair<QString, QString>> figures;
        for (const MemberChartSlot& slot : slotList) {
            // A slot whose column is not in the table loses its line only; the card is still made,
            // even with no figures.
            const ViewerColumnDto* column = ChartBody::column(table.meta, slot.columnField);
            if (!column)
                continue;
            const SlotMetric metric = slotMetric(*column, slot.displayMode, l10n, language, rows, id, members);
            figures.append({column->columnName, metric.display()});
        }
        layout->addWidget(new MemberCard(*member, figures, frame_, cards));
        ++made;
    }
    // The empty container was not handed to setContent, so it is deleted here. Having no known
    // member gives the same notice as having none selected.
    if (!made) {
        delete cards;
        return setContent(chartNoticeLabel(l10n.memberChartConfigure(), this));
    }
    setContent(cards);
}

// The title stays empty unless "titleConfig" is an object with a string "text". The view is
// created without a parent and passed to framed() as the content.
QWidget* makeMemberChartView(kit::ProviderContainer& container, const WidgetConfigDto& widget,
                             const ChartWidgetFrame& frame) {
    auto* view = new MemberChartView(container, widget, frame);
    const ChartConfig config = chartConfig(widget.properties, widget.style);
    QString title;
    if (const auto* tc = config.if_contains("titleConfig"); tc && tc->is_object())
        if (const auto* text = tc->get_object().if_contains("text"); text && text->is_string())
            title = kit::toQString(text->get_string());
    return framed(frame, view, title);
}

} // namespace vl::charts
