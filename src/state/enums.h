/*
 * Declares the program's shared enumerations and registers them with Qt's meta-object system, so
 * QML can use them as `Enums` and C++ can turn any value into its key text and back. The accent
 * colours and spectrum types also get display texts (and, for accents, a colour) in tables indexed
 * by the enumerator's integer value. Persistence reads and writes these enumerations as text
 * through the helpers here.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <array>
#include <optional>

// The shared enumerations. Settings store them by value name (the accent by
// its label); an unrecognised stored text falls back to the caller's default.
namespace Sonavell {
Q_NAMESPACE
QML_NAMED_ELEMENT(Enums)

enum class AccentColors {
    teal, beige, white, red, orange, yellow, acidLime, lime, brightTeal, cyan, blue, indigo, purple, pink
};
Q_ENUM_NS(AccentColors)

enum class SpectrumType { filledWave, glowCurve, bars, peakHold, dots, oscilloscope, waterfall };
Q_ENUM_NS(SpectrumType)

enum class RepeatMode { off, one, all };
Q_ENUM_NS(RepeatMode)

enum class ContentVisualizerMode { analyzers, analyzersArtwork, artwork };
Q_ENUM_NS(ContentVisualizerMode)

enum class ContentVuMeterMode { off, themed, daw };
Q_ENUM_NS(ContentVuMeterMode)

enum class SettingsTab { general, audioOutput, about };
Q_ENUM_NS(SettingsTab)

enum class StreamKind { none, youtube, youtubeLive, soundcloud, stream, radio };
Q_ENUM_NS(StreamKind)

enum class AudioPlayerState { idle, playing, paused, stopped };
Q_ENUM_NS(AudioPlayerState)

// Outcome of one tag write. `partial`: the file was rewritten, but its format
// does not keep some of the fields asked for (the message names them).
enum class WriteStatus { ok, dbOnly, missing, readOnly, failed, partial };
Q_ENUM_NS(WriteStatus)

} // namespace Sonavell

namespace Sonavell::Enums {

// One accent choice: its enumerator, the label shown and stored for it, and its ARGB colour.
struct AccentPreset {
    AccentColors value;
    const char* label;
    QRgb color;
};

// Entry i must describe the enumerator whose value is i, because accentColor and accentLabel index
// the table by the enumerator with no search.
inline constexpr std::array<AccentPreset, 14> accentPresets{{
    {AccentColors::teal, "Teal", 0xFF80CBC4},
    {AccentColors::beige, "Beige", 0xFFE9A581},
    {AccentColors::white, "White", 0xFFAFAFAF},
    {AccentColors::red, "Red", 0xFFF85044},
    {AccentColors::orange, "Orange", 0xFFFF7042},
    {AccentColors::yellow, "Yellow", 0xFFFFCF3D},
    {AccentColors::acidLime, "Acid Lime", 0xFFC6FF00},
    {AccentColors::lime, "Lime", 0xFF39EA5F},
    {AccentColors::brightTeal, "Bright Teal", 0xFF64FFDA},
    {AccentColors::cyan, "Cyan", 0xFF57D7FF},
    {AccentColors::blue, "Blue", 0xFF5393FF},
    {AccentColors::indigo, "Indigo", 0xFF758AFF},
    {AccentColors::purple, "Purple", 0xFFB54DFF},
    {AccentColors::pink, "Pink", 0xFFFF669E},
}};

// Neither lookup checks its range, so the argument must be one of the fourteen declared
// enumerators.
inline QColor accentColor(AccentColors a) { return QColor::fromRgba(accentPresets[size_t(a)].color); }
inline QString accentLabel(AccentColors a) { return QString::fromLatin1(accentPresets[size_t(a)].label); }
// Compares the whole label exactly, in table order; "Acid Lime" gives acidLime, while "acid lime"
// or an empty text gives nullopt.
inline std::optional<AccentColors> accentFromLabel(const QString& label) {
    for (const auto& p : accentPresets)
        if (label == QLatin1String(p.label))
            return p.value;
    return std::nullopt;
}

// In SpectrumType declaration order: index 3 is peakHold, so spectrumLabel(SpectrumType::peakHold)
// gives "Peak Hold".
inline constexpr std::array<const char*, 7> spectrumLabels{
    "Filled Wave", "Glow Curve", "Bars", "Peak Hold", "Dots", "Oscilloscope", "Waterfall"};
inline QString spectrumLabel(SpectrumType t) { return QString::fromLatin1(spectrumLabels[size_t(t)]); }

// The value name ("all") and the text form ("RepeatMode.all").
template <class E> QString valueName(E value) {
    // Takes the key from the registered meta-enum, so it follows the enumerator's spelling in the
    // declaration (RepeatMode::all gives "all").
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(value)));
}
template <class E> QString textForm(E value) {
    const QMetaEnum m = QMetaEnum::fromType<E>();
    // Puts the enumeration's name in front of the key with a dot, e.g. ContentVuMeterMode::daw
    // gives "ContentVuMeterMode.daw".
    return QString::fromLatin1(m.enumName()) + QLatin1Char('.') + QString::fromLatin1(m.valueToKey(int(value)));
}
template <class E> std::optional<E> fromValueName(const QString& name) {
    bool ok = false;
    // keyToValue sets ok only when the text is exactly one of the keys, so an unknown name such as
    // "shuffle" gives nullopt rather than a value cast from a failure code.
    const int v = QMetaEnum::fromType<E>().keyToValue(name.toLatin1().constData(), &ok);
    if (!ok)
        return std::nullopt;
    return E(v);
}

} // namespace Sonavell::Enums
