/*
 * Runs the key tool end to end. runKeyDetection checks the command line and turns exceptions into
 * exit codes, and analyse reads little-endian float blocks through readBlock and feeds them to
 * SegmentAnalysis. SegmentAnalysis drives KeyFinder one segment at a time, keeping one vote per
 * segment plus a hop-weighted mean chroma, and decide combines the two. The start of the input is
 * buffered first, so an input shorter than minimumSamples ends with ExitTooShort before any
 * analysis object is built. Nothing but the Camelot code is written to output.
 */
#include "key_detection.h"

#include "camelot.h"
#include "command_line.h"
#include "key_vote.h"
#include "keyfinder.h"
#include "tone_profile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace Tonalprobe {

namespace {

// Counts are interleaved samples, not frames: in stereo 4096 samples are 2048 frames.
constexpr std::size_t minimumSamples = 4096;
constexpr std::size_t blockSamples = 8192;
constexpr std::int64_t minimumLaterSegmentSeconds = 5;
constexpr std::int64_t unbounded = std::numeric_limits<std::int64_t>::max();

// Input the analysis cannot take; its text says what was wrong.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Products of command-line numbers: they may not fit, and a segment longer
// than any input behaves like an unbounded one.
std::int64_t saturatingProduct(std::int64_t a, std::int64_t b) {
    // Past this check b is non-zero, so the division is defined; any product above the int64
    // maximum becomes unbounded.
    if (a == 0 || b == 0)
        return 0;
    if (a > unbounded / b)
        return unbounded;
    return a * b;
}

// Cuts the input into segments as it arrives and analyses each one while it
// fills, so that only the current segment's workspace is ever held. A later
// segment that ends up shorter than the minimum is dropped at the end.
class SegmentAnalysis {
public:
    // Lengths are interleaved samples: 44100 Hz stereo with --segments 30 gives segments of 30 x 2
    // x 44100 = 2646000 and a later-segment minimum of 2 x 44100 x 5 = 441000.
    SegmentAnalysis(const CommandLine& line, const ToneProfiles& profiles)
        : _profiles(profiles), _frameRate(static_cast<unsigned>(line.sampleRate)),
          _channels(static_cast<unsigned>(line.channels)),
          _minimumLater(saturatingProduct(saturatingProduct(line.channels, line.sampleRate),
                                          minimumLaterSegmentSeconds)),
          _segmentLength(
              line.segmentSeconds > 0
                  ? saturatingProduct(saturatingProduct(line.segmentSeconds, line.channels), line.sampleRate)
                  : unbounded) {}

    void feed(const float* samples, std::size_t count) {
        while (count > 0 && !_stopped) {
            if (!_workspace) {
                // Example: --segments 2 at 44100 Hz stereo gives 176400 < 441000, so only the
                // first segment is analysed.
                if (_consumed > 0 && _segmentLength < _minimumLater) {
                    _stopped = true; // every later segment is too short; the rest is only drained
                    return;
                }
                // A fresh workspace per segment keeps each segment's chromagram separate;
                // _closeSegment releases it.
                _workspace = std::make_unique<KeyFinder::Workspace>();
                _segmentStart = _consumed;
                _segmentFill = 0;
            }
            // Takes at most what remains of the current segment, so one block can close a segment
            // and open the next within this loop.
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::int64_t>(count, _segmentLength - _segmentFill));
            KeyFinder::AudioData audio;
            audio.setFrameRate(_frameRate);
            audio.setChannels(_channels);
            audio.addToSampleCount(static_cast<unsigned>(take));
            for (std::size_t i = 0; i < take; ++i) {
                // Checked here, before AudioData::setSample rejects it, so the message can name
                // the absolute sample index.
                if (!std::isfinite(samples[i]))
                    throw InputError("sample " + std::to_string(_consumed + static_cast<std::int64_t>(i)) +
                                     " of the input is not a finite number (" +
                                     (std::isnan(samples[i]) ? "NaN" : "infinite") +
                                     "); the input must be 32-bit float PCM");
                audio.setSample(static_cast<unsigned>(i), static_cast<double>(samples[i]));
            }
            _keyFinder.progressiveChromagram(audio, *_workspace);
            samples += take;
            count -= take;
            _segmentFill += static_cast<std::int64_t>(take);
            _consumed += static_cast<std::int64_t>(take);
            // An unbounded segment never gets here; only finish closes it.
            if (_segmentFill == _segmentLength)
                _closeSegment();
        }
    }

    void finish() {
        if (!_workspace)
            return;
        // The first segment (start 0) is analysed whatever its length; only a later tail shorter
        // than _minimumLater is dropped.
        if (_segmentStart > 0 && _segmentFill < _minimumLater) {
            _workspace.reset(); // the short tail is not analysed
            return;
        }
        _closeSegment();
    }

    double hopTotal() const { return _hopTotal; }

