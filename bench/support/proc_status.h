#pragma once
// A figure of this process's /proc status ("VmHWM:", "VmRSS:") in MiB, -1 where it can't be read.

#include <QByteArray>
#include <QFile>

namespace vl::bench {

inline double statusMiB(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

} // namespace vl::bench
