#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

class QWidget;

namespace vl {

// Asks the member to acknowledge a tool before its first use; true only when confirmed.
QCoro::Task<bool> showToolAckSheet(QWidget* context, QStringList collects, QString toolName);

} // namespace vl
