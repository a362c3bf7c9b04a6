/*
 * Opens a file with FFmpeg's demuxers under a deadline and copies out the tags of the container
 * and of its audio streams, the bytes of its attached pictures and, when asked, the first audio
 * stream's sample rate, bitrate and duration. read fills a FfmpegTags, value looks one key up in
 * it, and changed compares two reads entry by entry, so a read before and a read after a tag edit
 * give the names of the tags the edit lost or altered.
 */
#include "tags/ffmpeg_tags.h"

#include <QDeadlineTimer>
#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <algorithm>

namespace {

// A damaged file must not hold the reader for long.
constexpr int openTimeoutMs = 5000;

// FFmpeg polls this during blocking work; returning 1 once the deadline has passed makes the open
// or the probe fail instead of waiting on.
int interruptAfterDeadline(void* opaque) {
    return static_cast<const QDeadlineTimer*>(opaque)->hasExpired() ? 1 : 0;
}

// An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so the loop walks the whole
// dictionary in its order; keys are lowered so that lookups and comparisons ignore case.
void addEntries(QList<FfmpegTags::Entry>& entries, const AVDictionary* dict) {
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(dict, "", entry, AV_DICT_IGNORE_SUFFIX)))
        entries.append({QString::fromUtf8(entry->key).toLower(), QString::fromUtf8(entry->value)});
}

// Lets a unique_ptr close the opened input on every return after a successful open.
struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

} // namespace

std::optional<FfmpegTags> FfmpegTags::read(const QString& path, bool withStreamProperties) {
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return std::nullopt;
    // Declared before the context holder, so it is destroyed after it: the callback's pointer
    // stays valid while the input is being closed.
    const QDeadlineTimer deadline(openTimeoutMs);
    raw->interrupt_callback.callback = &interruptAfterDeadline;
    raw->interrupt_callback.opaque = const_cast<QDeadlineTimer*>(&deadline);
    AVDictionary* options = nullptr;
    // A local file only, whatever its name looks like.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // With the "file:" prefix, a name that contains a colon is still taken as a local path and not
    // as a protocol name.
    const QByteArray url = "file:" + QFile::encodeName(path);
    const int opened = avformat_open_input(&raw, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return std::nullopt; // the context is freed on failure
    std::unique_ptr<AVFormatContext, FormatCloser> context(raw);
    if (withStreamProperties && avformat_find_stream_info(context.get(), nullptr) < 0)
        return std::nullopt;

    FfmpegTags tags;
    tags.format = QString::fromLatin1(context->iformat->name);
    addEntries(tags.entries, context->metadata);
    const AVStream* audio = nullptr;
    // Picture streams are kept apart from audio ones; the tags of every audio stream are added,
    // but only the first audio stream gives the properties.
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) {
            if (stream->attached_pic.size > 0)
                tags.pictures.append(QByteArray(reinterpret_cast<const char*>(stream->attached_pic.data),
                                                stream->attached_pic.size));
        } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            addEntries(tags.entries, stream->metadata);
            if (!audio)
                audio = stream;
        }
    }
    if (!audio)
        return std::nullopt;
    if (withStreamProperties) {
        tags.sampleRate = std::max(0, audio->codecpar->sample_rate);
        const int64_t bitsPerSecond =
            audio->codecpar->bit_rate > 0 ? audio->codecpar->bit_rate : context->bit_rate;
        // bit_rate is in bit/s, so 320000 becomes 320 kbit/s; the container's overall rate is used
        // when the stream gives none, and the result is held between 0 and 2^20.
        tags.bitrate = int(std::clamp<int64_t>(bitsPerSecond / 1000, 0, 1 << 20));
        // duration is in AV_TIME_BASE units (microseconds), so 215500000 gives 215 s; an unknown
        // duration leaves 0.
        if (context->duration > 0)
            tags.durationSeconds = int(std::min<int64_t>(context->duration / AV_TIME_BASE, 1 << 30));
        if (tags.sampleRate <= 0)
            return std::nullopt;
    }
    return tags;
}

// The value comes back untrimmed; an entry whose value is only spaces is passed over, so a later
// entry with the same key can answer.
std::optional<QString> FfmpegTags::value(const QString& key) const {
    const QString lower = key.toLower();
    for (const Entry& entry : entries)
        if (entry.key == lower && !entry.value.trimmed().isEmpty())
            return entry.value;
    return std::nullopt;
}

QStringList FfmpegTags::changed(const FfmpegTags& before, const FfmpegTags& after,
                                const QSet<QString>& ignored, bool pictures) {
    QStringList keys;
    // left holds the entries of after that are not yet matched; each entry of before uses up one
    // equal entry, so duplicates count: "artist=A" twice before and once after reports "artist",
    // and each key is reported once.
    QList<Entry> left = after.entries;
    for (const Entry& entry : before.entries) {
        if (ignored.contains(entry.key))
            continue;
        const auto match = std::find(left.begin(), left.end(), entry);
        if (match != left.end())
            left.erase(match);
        else if (!keys.contains(entry.key))
            keys << entry.key;
    }
    // What is left matched nothing in before: added tags, or the new values of changed ones.
    for (const Entry& entry : left)
        if (!ignored.contains(entry.key) && !keys.contains(entry.key))
            keys << entry.key;
    if (pictures) {
        QList<QByteArray> a = before.pictures, b = after.pictures;
        // Sorting makes the comparison ignore picture order; only the bytes of the pictures count.
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (a != b)
            keys << QStringLiteral("pictures");
    }
    return keys;
}
