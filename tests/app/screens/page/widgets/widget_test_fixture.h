/*
 * Lets a test show page widgets and check what they asked the outside world to do. SetUp connects
 * the launcher and the host to the container of the page fixture. A test then builds
 * configurations and files with the helpers, shows its views in a column and lets the event loop
 * run. Results are read from the recorded links, locations and file requests.
 */
#pragma once
// Page widget tests: the page fixture plus a recording URL opener, file lists from memory and a host that
// records the locations it is asked to open.

#include "app/config/platform_services.h"
#include "app/page_list/page_controller.h"
#include "app/screens/page/page_widget_dispatcher.h"
#include "tests/app/screens/page/page_fixture.h"

#include <velmora/services/url_launcher.h>

#include <QVBoxLayout>

namespace vl::test {

class RecordingUrlLauncher : public services::UrlLauncher {
public:
    QList<QUrl> launched;
    bool canLaunch(const QUrl&) const override { return true; }
    // A QCoro task starts running at the call, so the address is recorded before the caller gets
    // the task back.
    QCoro::Task<bool> launch(QUrl url) override {
        launched.append(url);
        co_return true;
    }
};

class FakeFiles : public FakeFileApi {
public:
    QHash<QString, QList<FileItemDto>> groups; // "category/identifier" -> files
    QStringList listed;
    bool failList = false;
    QCoro::Task<QList<FileItemDto>> listFiles(QString category, QString identifier) override {
        // Recorded before the first wait, so a test can see the request while its answer is still
        // held back.
        listed << category + QLatin1Char('/') + identifier;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        auto waiting = gate.pass();
        co_await std::move(waiting);
        // Checked after the waits, as is the lookup below, so a test can still change the outcome
        // while a request is pending. A group that was never set answers with an empty list.
        if (failList)
            throw std::runtime_error("files refused");
        QList<FileItemDto> answer = groups.value(category + QLatin1Char('/') + identifier);
        co_return answer;
    }
};

inline FileItemDto fileItem(std::int64_t id, const char* name, std::optional<std::int64_t> size = std::nullopt) {
    FileItemDto file;
    file.id = id;
    file.name = QString::fromUtf8(name);
    file.uri = QStringLiteral("files/") + file.name;
    file.size = size;
    return file;
}

// Both JSON texts must hold an object, since they become the property and style maps.
inline WidgetConfigDto widgetOf(const char* type, const char* properties = "{}", const char* style = "{}",
                                const char* id = "w1") {
    WidgetConfigDto widget;
    widget.id = QString::fromUtf8(id);
    widget.type = QString::fromUtf8(type);
    widget.properties = boost::json::parse(properties).as_object();
    widget.style = boost::json::parse(style).as_object();
    return widget;
}

class WidgetTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        PlatformServices::setUrlLauncher(&launcher);
        host.container = container.get();
        host.open = [this](const QString& location) { opened << location; };
    }
    void TearDown() override {
        // The launcher is a member of this fixture, so the global pointer is cleared before the
        // fixture goes away.
        PlatformServices::setUrlLauncher(nullptr);
        PageTest::TearDown();
    }

    // Loads the page list into the container and keeps it alive.
    void loadPages(QList<PageDto> list) {
        // The list has to be in place before the watch below, which starts the load.
        pages->pages = std::move(list);
        pagesAlive = container->watch(pageControllerProvider, [](const auto&) {});
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(waitFor([this] { return container->read(pageControllerProvider).valueOrNull() != nullptr; }));
    }

    // A page-wide column that shows the given views.
    std::unique_ptr<QWidget> column(std::initializer_list<QWidget*> views, int width = 420) {
        auto box = std::make_unique<QWidget>();
        box->setObjectName(QStringLiteral("widgetColumn"));
        auto* layout = new QVBoxLayout(box.get());
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(12);
        // The layout makes the box the parent of each view, so the views are deleted with the box
        // and the caller must not delete them.
        for (QWidget* view : views)
            layout->addWidget(view);
        layout->addStretch();
        box->resize(width, qMax(200, box->sizeHint().height()));
        box->setAutoFillBackground(true);
        box->show();
        return box;
    }

    static void settle(int ms = 30) { QTest::qWait(ms); }

    RecordingUrlLauncher launcher;
    PageWidgetHost host;
    QStringList opened;
    kit::Subscription pagesAlive;
};

} // namespace vl::test
