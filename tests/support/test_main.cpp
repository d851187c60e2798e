// The main() of every GoogleTest executable: a QApplication so widget, network and coroutine tests all
// have an event loop; offscreen unless the test was declared to need a display.
#include <QApplication>
#include <QByteArray>
#include <gtest/gtest.h>
#include <utility>

namespace {
const std::pair<const char*, const char*> kEnv[] = {VL_TEST_ENV_INIT{nullptr, nullptr}};
} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest discovery) needs no application, and no display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    for (const auto& [key, value] : kEnv) {
        if (key != nullptr)
            qputenv(key, value);
    }
    if (!VL_TEST_DISPLAY && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("VL_TEST_OUTPUT"))
        qputenv("VL_TEST_OUTPUT", VL_TEST_OUTPUT_DIR);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
