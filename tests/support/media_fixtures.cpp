/*
 * Generates test audio and video by running ffmpeg on lavfi sources, writing every file into one
 * temporary folder held by a function-local static. Each generator first builds a file name from
 * its parameters and returns an existing file at once, so identical requests within a run cost one
 * ffmpeg run. Audio goes through render, which joins one aevalsrc expression per channel and adds
 * the codec options for the format; video clips build their own argument lists. All of them run
 * ffmpeg through runFfmpeg, and a failed run removes the output and yields an empty path.
 */
#include "media_fixtures.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace MediaFixtures {
namespace {

// Created on first use and, by QTemporaryDir's default, removed with its contents when the static
// is destroyed at program exit.
QTemporaryDir& folder() {
    static QTemporaryDir d;
    return d;
}

// Ten significant digits without trailing zeros, so 3.0 prints as "3" and 0.25 as "0.25"; the same
// text goes into file names and ffmpeg arguments.
QString num(double v) { return QString::number(v, 'g', 10); }

// Encoder options only; ffmpeg picks the container from the extension of the output path.
QStringList codecArgs(Format format) {
    switch (format) {
    case Format::wav:
        return {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")};
    case Format::flac:
        return {QStringLiteral("-c:a"), QStringLiteral("flac")};
    case Format::mp3:
        return {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("192k")};
    case Format::ogg:
        return {QStringLiteral("-c:a"), QStringLiteral("libvorbis"), QStringLiteral("-q:a"), QStringLiteral("4")};
    }
    return {};
}

// Renders an aevalsrc expression list (one expression per channel) to a file
// whose name is derived from the request, so a second request reuses it.
QString render(const QString& key, Format format, const QStringList& channelExprs, int sampleRate, double seconds) {
    // The format enters only as the extension: sine() with the Tone defaults gives
    // "sine_440hz_3s_a0.5_c2_r44100.wav", and the same tone as flac a separate file.
    const QString path = folder().filePath(key + QLatin1Char('.') + extension(format));
    if (QFileInfo::exists(path))
        return path;
    // The "|" join gives aevalsrc one expression per output channel, so the list's length is the
    // channel count; two default sines give
    // exprs='0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t)':s=44100:d=3.
    const QString source = QStringLiteral("aevalsrc=exprs='%1':s=%2:d=%3")
                               .arg(channelExprs.join(QLatin1Char('|')))
                               .arg(sampleRate)
                               .arg(num(seconds));
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source};
    args << codecArgs(format) << path;
    // Without the removal, the exists check above would hand a half-written file to the next
    // identical request.
    if (!runFfmpeg(args)) {
        QFile::remove(path);
        return {};
    }
    return path;
}

QString sineExpr(double amplitude, double frequency) {
    return QStringLiteral("%1*sin(2*PI*%2*t)").arg(num(amplitude), num(frequency));
}

} // namespace

QString dir() { return folder().path(); }

QString extension(Format format) {
    switch (format) {
    case Format::wav:
        return QStringLiteral("wav");
    case Format::flac:
        return QStringLiteral("flac");
    case Format::mp3:
        return QStringLiteral("mp3");
    case Format::ogg:
        return QStringLiteral("ogg");
    }
    return {};
}

// -y overwrites an existing output and -nostdin keeps ffmpeg off the terminal; with loglevel error
// and stderr forwarded, only its errors reach the test log.
bool runFfmpeg(const QStringList& arguments, int timeoutMs) {
    QProcess p;
    p.setProgram(QStringLiteral("ffmpeg"));
    p.setArguments(QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                               QStringLiteral("-nostdin"), QStringLiteral("-y")} +
                   arguments);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start();
    // A run past the limit is killed and briefly reaped so that no ffmpeg outlives the call.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        qWarning().noquote() << "ffmpeg did not finish:" << arguments.join(QLatin1Char(' '));
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << "ffmpeg failed:" << arguments.join(QLatin1Char(' '));
        return false;
    }
    return true;
}

QString sine(const Tone& t) {
    // Every field of the tone is part of the key, so requests differing in any one of them never
    // share a file.
    const QString key = QStringLiteral("sine_%1hz_%2s_a%3_c%4_r%5")
                            .arg(num(t.frequency), num(t.seconds), num(t.amplitude))
                            .arg(t.channels)
                            .arg(t.sampleRate);
    QStringList exprs;
    for (int c = 0; c < t.channels; ++c)
        exprs << sineExpr(t.amplitude, t.frequency);
    return render(key, t.format, exprs, t.sampleRate, t.seconds);
}

QString sine(Format format, double seconds, double frequency) {
    Tone t;
    t.format = format;
    t.seconds = seconds;
    t.frequency = frequency;
    return sine(t);
}

QString silence(Format format, double seconds, int channels) {
    QStringList exprs;
    for (int c = 0; c < channels; ++c)
        exprs << QStringLiteral("0");
    return render(QStringLiteral("silence_%1s_c%2").arg(num(seconds)).arg(channels), format, exprs, 44100, seconds);
}

