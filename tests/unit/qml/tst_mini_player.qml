import QtQuick
import QtTest
import Sonavell

// The mini player's screens against the app's real services with nothing
// loaded: the thin bars' press and drag rules, the video controls' timer,
// the local mute and the wheel.
Item {
    id: page
    width: 800
    height: 500

    Component {
        id: thinBar
        MiniThinBar { x: 50; y: 50; width: 100; height: 12 }
    }
    Component {
        id: videoWindow
        MiniPlayerVideo { x: 100; y: 100; width: 320; height: 180; hideDelayMs: 300 }
    }
    Component {
        id: audioBar
        MiniPlayerAudio { x: 20; y: 20; width: 400; height: 64 }
    }

    TestCase {
        name: "MiniPlayer"
        when: windowShown

        function part(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found
        }
        function near(a, b) { return Math.abs(a - b) < 1e-9 }

        SignalSpy { id: appliedSpy; signalName: "applied" }
        SignalSpy { id: restoreSpy; signalName: "restore" }

        function cleanup() {
            AudioService.setVolume(0.5)
            VideoService.setVolume(0.5)
        }

        // A press at 20, a drag through 50 and 70, a release at 80: a seek
        // bar applies the press and then the drag's end once; a volume bar
        // follows every step.
        function test_thinBarDrag_data() {
            return [
                { tag: "seek bar", seekBar: true, applied: [0.2, 0.8] },
                { tag: "volume bar", seekBar: false, applied: [0.2, 0.5, 0.7, 0.8] }
            ]
        }
        function test_thinBarDrag(data) {
            const bar = createTemporaryObject(thinBar, page, { seekBar: data.seekBar })
            appliedSpy.target = bar
            appliedSpy.clear()
            mousePress(bar, 20, 6)
            mouseMove(bar, 50, 6)
            mouseMove(bar, 70, 6)
            verify(bar.dragging)
            mouseMove(bar, 80, 6)
            if (data.seekBar) {
                // Only the fill follows until the release.
                compare(appliedSpy.count, 1)
                compare(part(bar, "fill").width, 80)
            }
            mouseRelease(bar, 80, 6)
            verify(!bar.dragging)
            const got = []
            for (let i = 0; i < appliedSpy.count; ++i)
                got.push(Math.round(appliedSpy.signalArguments[i][0] * 100) / 100)
            // The drag's first step may land on the threshold point: compare
            // the ends and, for a volume bar, that it followed.
            compare(got[0], data.applied[0])
            compare(got[got.length - 1], data.applied[data.applied.length - 1])
            if (data.seekBar)
                compare(got.length, 2)
            else
                verify(got.length >= 3, JSON.stringify(got))
        }

        function test_thinBarClampsAndThickens() {
            const bar = createTemporaryObject(thinBar, page, { value: 1.7 })
            compare(part(bar, "fill").width, 100)
            compare(part(bar, "line").height, 3)
            mouseMove(bar, 50, 6)
            tryCompare(part(bar, "line"), "height", 8)
            // A drag past the end applies 1, not more.
            appliedSpy.target = bar
            appliedSpy.clear()
            mousePress(bar, 90, 6)
            mouseMove(bar, 120, 6)
            mouseMove(bar, 180, 6)
            mouseRelease(bar, 180, 6)
            compare(appliedSpy.signalArguments[appliedSpy.count - 1][0], 1)
        }

        function test_controlsHideAfterTheLastMove() {
            const win = createTemporaryObject(videoWindow, page)
            verify(!win.controlsVisible)
            mouseMove(win, 100, 90)
            verify(win.controlsVisible)
            wait(200)
            mouseMove(win, 120, 90) // starts the delay afresh
            wait(200)
            verify(win.controlsVisible, "hid before the delay after the last move")
            tryCompare(win, "controlsVisible", false, 1000)
            mouseMove(win, 130, 90)
            verify(win.controlsVisible)
            mouseMove(page, 10, 10) // leaving hides at once
            verify(!win.controlsVisible)
        }

        // The local mute gives back the volume set before it, whatever the
        // wheel did meanwhile, and never outlives the window.
        function test_localMute_data() {
            return [
                { tag: "mute, unmute", steps: ["mute", "mute"], volume: 0.5, muted: false },
                { tag: "wheel while muted", steps: ["mute", "wheelUp", "wheelUp", "mute"], volume: 0.5, muted: false },
                // No video here: the level kept is the audio engine's.
                { tag: "keeps the audio engine's level without a video", audio: 0.3, steps: ["mute", "mute"],
                  volume: 0.3, muted: false },
                { tag: "muted: the volume is 0", steps: ["mute"], volume: 0, muted: true },
                { tag: "leaving while muted", steps: ["mute", "destroy"], volume: 0.5, muted: true },
                { tag: "leaving after a wheel step while muted", steps: ["mute", "wheelUp", "destroy"], volume: 0.5, muted: true }
            ]
        }
        function test_localMute(data) {
            VideoService.setVolume(0.5)
            const audio = data.audio !== undefined ? data.audio : 0.5
            AudioService.setVolume(audio)
            tryVerify(() => near(AudioService.volume, audio))
            let win = videoWindow.createObject(page)
            // The flag as it was last seen, before the window went.
            let muted = false
            for (const step of data.steps) {
                if (step === "mute") {
                    mouseMove(win, 100, 90)
                    mouseClick(part(win, "muteButton"))
                } else if (step === "wheelUp") {
                    const before = VideoService.volume
                    mouseWheel(win, 100, 90, 0, 120)
                    tryVerify(() => near(VideoService.volume, Math.min(1, before + 0.05)), 1000,
                              "wheel: " + before + " -> " + VideoService.volume)
                } else if (step === "destroy") {
                    win.destroy()
                    win = null
                    wait(0)
                }
                if (win)
                    muted = win.localMuted
            }
            tryVerify(() => near(VideoService.volume, data.volume), 1000, "volume " + VideoService.volume)
            compare(muted, data.muted)
            if (win)
                win.destroy()
        }

        // Up raises, down lowers; a sideways scroll counts as up.
        function test_wheel_data() {
            return [
                { tag: "down lowers", dx: 0, dy: -120, volume: 0.45 },
                { tag: "up raises", dx: 0, dy: 120, volume: 0.55 },
                { tag: "sideways raises", dx: 120, dy: 0, volume: 0.55 },
                { tag: "sideways the other way raises too", dx: -120, dy: 0, volume: 0.55 }
            ]
        }
        function test_wheel(data) {
            // The audio bar steps the audio engine, the video window the
            // video service.
            for (const [make, service] of [[audioBar, AudioService], [videoWindow, VideoService]]) {
                service.setVolume(0.5)
                tryVerify(() => near(service.volume, 0.5), 1000)
                const view = createTemporaryObject(make, page)
                const area = part(view, "wheelArea")
                mouseWheel(area, 40, 30, data.dx, data.dy)
                tryVerify(() => near(service.volume, data.volume), 1000, "volume " + service.volume)
                view.destroy()
            }
        }

        function test_audioBarButtons() {
            const bar = createTemporaryObject(audioBar, page)
            restoreSpy.target = bar
            restoreSpy.clear()
            mouseClick(part(bar, "restoreButton"))
            compare(restoreSpy.count, 1)
            // The seek bar appears once the transport row is measured, as
            // wide as the row.
            tryVerify(() => bar.measuredControlsWidth > 0)
            compare(bar.measuredControlsWidth, part(bar, "transport").width)
            const seek = part(bar, "seekBar")
            compare(seek.width, bar.measuredControlsWidth - 8)
            compare(part(bar, "playPause").icon, "play_arrow")
        }

        function test_videoRestoreGivesTheVolumeBackFirst() {
            VideoService.setVolume(0.5)
            const win = createTemporaryObject(videoWindow, page)
            let volumeAtRestore = -1
            win.restore.connect(() => { volumeAtRestore = VideoService.volume })
            mouseMove(win, 100, 90)
            mouseClick(part(win, "muteButton"))
            tryVerify(() => near(VideoService.volume, 0))
            mouseClick(part(win, "restoreButton"))
            verify(near(volumeAtRestore, 0.5), "volume at restore " + volumeAtRestore)
        }
    }
}
