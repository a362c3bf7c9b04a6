#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <optional>
#include <unistd.h>

// Readings of another process from /proc, for the benchmarks that run the
// real program.
namespace ProcessProbe {

// User plus system time in seconds, every thread's, from a /proc stat file.
inline std::optional<double> statSeconds(const QString& statFile) {
    QFile f(statFile);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = f.readAll();
    // The command name may hold spaces: the fields start after its ')'.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    // utime and stime are fields 14 and 15 of the whole line.
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

inline std::optional<double> cpuSeconds(qint64 pid) { return statSeconds(QStringLiteral("/proc/%1/stat").arg(pid)); }

// A "VmRSS:"-style line of /proc/PID/status in MB; -1 when unreadable.
inline double statusMb(qint64 pid, const char* key) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

} // namespace ProcessProbe
