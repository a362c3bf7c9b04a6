#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <mpv/client.h>

#include <clocale>
#include <optional>
#include <unistd.h>

// Readings of another process from /proc, for the benchmarks that run the
// real program, and the bare player they measure it against.
namespace ProcessProbe {

// Plays one file the way `mpv --no-video --ao=null FILE` does, until it ends
// or the process is told to stop.
inline int barePlayer(const char* file) {
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle* mpv = mpv_create();
    if (!mpv)
        return 1;
    mpv_set_option_string(mpv, "vid", "no");
    mpv_set_option_string(mpv, "vo", "null");
    mpv_set_option_string(mpv, "ao", "null");
    if (mpv_initialize(mpv) < 0)
        return 1;
    const char* load[] = {"loadfile", file, nullptr};
    mpv_command(mpv, load);
    for (;;) {
        const mpv_event* e = mpv_wait_event(mpv, -1);
        if (e->event_id == MPV_EVENT_SHUTDOWN || e->event_id == MPV_EVENT_END_FILE)
            break;
    }
    mpv_terminate_destroy(mpv);
    return 0;
}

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
