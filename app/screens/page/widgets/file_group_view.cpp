/*
 * Shows the stored files of one configured group inside a card and opens an image in a viewer when
 * it is clicked. The first show event starts load(), which checks the configuration and launches
 * fetch(); the answer lands in files_ and error_, and present() rebuilds the content from them.
 * face() derives what to show from requested_, pending_ and error_, so those flags have to be set
 * before present() runs. A successful answer is filtered and handed to a new FileListBody, which
 * builds its cells once in its constructor and afterwards only moves them.
 */
#include "app/screens/page/widgets/file_group_view.h"

#include "app/api/error_messages.h"
#include "app/api/file_api.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/images/auth_image.h"
#include "app/screens/page/widget_card.h"
#include "app/screens/page/widgets/row_widget_parts.h"
#include "app/screens/page/widgets/widget_style.h"
#include "app/theme/bind_style.h"
#include "app/widgets/progress_ring.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

namespace {

// Pixels between grid cells. heightForWidth() and placeCells() both count two gaps across and must
// go on using the same value.
constexpr int kGap = 6;

using kit::theme::rgba;

// Runs the viewer as a detached task, so the click handler returns at once. The container comes as
// a pointer because the click lambdas keep it long after the constructor that received the
// reference has returned; it must outlive the widgets.
void openViewer(QWidget* context, kit::ProviderContainer* container, const QString& uri) {
    kit::startDetached("pages", showAuthImageViewer(context, *container, uri));
}

// The pixmap is drawn inside the style binding because its colour comes from the theme. Mouse
// events pass through the label, so a click on the icon still reaches the row button under it.
QLabel* icon(QWidget* parent, const QString& name, int size) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    bindStyle(label, [label, name, size](const kit::theme::ThemeData& theme) {
        label->setPixmap(
            kit::ui::IconFont::instance().pixmap(name, size, rgba(theme.colors.outline), label->devicePixelRatioF()));
    });
    return label;
}

} // namespace