    // Requires a non-zero hopTotal(), which analyse checks first. Dividing the weighted sums gives
    // the mean chroma over every hop of every closed segment, and its key breaks ties in
    // decideKey.
    int decide() {
        std::vector<double> chroma(_accumulator);
        for (auto& value : chroma)
            value /= _hopTotal;
        const int global = _keyFinder.keyOfChromaVector(chroma, _profiles.major, _profiles.minor);
        return decideKey(_votes, global);
    }

private:
    void _closeSegment() {
        // Hops and chroma are copied out of the chromagram before the workspace that owns it is
        // reset.
        _keyFinder.finalChromagram(*_workspace);
        const KeyFinder::Chromagram& chromagram = *_workspace->chromagram;
        const double hops = chromagram.getHops();
        const std::vector<double> chroma = chromagram.collapseToOneHop();
        _workspace.reset();
        // Weighting by hop count makes the accumulator a sum over all hops: means of 0.2 over 10
        // hops and 0.5 over 30 hops add to 17, and decide later divides by 40.
        for (std::size_t k = 0; k < _accumulator.size(); ++k)
            _accumulator[k] += hops * chroma.at(k);
        const int key = _keyFinder.keyOfChromaVector(chroma, _profiles.major, _profiles.minor);
        // A silent segment still adds its hops to the total but casts no vote.
        if (key != KeyFinder::SILENCE)
            ++_votes[key];
        _hopTotal += hops;
    }

    const ToneProfiles& _profiles;
    const unsigned _frameRate;
    const unsigned _channels;
    const std::int64_t _minimumLater;
    const std::int64_t _segmentLength;

    KeyFinder::KeyFinder _keyFinder;
    std::unique_ptr<KeyFinder::Workspace> _workspace;
    std::int64_t _segmentStart = 0;
    std::int64_t _segmentFill = 0;
    std::int64_t _consumed = 0;
    bool _stopped = false;

    std::vector<double> _accumulator = std::vector<double>(KeyFinder::BANDS, 0.0);
    double _hopTotal = 0.0;
    KeyVotes _votes;
};

// Reads up to one block of whole little-endian floats; 0 at the end of input.
std::size_t readBlock(std::FILE* input, std::vector<unsigned char>& bytes, std::vector<float>& samples) {
    // fread counts only whole 4-byte items, so trailing bytes that do not form a full float are
    // never converted.
    const std::size_t count = std::fread(bytes.data(), 4, blockSamples, input);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, bytes.data() + 4 * i, 4);
        // The input is little-endian; on big-endian hosts the bytes are reversed before the bits
        // are read as a float.
        if constexpr (std::endian::native == std::endian::big)
            bits = ((bits & 0xFFu) << 24) | ((bits & 0xFF00u) << 8) | ((bits >> 8) & 0xFF00u) | (bits >> 24);
        samples[i] = std::bit_cast<float>(bits);
    }
    return count;
}

int analyse(const CommandLine& line, std::FILE* input, std::FILE* output) {
    std::vector<unsigned char> bytes(4 * blockSamples);
    std::vector<float> block(blockSamples);

    // Hold back the start of the input until it is long enough to analyse.
    std::vector<float> head;
    head.reserve(minimumSamples + blockSamples);
    std::size_t count = 0;
    // Whole blocks are read, so head can exceed minimumSamples by up to one block; all of it is
    // fed.
    while (head.size() < minimumSamples && (count = readBlock(input, bytes, block)) > 0)
        head.insert(head.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count));
    if (head.size() < minimumSamples) {
        return ExitTooShort;
    }

    const ToneProfiles profiles = chooseToneProfiles(line.profile);
    SegmentAnalysis analysis(line, profiles);
    analysis.feed(head.data(), head.size());
    head = {};
    while ((count = readBlock(input, bytes, block)) > 0)
        analysis.feed(block.data(), count);
    analysis.finish();

    // No hops means nothing to average; decide would divide by zero.
    if (analysis.hopTotal() == 0.0)
        return ExitNoKey;
    // camelotCode gives null for SILENCE, so input without tonal content prints nothing and ends
    // with ExitNoKey.
    const char* code = camelotCode(analysis.decide());
    if (!code)
        return ExitNoKey;
    std::fputs(code, output);
    std::fflush(output);
    return ExitKeyFound;
}

} // namespace

int runKeyDetection(int argc, const char* const* argv, std::FILE* input, std::FILE* output,
                    std::FILE* errors) {
    const CommandLine line = parseCommandLine(argc, argv);
    if (!line.valid) {
        std::fputs(usageText(argc > 0 ? argv[0] : nullptr).c_str(), errors);
        std::fflush(errors);
        return ExitUsage;
    }
#ifdef _WIN32
    // Binary mode keeps the C runtime from translating bytes of the PCM stream or the printed
    // code.
    _setmode(_fileno(input), _O_BINARY);
    _setmode(_fileno(output), _O_BINARY);
#endif
    // Nothing but the code ever goes to `output`; what went wrong goes to
    // `errors`, one line.
    const char* program = argc > 0 && argv[0] ? argv[0] : "tonalprobe";
    const auto fail = [&](const std::string& why) {
        std::fprintf(errors, "%s: %s\n", program, why.c_str());
        std::fflush(errors);
        return ExitFailure;
    };
    try {
        return analyse(line, input, output);
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const InputError& e) {
        return fail(e.what());
    } catch (const std::exception& e) {
        return fail(std::string("the key analysis failed: ") + e.what());
    }
}

} // namespace Tonalprobe
