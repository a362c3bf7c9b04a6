import QtQuick
import QtTest
import Sonavell
import SonavellTest

// The content area against the app's own services (their players faked):
// which child shows for video, playing, paused and stopped; the blank area's
// tap; the visualizer's layers by mode and VU meter settings (inset, meter
// width, colour and look, cover or note); the pause and resume fades; the
// video view's mouse.
Item {
    id: page
    width: 800
    height: 450

    PlaybackFixture { id: playback }

    Component {
        id: content
        Content { width: page.width; height: page.height }
    }
    Component {
        id: visualizer
        AudioVisualizer { width: page.width; height: page.height }
    }
    Component {
        id: videoView
        VideoPlayerView { width: page.width; height: page.height }
    }
    Component {
        id: miniVideo
        MiniPlayerVideo { width: page.width; height: page.height }
    }

    TestCase {
        name: "ContentArea"
        when: windowShown

        function init() {
            AppState.setContentVisualizerMode(Enums.ContentVisualizerMode.analyzersArtwork)
            AppState.setContentVuMeter(Enums.ContentVuMeterMode.themed)
            AppState.setContentVuMeterWide(false)
            AppState.setContentAnalyzerDaw(false)
            if (AppState.videoFullscreen)
                AppState.exitVideoFullscreen()
        }

        function cleanup() {
            playback.stopAll()
            if (AppState.videoFullscreen)
                AppState.exitVideoFullscreen()
        }

        // Plays, then takes the steps: "pause" toggles, "stop" stops.
        function drive(steps) {
            for (const step of steps) {
                if (step === "play")
                    playback.playAudio("/m/a.wav")
                else if (step === "pause")
                    AudioService.playOrPause()
                else if (step === "stop")
                    playback.stopAudio()
                else if (step === "video")
                    playback.playVideo("/m/v.mkv")
            }
        }

        function test_contentSwitch_data() {
            const S = Enums.AudioPlayerState
            return [
                { tag: "video at once", steps: ["video"], state: S.idle, shows: "video" },
                { tag: "video over playing audio", steps: ["play", "video"], state: -1, shows: "video" },
                { tag: "playing", steps: ["play"], state: S.playing, shows: "visualizer" },
                { tag: "paused", steps: ["play", "pause"], state: S.paused, shows: "visualizer" },
                { tag: "stopped", steps: ["play", "stop"], state: -1, shows: "blank" },
                { tag: "nothing", steps: [], state: S.idle, shows: "blank" },
            ]
        }
        function test_contentSwitch(row) {
            const c = createTemporaryObject(content, page)
            verify(c)
            const video = findChild(c, "contentVideo")
            const vis = findChild(c, "contentVisualizer")
            const blank = findChild(c, "contentBlank")
            const startedWithAudio = row.steps.length > 0 && row.steps[0] === "play"
            if (startedWithAudio) {
                drive(["play"])
                tryCompare(vis, "opacity", 1, 2000)
            }
            drive(row.steps.slice(startedWithAudio ? 1 : 0))
            if (row.state >= 0)
                tryCompare(AudioService, "state", row.state)

            if (row.shows === "video") {
                // No transition: the view is there in the same turn.
                verify(video.active)
                verify(video.item)
                verify(!vis.parent.visible)
                return
            }
            verify(!video.active)
            if (row.shows === "visualizer") {
                verify(vis.active)
                tryCompare(vis, "opacity", 1, 2000)
                compare(blank.opacity, 0)
                verify(!blank.enabled)
                return
            }
            if (startedWithAudio) {
                // The visualizer fades out over the blank area, not at once.
                verify(vis.active)
                verify(vis.opacity > 0.5, "opacity " + vis.opacity)
                wait(150)
                verify(vis.opacity > 0 && vis.opacity < 1, "opacity " + vis.opacity)
            }
            tryCompare(vis, "opacity", 0, 2000)
            tryCompare(vis, "active", false)
            compare(blank.opacity, 1)
            verify(blank.enabled)
        }

        function test_blankTapBlursTheQueue() {
            const c = createTemporaryObject(content, page)
            const blank = findChild(c, "contentBlank")
            const before = AppState.queueBlurNonce
            mouseClick(c, 200, 200)
            compare(AppState.queueBlurNonce, before + 1)
            // The tap also takes the focus, and keys stop there.
            verify(blank.activeFocus)
            keyClick(Qt.Key_A)
            mouseClick(c, 10, 10, Qt.RightButton)
            compare(AppState.queueBlurNonce, before + 2)
        }

        function test_pauseFadesAnalyzerAndMeter() {
            AppState.setContentVisualizerMode(Enums.ContentVisualizerMode.analyzers)
            const v = createTemporaryObject(visualizer, page)
            const analyzer = findChild(v, "contentAnalyzer")
            const meter = findChild(v, "contentMeter")
            verify(analyzer && meter)
            compare(analyzer.opacity, 0)

            playback.playAudio("/m/a.wav")
            tryCompare(AudioService, "state", Enums.AudioPlayerState.playing)
            tryCompare(analyzer, "opacity", 1, 2000)
            tryCompare(meter, "opacity", 1, 2000)

            AudioService.playOrPause()
            tryCompare(AudioService, "state", Enums.AudioPlayerState.paused)
            // Paused keeps the visualizer; the two fade, they do not jump.
            verify(analyzer.opacity > 0.3, "opacity " + analyzer.opacity)
            tryCompare(analyzer, "opacity", 0, 2000)
            tryCompare(meter, "opacity", 0, 2000)

            AudioService.playOrPause()
            tryCompare(AudioService, "state", Enums.AudioPlayerState.playing)
            verify(analyzer.opacity < 0.7, "opacity " + analyzer.opacity)
            tryCompare(analyzer, "opacity", 1, 2000)
            tryCompare(meter, "opacity", 1, 2000)
        }

        function test_layers_data() {
            const M = Enums.ContentVisualizerMode
            const V = Enums.ContentVuMeterMode
            return [
                { tag: "analyzers, meter off", mode: M.analyzers, vu: V.off, wide: false, inset: 0, analyzer: true, framed: false },
                { tag: "analyzers, narrow themed", mode: M.analyzers, vu: V.themed, wide: false, inset: 28, analyzer: true, framed: false },
                { tag: "analyzers+artwork, wide daw", mode: M.analyzersArtwork, vu: V.daw, wide: true, inset: 56, analyzer: true, framed: false },
                { tag: "artwork, narrow daw", mode: M.artwork, vu: V.daw, wide: false, inset: 28, analyzer: false, framed: true },
                { tag: "artwork, meter off", mode: M.artwork, vu: V.off, wide: true, inset: 0, analyzer: false, framed: true },
            ]
        }
        function test_layers(row) {
            AppState.setContentVisualizerMode(row.mode)
            AppState.setContentVuMeter(row.vu)
            AppState.setContentVuMeterWide(row.wide)
            const v = createTemporaryObject(visualizer, page)
            verify(v)

            const analyzerLoader = findChild(v, "analyzerLoader")
            compare(analyzerLoader.active, row.analyzer)
            if (row.analyzer) {
                const analyzer = findChild(v, "contentAnalyzer")
                verify(analyzer)
                compare(analyzer.x + analyzer.width, page.width - row.inset)
                compare(analyzer.barCount, 128)
                fuzzyCompare(analyzer.decay, 0.02, 1e-9)
                fuzzyCompare(analyzer.smoothing, 0.55, 1e-9)
                compare(Math.round(analyzer.color.a * 255), 180)
                // Nothing plays: faded out.
                tryCompare(analyzer, "opacity", 0)
            }
            compare(findChild(v, "framedArtwork").visible, row.framed)
            // No track, no cover: the note stands in for the framed cover.
            compare(findChild(v, "noArtworkNote").visible, row.framed)

            const meter = findChild(v, "contentMeter")
            if (row.vu === Enums.ContentVuMeterMode.off) {
                verify(!meter)
                return
            }
            verify(meter)
            compare(meter.width, row.inset)
            compare(meter.mapToItem(v, 0, 0).x, page.width - row.inset)
            compare(meter.height, page.height)
            const daw = row.vu === Enums.ContentVuMeterMode.daw
            compare(meter.effectiveDawMode, daw)
            if (daw) {
                compare(meter.color, Qt.rgba(1, 1, 1, 160 / 255))
            } else {
                compare(Math.round(meter.color.a * 255), 180)
                compare(meter.color.r, AppState.displayedAccent.r)
            }
        }

        // The content view and the mini video window share the overlay; they
        // differ only in where it sits.
        function test_subtitleOverlay_data() {
            return [
                { tag: "in the window", view: videoView, fullscreen: false, gap: 0, side: 0 },
                { tag: "full screen", view: videoView, fullscreen: true, gap: 100, side: 0 },
                { tag: "mini video window", view: miniVideo, fullscreen: false, gap: 24, side: 16 },
            ]
        }
        function test_subtitleOverlay(row) {
            const v = createTemporaryObject(row.view, page)
            const box = findChild(v, "subtitleBox")
            const line = findChild(v, "subtitleText")
            verify(!box.visible)
            playback.playVideo("/m/v.mkv")
            if (row.fullscreen)
                AppState.toggleVideoFullscreen()
            compare(AppState.videoFullscreen, row.fullscreen)

            playback.showSubtitle("Hello there")
            compare(VideoService.subtitleText, "Hello there")
            compare(line.text, "Hello there")
            verify(box.visible)
            compare(box.y + box.height, page.height - row.gap)
            fuzzyCompare(box.x + box.width / 2, page.width / 2, 0.5)
            verify(box.width > 0 && box.width < page.width)
            compare(line.font.pixelSize, 32)
            compare(line.lineHeight, 1.4)
            compare(line.color, Qt.rgba(1, 1, 1, 1))
            compare(Math.round(box.color.a * 255), 0xAA)

            // A long cue wraps inside the view instead of running off it.
            playback.showSubtitle("word ".repeat(80))
            compare(box.width, page.width - 2 * row.side)
            compare(box.x, row.side)
            verify(line.lineCount > 1)
            compare(box.y + box.height, page.height - row.gap)

            playback.showSubtitle("")
            verify(!box.visible)
            // A new video starts without the last one's cue.
            playback.showSubtitle("left over")
            playback.playVideo("/m/w.mkv")
            compare(VideoService.subtitleText, "")
            verify(!box.visible)
        }

        function test_videoDoubleClickTogglesFullscreen() {
            const v = createTemporaryObject(videoView, page)
            verify(!AppState.videoFullscreen)
            mouseDoubleClickSequence(v, 100, 100)
            verify(AppState.videoFullscreen)
            mouseDoubleClickSequence(v, 100, 100)
            verify(!AppState.videoFullscreen)
        }
    }
}
