import QtQuick
import Sonavell

// The overview waveform under the fixed playhead in the middle; the strip
// around it owns zoom, scrubbing and position.
WaveformPainterItem {
}
