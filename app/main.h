#pragma once

#include <QCoro/QCoroTask>

namespace vl::engine {
class AppHost;
} // namespace vl::engine

namespace vl {

// Prepares the process-wide services in order, then puts the root application into the host's view and
// starts the launch update check without waiting. Runs once per process.
QCoro::Task<void> main(engine::AppHost* host);

} // namespace vl