QString silenceThenNoise(Format format, double silentSeconds, double noiseSeconds) {
    // random(n) keeps its state in variable n; one per channel keeps them apart.
    const QString left = QStringLiteral("if(lt(t,%1),0,0.5*(2*random(0)-1))").arg(num(silentSeconds));
    const QString right = QStringLiteral("if(lt(t,%1),0,0.5*(2*random(1)-1))").arg(num(silentSeconds));
    return render(QStringLiteral("silence%1s_noise%2s").arg(num(silentSeconds), num(noiseSeconds)), format,
                  {left, right}, 44100, silentSeconds + noiseSeconds);
}

QString leftOnlySine(Format format, double seconds, double frequency, double amplitude) {
    return render(QStringLiteral("left_sine_%1hz_%2s_a%3").arg(num(frequency), num(seconds), num(amplitude)), format,
                  {sineExpr(amplitude, frequency), QStringLiteral("0")}, 44100, seconds);
}

// The key is the length and the container; mp4 gets AAC audio and mkv Vorbis, both with the mpeg4
// video encoder, and the two inputs run equally long.
QString videoClip(VideoFormat format, double seconds) {
    const bool mp4 = format == VideoFormat::mp4;
    const QString path =
        folder().filePath(QStringLiteral("clip_%1s.%2").arg(num(seconds), mp4 ? QStringLiteral("mp4") : QStringLiteral("mkv")));
    if (QFileInfo::exists(path))
        return path;
    QStringList args{QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("testsrc=size=320x240:rate=25:duration=%1").arg(num(seconds)),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(num(seconds)),
                     QStringLiteral("-c:v"),
                     QStringLiteral("mpeg4"),
                     QStringLiteral("-q:v"),
                     QStringLiteral("5"),
                     QStringLiteral("-c:a"),
                     mp4 ? QStringLiteral("aac") : QStringLiteral("libvorbis"),
                     QStringLiteral("-shortest"),
                     path};
    if (!runFfmpeg(args)) {
        QFile::remove(path);
        return {};
    }
    return path;
}

QString quadrantClip(double seconds, const QString& folderPath, const QString& name) {
    // The path is the folder and name alone, so a second call with the same folder and name
    // returns the first file whatever its seconds.
    const QString path = (folderPath.isEmpty() ? dir() : folderPath) + QLatin1Char('/') + name;
    if (QFileInfo::exists(path))
        return path;
    const QString length = num(seconds);
    const auto colour = [&](const char* c) {
        return QStringLiteral("color=c=%1:size=320x180:rate=25:duration=%2").arg(QLatin1String(c), length);
    };
    // Four 320x180 colour inputs are stacked two by two into 640x360, red and lime on top, blue
    // and yellow below; with no audio input the clip is silent.
    const QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), colour("red"),
                           QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), colour("lime"),
                           QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), colour("blue"),
                           QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), colour("yellow"),
                           QStringLiteral("-filter_complex"),
                           QStringLiteral("[0][1]hstack[top];[2][3]hstack[bottom];[top][bottom]vstack"),
                           QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-q:v"), QStringLiteral("2"),
                           path};
    if (!runFfmpeg(args)) {
        QFile::remove(path);
        return {};
    }
    return path;
}

QString countingClip(double seconds, int fps, QSize size) {
    const QString path = folder().filePath(QStringLiteral("counting_%1s_%2fps_%3x%4.mkv")
                                               .arg(num(seconds))
                                               .arg(fps)
                                               .arg(size.width())
                                               .arg(size.height()));
    if (QFileInfo::exists(path))
        return path;
    // The pattern is drawn at 320 px, so column X shows bit floor(X/40) of N mod 256: frame 5
    // (binary 101) lights x 0–39 and 80–119, and frame 256 is black again. Neighbour scaling keeps
    // the columns sharp-edged and an eighth wide at any size.
    const QStringList args{
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        // Drawn small and scaled up without filtering: the expression costs
        // per pixel, and a large clip would take ffmpeg minutes.
        QStringLiteral("nullsrc=size=320x240:rate=%1:duration=%2,format=gray,"
                       "geq=lum='255*mod(floor(mod(N,256)/pow(2,floor(X/40))),2)',"
                       "scale=%3:%4:flags=neighbor")
            .arg(fps)
            .arg(num(seconds))
            .arg(size.width())
            .arg(size.height()),
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(num(seconds)),
        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
        QStringLiteral("-q:v"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("libvorbis"),
        QStringLiteral("-shortest"), path};
    // 180 s instead of the 30 s default, for large or long clips.
    if (!runFfmpeg(args, 180000)) {
        QFile::remove(path);
        return {};
    }
    return path;
}

QImage decodedFrame(const QString& path, double seconds) {
    // A running counter gives each call a fresh PNG, so a frame written by an earlier call is
    // never read back; the files stay until the folder goes.
    static int count = 0;
    const QString out = folder().filePath(QStringLiteral("frame_%1.png").arg(++count));
    // -ss before -i seeks the input, then one video frame is written as PNG.
    if (!runFfmpeg({QStringLiteral("-ss"), num(seconds), QStringLiteral("-i"), path, QStringLiteral("-frames:v"),
                    QStringLiteral("1"), out}))
        return {};
    return QImage(out);
}

} // namespace MediaFixtures
