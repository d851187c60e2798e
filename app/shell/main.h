#pragma once

#include <QCoro/QCoroTask>

#include <exception>

class QWidget;

namespace vl::engine {
class AppHost;
} // namespace vl::engine

namespace vl {

// Prepares the process-wide services in order, then puts the root application into the host's view and
// starts the launch update check without waiting. Runs once per process.
QCoro::Task<void> main(engine::AppHost* host);

// What the window shows when the process-wide services could not be prepared.
QWidget* startFailureScreen(const std::exception_ptr& error);

} // namespace vl