// The unit is chosen before rounding: 1536 gives "1.5 KB", and 1048575, one byte short of a
// megabyte, still gives "1024.0 KB".
QString fileSizeText(std::optional<std::int64_t> bytes) {
    if (!bytes)
        return {};
    const std::int64_t size = *bytes;
    if (size < 1024)
        return QString::number(size) + QStringLiteral(" B");
    if (size >= 1024 * 1024)
        return QString::number(static_cast<double>(size) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
    return QString::number(static_cast<double>(size) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

// A gallery is a grid whatever "usePreview" says. For a detailed uploader the grid is the default
// and only an explicit false turns it off; for other types the list is the default and only an
// explicit true turns the grid on. A value that is not a boolean, such as the text "true", counts
// as absent.
bool fileGroupAsGrid(const WidgetConfigDto& widget) {
    if (widget.type == QLatin1String("galleryBoard"))
        return true;
    const auto* preview = design::find(widget.properties, "usePreview");
    const bool isBool = preview && preview->is_bool();
    if (widget.type == QLatin1String("detailFileUploader"))
        return !(isBool && !preview->get_bool());
    return isBool && preview->get_bool();
}

// ---- list body

FileListBody::FileListBody(kit::ProviderContainer& container, const QList<FileItemDto>& files, bool grid,
                           QWidget* parent)
    : QWidget(parent), grid_(grid) {
    setObjectName(QStringLiteral("fileListBody"));
    auto* containerPtr = &container;
    if (files.isEmpty()) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(rowparts::outlinedText([](const AppLocalizations& l) { return l.widgetNoFiles(); },
                                                 QStringLiteral("fileListEmpty"), this));
        // With the notice in place of cells the widget has an ordinary layout, so the grid's own
        // height and placement code must stay out of its way.
        grid_ = false;
        return;
    }
    if (grid_) {
        // The grid has no layout: placeCells() positions the cells, and this policy lets a parent
        // layout ask heightForWidth() for the height that belongs to a width.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        for (const FileItemDto& file : files) {
            QWidget* cell = nullptr;
            if (file.isImage()) {
                auto* button = new QPushButton(this);
                button->setObjectName(QStringLiteral("fileCellImage"));
                button->setAccessibleName(file.name);
                button->setToolTip(file.name);
                button->setCursor(Qt::PointingHandCursor);
                button->setStyleSheet(
                    QStringLiteral("QPushButton { border: none; border-radius: 10px; padding: 0; "
                                   "background: transparent; outline: none; }"));
                auto* inner = new QVBoxLayout(button);
                inner->setContentsMargins(0, 0, 0, 0);
                auto* image = new AuthImage(container, file.uri, ImageFit::Cover, button);
                // The picture covers the whole button, so it has to let mouse events through or
                // the button would never be clicked.
                image->setAttribute(Qt::WA_TransparentForMouseEvents);
                inner->addWidget(image);
                kit::ui::drawFocusRing(button, 10);
                const QString uri = file.uri;
                // The button is also the context object, so the connection ends with it and the
                // captured pointer is not used after its deletion. The uri is copied because the
                // file list belongs to the caller.
                connect(button, &QPushButton::clicked, button,
                        [button, containerPtr, uri] { openViewer(button->window(), containerPtr, uri); });
                cell = button;
            } else {
                auto* frame = new QFrame(this);
                frame->setObjectName(QStringLiteral("fileCellOther"));
                frame->setAccessibleName(file.name);
                auto* inner = new QVBoxLayout(frame);
                inner->setContentsMargins(6, 6, 6, 6);
                inner->addStretch();
                inner->addWidget(icon(frame, QStringLiteral("file"), 24), 0, Qt::AlignHCenter);
                auto* name = kit::ui::makePlainLabel({}, frame);
                name->setProperty("textRole", "labelSmall");
                name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
                name->setWordWrap(true);
                name->setToolTip(file.name);
                name->setText(file.name);
                // Room for two lines of text; a longer name is cut off and can be read in full in
                // the tooltip.
                name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
                inner->addWidget(name);
                inner->addStretch();
                // The selector names the object because QLabel is itself a QFrame: a plain QFrame
                // rule would also give the icon and the name this background and radius.
                bindStyle(frame, [frame](const kit::theme::ThemeData& theme) {
                    frame->setStyleSheet(QStringLiteral("QFrame#fileCellOther { background: %1; border-radius: 10px; }")
                                             .arg(rgba(theme.colors.surfaceContainerLow).name()));
                });
                cell = frame;
            }
            cells_.append(cell);
        }
        return;
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (const FileItemDto& file : files) {
        auto* row = new QPushButton(this);
        row->setObjectName(QStringLiteral("fileRow"));
        row->setAccessibleName(file.name);
        // A QPushButton takes its size hint from its own text and icon, not from a layout placed
        // inside it, so this minimum is what keeps room for the two text lines.
        row->setMinimumHeight(44);
        row->setStyleSheet(
            QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; "
                           "padding: 0; outline: none; }"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 4, 0, 4);
        h->setSpacing(10);
        h->addWidget(icon(row, file.isImage() ? QStringLiteral("image") : QStringLiteral("file"), 20));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* name = kit::ui::makePlainLabel({}, row);
        name->setObjectName(QStringLiteral("fileRowName"));
        name->setProperty("textRole", "bodyMedium");
        name->setMinimumWidth(0);
        // The name's own width is ignored, so a long file name cannot widen the row; it gets what
        // the icon leaves over.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        name->setText(file.name);
        name->setToolTip(file.name);
        // A file without a known size gets an empty label here.
        auto* size = kit::ui::makePlainLabel(fileSizeText(file.size), row);
        size->setObjectName(QStringLiteral("fileRowSize"));
        size->setProperty("textRole", "bodySmall");
        size->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(name);
        texts->addWidget(size);
        h->addLayout(texts, 1);
        if (file.isImage()) {
            row->setCursor(Qt::PointingHandCursor);
            kit::ui::drawFocusRing(row, 6);
            const QString uri = file.uri;
            connect(row, &QPushButton::clicked, row,
                    [row, containerPtr, uri] { openViewer(row->window(), containerPtr, uri); });
        } else {
            // Only image rows have a click handler, so the others are left out of keyboard focus.
            row->setFocusPolicy(Qt::NoFocus);
        }
        layout->addWidget(row);
        cells_.append(row);
    }
}

// Square cells, three to a row, with the row count rounded up. Seven files at width 360: a cell is
// (360 - 12) / 3 = 116, rows are (7 + 2) / 3 = 3, and the height is 3 * 116 + 2 * 6 = 360.
int FileListBody::heightForWidth(int width) const {
    if (!grid_ || cells_.isEmpty())
        return QWidget::heightForWidth(width);
    const int cell = qMax(1, (width - 2 * kGap) / 3);
    const int rows = (static_cast<int>(cells_.size()) + 2) / 3;
    return rows * cell + (rows - 1) * kGap;
}

QSize FileListBody::sizeHint() const {
    if (!grid_ || cells_.isEmpty())
        return QWidget::sizeHint();
    // 360 is only a nominal width to give the hint a matching height; the real width comes from
    // the parent's layout.
    return {360, heightForWidth(360)};
}

void FileListBody::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCells();
}

// Uses the same cell formula as heightForWidth(); if the two differed, the last row would be cut
// off or leave a gap. At width 360 the cell with index 4 is in column 1, row 1, and so at (122,
// 122). Integer division can leave up to two pixels unused at the right edge.
void FileListBody::placeCells() {
    if (!grid_)
        return;
    const int cell = qMax(1, (width() - 2 * kGap) / 3);
    for (int i = 0; i < cells_.size(); ++i)
        cells_[i]->setGeometry((i % 3) * (cell + kGap), (i / 3) * (cell + kGap), cell, cell);
}

// ---- file group

FileGroupView::FileGroupView(kit::ProviderContainer& container, std::shared_ptr<FileApi> files,
                             const WidgetConfigDto& widget, QWidget* parent)
    : QWidget(parent), container_(container), api_(std::move(files)), widget_(widget) {
    setObjectName(QStringLiteral("fileGroup"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    layout_ = new QVBoxLayout(body);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    outer->addWidget(new WidgetCard(body));
    // Nothing has been requested yet, so this first call shows the notice for no files until
    // load() finds a group to ask for.
    present();
}

// The order matters: error_ means something only once a request was made and has been answered.
FileGroupView::Face FileGroupView::face() const {
    if (!requested_)
        return Face::NoGroup;
    if (pending_)
        return Face::Pending;
    return error_ ? Face::Failed : Face::Files;
}

void FileGroupView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Showing the widget again, for instance after a tab change, does not fetch again; after the
    // first time only a call of load() does.
    if (!started_) {
        started_ = true;
        load();
    }
}

// Also serves the retry button. Without both a category and an identifier it returns before
// changing any state, so the current face stays.
void FileGroupView::load() {
    const auto category = design::textForm(design::find(widget_.properties, "fileCategoryType"));
    const auto identifier = design::textForm(design::find(widget_.properties, "identifier"));
    if (!category || category->isEmpty() || !identifier || identifier->isEmpty())
        return;
    // Invalidates the token of an earlier fetch, so a late answer cannot overwrite the newer one.
    // It must come before fetch(), which takes its own token.
    guard_.revoke();
    requested_ = true;
    // Set before the fetch starts: a QCoro task runs at once up to its first suspension, so
    // setting these flags afterwards could undo an answer that was already there.
    pending_ = true;
    error_ = nullptr;
    present();
    kit::startDetached("pages", fetch(*category, *identifier));
}

// The texts are taken by value because the coroutine outlives load() and its locals.
QCoro::Task<void> FileGroupView::fetch(QString category, QString identifier) {
    // This copy keeps the API object alive while the answer is awaited, even if the view is
    // destroyed meanwhile.
    std::shared_ptr<FileApi> api = api_;
    auto listing = api->listFiles(category, identifier);
    auto landing = rowparts::landAnswer(std::move(listing), guard_.token(), files_, error_);
    // The view may be gone by now, so on false the coroutine ends without touching a member.
    if (!co_await std::move(landing))
        co_return;
    pending_ = false;
    present();
}

void FileGroupView::present() {
    // content_ is a new widget after this call and l is its layout, so what one face sets, such as
    // the fixed height while pending, does not carry over to the next.
    QVBoxLayout* l = rowparts::replaceContent(content_, nullptr, 8);
    switch (face()) {
    case Face::NoGroup:
        l->addWidget(rowparts::outlinedText([](const AppLocalizations& l10n) { return l10n.widgetNoFiles(); },
                                            QStringLiteral("fileListEmpty"), content_));
        break;
    case Face::Pending: {
        auto* ring = new ProgressRing(20, 2, content_);
        content_->setFixedHeight(80);
        l->addWidget(ring, 0, Qt::AlignCenter);
        break;
    }
    case Face::Failed: {
        auto* text = kit::ui::makePlainLabel({}, content_);
        text->setObjectName(QStringLiteral("fileGroupError"));
        text->setWordWrap(true);
        // The binding keeps its own copy, so the message does not depend on error_, which load()
        // clears.
        const std::exception_ptr error = error_;
        bindText(text, [error](const AppLocalizations& l10n) { return errorMessage(l10n, error); });
        auto* retry = new QPushButton(content_);
        retry->setObjectName(QStringLiteral("fileGroupRetry"));
        retry->setProperty("variant", "text");
        bindText(retry, [](const AppLocalizations& l10n) { return l10n.widgetRetry(); });
        kit::ui::drawFocusRing(retry);
        // load() replaces the content that holds this button while its clicked signal is still
        // being delivered, so the old content has to survive until the handler returns.
        connect(retry, &QPushButton::clicked, this, [this] { load(); });
        l->addWidget(text);
        l->addWidget(retry, 0, Qt::AlignLeft);
        break;
    }
    case Face::Files: {
        QList<FileItemDto> shown;
        // Filtered on display only; files_ keeps the full answer. If no image is left,
        // FileListBody shows its notice for no files.
        const bool onlyImages = design::isOn(widget_.properties, "useOnlyImage");
        for (const auto& file : files_)
            if (!onlyImages || file.isImage())
                shown.append(file);
        l->addWidget(new FileListBody(container_, shown, fileGroupAsGrid(widget_), content_));
        if (widget_.type != QLatin1String("galleryBoard")) {
            auto* hint = kit::ui::makePlainLabel({}, content_);
            hint->setObjectName(QStringLiteral("fileUploadHint"));
            hint->setProperty("textRole", "bodySmall");
            hint->setWordWrap(true);
            bindText(hint, [](const AppLocalizations& l10n) { return l10n.widgetUploadOnWeb(); });
            bindStyle(hint, [hint](const kit::theme::ThemeData& theme) {
                hint->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(theme.colors.onSurfaceVariant).name()));
            });
            l->addWidget(hint);
        }
        break;
    }
    }
    layout_->addWidget(content_);
}

} // namespace vl
