#pragma once
// A figure of this process's /proc status ("VmHWM:", "VmRSS:") in MiB, -1 where it can't be read.

#include <QByteArray>
#include <QFile>

namespace vl::bench {

// Of another process of this user's (a child) when `pid` is given.
inline double statusMiB(const char* key, qint64 pid = 0) {
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status") : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

} // namespace vl::bench
