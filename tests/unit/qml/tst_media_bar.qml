import QtQuick
import QtTest
import Sonavell
import SonavellTest

// The media bar on its own, against the app's real services with nothing
// loaded: the idle texts, the progress bar's press-to-time rule, the volume
// slider's press, drag and ends, the repeat button's cycle, the wheel and the
// resize limits.
// The page is the window's background: the bar's panels are drawn by the
// window's clear colour, not by rectangles of their own.
Rectangle {
    id: page
    width: 1200
    height: 400
    color: AppTheme.windowBackground

    Component {
        id: mediaBar
        MediaBar { width: page.width; y: page.height - height }
    }
    Component {
        id: slider
        VolumeSlider { x: 50; y: 50; width: 100; height: 20 }
    }
    Component {
        id: progressBar
        ProgressBar { width: 420; height: 20 }
    }
    Component {
        id: infoBar
        InfoBar { width: 600 }
    }

    PlaybackFixture { id: playback }

    TestCase {
        name: "MediaBar"
        when: windowShown

        function part(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found
        }

        function test_idle() {
            const bar = createTemporaryObject(mediaBar, page)
            verify(bar)
            compare(AudioService.state, Enums.AudioPlayerState.idle)
            compare(part(bar, "elapsed").text, "--:--")
            compare(part(bar, "total").text, "--:--")
            // Nothing to show above the controls while nothing is known.
            compare(part(bar, "waveformStrip").height, 0)
            compare(part(bar, "infoBar").height, 0)
            verify(part(bar, "controlBar").height > 0)
        }

        // Pixels of the play button clearly brighter than its background.
        function glyphPixels(button) {
            const image = grabImage(page)
            const at = button.mapToItem(page, 0, 0)
            const background = image.pixel(at.x + 2, at.y + 2)
            let lit = 0
            for (let y = 0; y < button.height; ++y)
                for (let x = 0; x < button.width; ++x)
                    if (image.pixel(at.x + x, at.y + y).hslLightness > background.hslLightness + 0.2)
                        ++lit
            return lit
        }

        function test_playButtonDrawsItsGlyph() {
            const bar = createTemporaryObject(mediaBar, page)
            const play = part(bar, "playPause")
            waitForRendering(bar)
            // The large variant: a 30 px glyph in a 44 px box.
            compare(play.height, 44)
            compare(part(play, "icon").size, 30)
            const idle = glyphPixels(play)
            verify(idle > 100, "play glyph pixels: " + idle)

            playback.playAudio("/m/a.wav")
            tryCompare(AudioService, "state", Enums.AudioPlayerState.playing)
            compare(part(play, "icon").source, "assets/icons/glyphs/pause.svg")
            waitForRendering(bar)
            const playing = glyphPixels(play)
            verify(playing > 100, "pause glyph pixels: " + playing)
            playback.stopAll()
        }

        function test_audioRowFitsTheBar() {
            // The progress bar leaves exactly the room the other controls
            // and their spacing take: the last one ends at the row's edge.
            const bar = createTemporaryObject(mediaBar, page)
            const row = part(bar, "controlRow").item
            waitForRendering(bar)
            const last = row.children[row.children.length - 1]
            fuzzyCompare(last.x + last.width, row.width, 0.5)
            verify(part(bar, "progress").width > 100)
        }

        function test_progressTarget_data() {
            // Usable width 400 on a 420 px bar, 60 s.
            return [
                { tag: "left margin", offset: -10, duration: 60000, usable: 400, ms: 0 },
                { tag: "start", offset: 0, duration: 60000, usable: 400, ms: 0 },
                { tag: "10 px", offset: 10, duration: 60000, usable: 400, ms: 1500 },
                { tag: "end", offset: 400, duration: 60000, usable: 400, ms: 60000 },
                { tag: "beyond", offset: 900, duration: 60000, usable: 400, ms: 60000 },
                { tag: "fractional duration", offset: 200, duration: 1000.9, usable: 400, ms: 500 },
                { tag: "zero duration", offset: 100, duration: 0, usable: 400, ms: -1 },
                { tag: "zero usable", offset: 0, duration: 60000, usable: 0, ms: -1 }
            ]
        }
        function test_progressTarget(data) {
            const bar = createTemporaryObject(progressBar, page)
            compare(bar.msAt(data.offset, data.duration, data.usable), data.ms)
        }

        function test_progressOffsets() {
            const bar = createTemporaryObject(progressBar, page)
            compare(bar.usableWidth, 400)
            compare(bar.offsetAt(0), 0)
            compare(bar.offsetAt(10), 0)
            compare(bar.offsetAt(410), 400)
            compare(bar.offsetAt(500), 400)
            bar.width = 12
            compare(bar.usableWidth, 0)
        }

        function test_volumeSlider() {
            AudioService.setVolume(0.5)
            const s = createTemporaryObject(slider, page)
            const fill = part(s, "fill")
            // A press sets the level at once.
            mousePress(s, 20, 10)
            tryCompare(AudioService, "volume", 0.2)
            // The drag's start takes the pointer's level without setting it.
            mouseMove(s, 60, 10, -1, Qt.LeftButton)
            verify(s.dragging)
            compare(AudioService.volume, 0.2)
            compare(fill.width, 60)
            // Each further move sets the players.
            mouseMove(s, 70, 10, -1, Qt.LeftButton)
            compare(AudioService.volume, 0.7)
            // Beyond the ends: 1 and 0.
            mouseMove(s, 400, 10, -1, Qt.LeftButton)
            compare(AudioService.volume, 1)
            mouseMove(s, -300, 10, -1, Qt.LeftButton)
            compare(AudioService.volume, 0)
            mouseRelease(s, -300, 10)
            verify(!s.dragging)
            compare(AudioService.volume, 0)
            AudioService.setVolume(0.5)
            compare(fill.width, 50)
        }

        function test_repeatCycle() {
            const bar = createTemporaryObject(mediaBar, page)
            const repeat = part(bar, "repeat")
            const looks = {}
            looks[Enums.RepeatMode.off] = ["assets/icons/controlbar/repeat.svg", "Repeat: off", false]
            looks[Enums.RepeatMode.all] = ["assets/icons/controlbar/repeat.svg", "Repeat all tracks", true]
            looks[Enums.RepeatMode.one] = ["assets/icons/controlbar/repeat_one.svg", "Repeat current track", true]
            const order = [Enums.RepeatMode.off, Enums.RepeatMode.all, Enums.RepeatMode.one, Enums.RepeatMode.off]
            while (AudioService.repeatMode !== Enums.RepeatMode.off)
                AudioService.cycleRepeat()
            for (let i = 0; i < order.length; ++i) {
                if (i > 0)
                    repeat.tap()
                compare(AudioService.repeatMode, order[i])
                const look = looks[order[i]]
                compare(repeat.svgAsset, look[0])
                compare(repeat.tooltip, look[1])
                compare(repeat.active, look[2])
            }
        }

        function test_wheel_data() {
            return [
                { tag: "down lowers", deltas: [-120], volume: 0.45 },
                { tag: "up raises", deltas: [120], volume: 0.55 },
                { tag: "horizontal only", deltas: [0], volume: 0.5 },
                { tag: "thirds add up", deltas: [-40, -40, -40], volume: 0.45 }
            ]
        }
        function test_wheel(data) {
            AudioService.setVolume(0.5)
            const bar = createTemporaryObject(mediaBar, page)
            const area = part(bar, "wheelArea")
            for (const d of data.deltas)
                mouseWheel(area, area.width / 2, area.height / 2, 0, d)
            tryVerify(() => Math.abs(AudioService.volume - data.volume) < 1e-9, 1000,
                      "volume " + AudioService.volume)
            AudioService.setVolume(0.5)
        }

        function test_infoBarResize_data() {
            return [
                { tag: "up grows", start: 100, dy: -20, height: 120 },
                { tag: "down shrinks", start: 100, dy: 20, height: 80 },
                { tag: "stops at 130", start: 100, dy: -300, height: 130 },
                { tag: "stops at 72", start: 100, dy: 300, height: 72 }
            ]
        }
        function test_infoBarResize(data) {
            const bar = createTemporaryObject(infoBar, page)
            compare(bar.heightFor(data.start, 500, 500 + data.dy), data.height)
            verify(bar.barHeight >= 72 && bar.barHeight <= 130)
        }
    }
}
