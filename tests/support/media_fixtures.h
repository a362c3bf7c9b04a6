#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// Test media made with the real ffmpeg at test time, in a temporary folder that
// lives for the test program's run. Every call returns the path of the file,
// or an empty string (with a warning) when ffmpeg failed; identical requests
// reuse the file made the first time.
namespace MediaFixtures {

// Audio container, chosen by the file extension ffmpeg writes.
enum class Format { wav, flac, mp3, ogg };

// Container of the short video clip.
enum class VideoFormat { mkv, mp4 };

struct Tone {
    Format format = Format::wav;
    double seconds = 3.0;
    double frequency = 440.0;
    double amplitude = 0.5;  // peak, 0..1 of full scale
    int channels = 2;
    int sampleRate = 44100;
};

// The folder every fixture is written to.
QString dir();

// A sine tone on every channel.
QString sine(const Tone& tone);
// A sine of `seconds` in the given format with the defaults above.
QString sine(Format format, double seconds, double frequency = 440.0);
// Digital silence.
QString silence(Format format, double seconds, int channels = 2);
// Silence for `silentSeconds`, then white noise of amplitude 0.5 for
// `noiseSeconds` (stereo).
QString silenceThenNoise(Format format, double silentSeconds, double noiseSeconds);
// Stereo: a sine on the left channel, the right channel silent.
QString leftOnlySine(Format format, double seconds, double frequency = 1000.0, double amplitude = 0.5);
// A test-pattern video of `seconds` with a 440 Hz sine as its audio track.
QString videoClip(VideoFormat format, double seconds = 2.0);

// A silent 640 x 360 clip whose picture tells every way up and round: red
// top-left, green top-right, blue bottom-left, yellow bottom-right. Made in
// `folder` (the fixture folder when empty) as `name`, so that a test can put
// a subtitle file beside it.
QString quadrantClip(double seconds, const QString& folder = {}, const QString& name = QStringLiteral("quadrants.mkv"));

// A clip of `size` (320 x 240 by default) at `fps` frames a second with a
// sine as its audio track, whose picture tells each frame by its number:
// eight columns as wide as an eighth of the picture (40 px at 320), the
// leftmost the lowest bit, white where the frame number's bit is set, black
// where it is not (frame numbers count from 0 and wrap at 256).
QString countingClip(double seconds, int fps = 30, QSize size = QSize(320, 240));
// The frame number a picture of countingClip shows, from a pixel sampler:
// `at(column)` is the brightness (0..255) at the middle of that column.
template <class Sampler> int countedFrame(Sampler at) {
    int n = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (at(bit) > 127)
            n |= 1 << bit;
    return n;
}

// The frame at `seconds` as ffmpeg decodes it; a null image when it failed.
QImage decodedFrame(const QString& path, double seconds);

// Runs ffmpeg with `arguments` (without the program name); true on exit code 0
// within `timeoutMs`. Exposed for tests that need a one-off file.
bool runFfmpeg(const QStringList& arguments, int timeoutMs = 30000);

// The file extension ffmpeg infers the container from ("wav", "flac", ...).
QString extension(Format format);

} // namespace MediaFixtures
