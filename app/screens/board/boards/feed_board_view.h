#pragma once

#include "app/board/board_rows_controller.h"
#include "app/screens/board/boards/board_frame.h"

#include <QHash>

#include <memory>

class QStackedLayout;
class QToolButton;

namespace vl::boards {

// The attached files of one post, asked for once and shared by every image block built for it.
struct FeedFiles {
    std::optional<QList<FileItemDto>> files; // none while asked or after a failure
    bool done = false;
    std::unique_ptr<kit::CallbackList<>> changed = std::make_unique<kit::CallbackList<>>();
};

// The images of one post: a square pager, one page per image file in order; takes no space while the
// files are asked for, when that fails, or when none is an image.
class FeedImages : public QWidget {
    Q_OBJECT
public:
    FeedImages(std::shared_ptr<FeedFiles> files, BoardImageFactory image, QWidget* parent = nullptr);

    int pageCount() const { return int(uris_.size()); }
    int currentPage() const;
    void showPage(int page);

    bool hasHeightForWidth() const override { return !uris_.isEmpty(); }
    int heightForWidth(int width) const override { return uris_.isEmpty() ? 0 : width; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void fill();
    void placeButtons();

    std::shared_ptr<FeedFiles> files_;
    BoardImageFactory image_;
    QStringList uris_;
    QWidget* pages_;
    QStackedLayout* stack_;
    QToolButton* prev_;
    QToolButton* next_;
    QPoint pressAt_;
    kit::Subscription subscription_;
};

// The page widget "feedBoard": a table's rows as posts of their images and one text, paged through a
// rows controller that lives as long as the view.
class FeedBoardView : public TitledBoardFrame {
    Q_OBJECT
public:
    FeedBoardView(kit::ProviderContainer& container, WidgetConfigDto widget, std::optional<QString> pageTitle,
                  BoardServices services = {}, QWidget* parent = nullptr);
    ~FeedBoardView() override;

    const std::shared_ptr<BoardRowsController>& controller() const { return rows_.controller(); }
    bool canWrite() const;
    QList<ViewerColumnDto> visibleColumns() const;
    // The page's title, which a board without a title of its own shows; it follows the page list.
    void setPageTitle(const QString& title);
    // The row sheet over the feed's own controller.
    QCoro::Task<void> openRow(std::int64_t rowNum);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    QWidget* buildPosts();
    std::shared_ptr<FeedFiles> filesOf(std::int64_t rowNum, std::int64_t imageColumn);

    kit::ProviderContainer& container_;
    WidgetConfigDto widget_;
    std::optional<QString> pageTitle_;
    BoardServices services_;
    QHash<std::int64_t, std::shared_ptr<FeedFiles>> files_;
    bool started_ = false;
    OwnBoardRows rows_;
    kit::Subscription notStored_;
};

// `image` shows a stored image with the member's authorization; without it posts show no images.
QWidget* makeFeedBoardView(kit::ProviderContainer& container, const WidgetConfigDto& widget,
                           const std::optional<QString>& pageTitle, BoardImageFactory image);

} // namespace vl::boards
