#pragma once

#include "app/api/dto/file_item_dto.h"
#include "app/api/dto/widget_config_dto.h"
#include "kit/async/life_guard.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace vl {

class FileApi;

namespace kit {
class ProviderContainer;
} // namespace kit

// "0 B", "1.5 KB", "5120.0 MB": below 1024 in bytes, then kilobytes, from 1024 x 1024 up megabytes with one
// decimal; empty for no size.
QString fileSizeText(std::optional<std::int64_t> bytes);

// Whether a file group widget of this type and configuration shows a grid of previews.
bool fileGroupAsGrid(const WidgetConfigDto& widget);

// Stored files as a three-column grid of previews or a compact list; images open full screen.
class FileListBody : public QWidget {
    Q_OBJECT
public:
    FileListBody(kit::ProviderContainer& container, const QList<FileItemDto>& files, bool grid,
                 QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return grid_ && !cells_.isEmpty(); }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCells();

    bool grid_;
    QList<QWidget*> cells_;
};

// The files of one file group (gallery, file uploader, detailed file uploader), fetched when first shown.
class FileGroupView : public QWidget {
    Q_OBJECT
public:
    FileGroupView(kit::ProviderContainer& container, std::shared_ptr<FileApi> files, const WidgetConfigDto& widget,
                  QWidget* parent = nullptr);

    enum class Face { NoGroup, Pending, Failed, Files };
    Face face() const;
    void load();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> fetch(QString category, QString identifier);
    void present();

    kit::ProviderContainer& container_;
    std::shared_ptr<FileApi> api_;
    WidgetConfigDto widget_;
    bool started_ = false;
    bool requested_ = false;
    bool pending_ = false;
    std::exception_ptr error_;
    QList<FileItemDto> files_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    kit::LifeGuard guard_;
};

} // namespace vl
