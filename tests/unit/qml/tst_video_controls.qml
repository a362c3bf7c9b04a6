import QtQuick
import QtTest
import Sonavell
import SonavellTest

// The video row's track drop-downs against the app's VideoService (its
// player faked): which items they offer, what they show as selected, when
// they are there at all, and what a choice asks of the player.
Item {
    id: page
    width: 1400
    height: 200

    PlaybackFixture { id: playback }

    Component {
        id: controls
        VideoControls { width: page.width; height: 56 }
    }

    TestCase {
        name: "VideoControls"
        when: windowShown

        function cleanup() {
            playback.stopAll()
        }

        function labels(dropdown) {
            return dropdown.items.map(item => item.label)
        }

        function open() {
            const row = createTemporaryObject(controls, page)
            verify(row)
            playback.playVideo("/m/v.mkv")
            return row
        }

        function test_subtitles_data() {
            const ger = { id: "1", language: "ger" }
            const sdh = { id: "2", title: "English SDH", language: "eng" }
            const bare = { id: "3" }
            const sidecar = { id: "1", title: "v.srt", external: true, file: "/m/v.srt" }
            return [
                { tag: "no tracks", subs: [], selected: "no", shown: false },
                { tag: "title, else language, else id", subs: [ger, sdh, bare], selected: "2", shown: true,
                  labels: ["OFF", "GER", "ENGLISH SDH", "3"], value: "2", label: "ENGLISH SDH" },
                { tag: "subtitles off", subs: [ger], selected: "no", shown: true,
                  labels: ["OFF", "GER"], value: "no", label: "OFF" },
                { tag: "selection not offered reads off", subs: [ger], selected: "auto", shown: true,
                  labels: ["OFF", "GER"], value: "no", label: "OFF" },
                // A file beside the video that the player loaded by itself.
                { tag: "sidecar file only", subs: [sidecar], selected: "1", shown: true,
                  labels: ["OFF", "V.SRT"], value: "1", label: "V.SRT" },
                { tag: "embedded and sidecar", subs: [ger, { id: "2", external: true, file: "/m/v.srt" }],
                  selected: "2", shown: true, labels: ["OFF", "GER", "2"], value: "2", label: "2" },
            ]
        }
        function test_subtitles(row) {
            const bar = open()
            playback.reportTracks([], row.subs, "auto", row.selected)
            const subs = findChild(bar, "subtitleTracks")
            compare(subs.visible, row.shown)
            if (!row.shown)
                return
            compare(subs.width, 120)
            compare(labels(subs), row.labels)
            compare(subs.value, row.value)
            compare(subs.shownLabel, row.label)
        }

        function test_subtitleChoice() {
            const bar = open()
            playback.reportTracks([], [{ id: "1", language: "ger" }, { id: "2", language: "fre" }], "auto", "1")
            const subs = findChild(bar, "subtitleTracks")
            subs.changed("2")
            verify(playback.videoCalls().includes("sid 2"))
            subs.changed("no")
            verify(playback.videoCalls().includes("sid no"))
        }

        function test_externalSubtitle() {
            const bar = open()
            playback.loadExternalSubtitle("/m/extra.srt")
            tryVerify(() => VideoService.externalSubtitleUri.endsWith("/m/extra.srt"))
            const uri = VideoService.externalSubtitleUri
            // The player lists the loaded file as a track of its own, beside
            // a file it found next to the video by itself.
            playback.reportTracks([], [{ id: "1", language: "ger" },
                                       { id: "2", title: "v.srt", external: true, file: "/m/v.srt" },
                                       { id: "3", title: "extra.srt", external: true, file: "/m/extra.srt" }],
                                  "auto", "3")
            const subs = findChild(bar, "subtitleTracks")
            verify(subs.visible)
            compare(labels(subs), ["OFF", "EXTERNAL", "GER", "V.SRT"])
            compare(subs.value, uri)
            compare(subs.shownLabel, "EXTERNAL")

            // Picking the loaded file again keeps it.
            const before = playback.videoCalls().length
            subs.changed(uri)
            compare(playback.videoCalls().length, before)
            compare(VideoService.externalSubtitleUri, uri)

            subs.changed("no")
            verify(playback.videoCalls().includes("sid no"))
            compare(VideoService.externalSubtitleUri, "")
            // Forgotten, the loaded file is a track like the others.
            compare(labels(subs), ["OFF", "GER", "V.SRT", "EXTRA.SRT"])
        }

        function test_externalOnlyShowsTheDropdown() {
            const bar = open()
            playback.loadExternalSubtitle("/m/extra.srt")
            tryVerify(() => VideoService.externalSubtitleUri.endsWith("/m/extra.srt"))
            const subs = findChild(bar, "subtitleTracks")
            verify(subs.visible)
            compare(labels(subs), ["OFF", "EXTERNAL"])
        }

        function test_audioTracks_data() {
            return [
                { tag: "one track", audio: [{ id: "1", language: "eng" }], selected: "1", shown: false },
                { tag: "two tracks", audio: [{ id: "1", language: "ger" }, { id: "2", title: "Commentary" }],
                  selected: "1", shown: true, labels: ["GER", "COMMENTARY"], label: "GER" },
                { tag: "player still choosing", audio: [{ id: "1", language: "ger" }, { id: "2" }],
                  selected: "auto", shown: true, labels: ["GER", "2"], label: "AUDIO" },
            ]
        }
        function test_audioTracks(row) {
            const bar = open()
            playback.reportTracks(row.audio, [], row.selected, "no")
            const audio = findChild(bar, "audioTracks")
            compare(audio.visible, row.shown)
            if (!row.shown)
                return
            compare(audio.width, 120)
            compare(labels(audio), row.labels)
            compare(audio.shownLabel, row.label)
            audio.changed("2")
            verify(playback.videoCalls().includes("aid 2"))
        }

        function test_progressBarMakesRoom() {
            // The drop-downs take their width from the progress bar, so the
            // row never runs past its right edge.
            const bar = open()
            const right = () => bar.children[bar.children.length - 1]
            playback.reportTracks([{ id: "1" }, { id: "2" }], [{ id: "3" }], "1", "3")
            waitForRendering(bar)
            const last = right()
            verify(last.x + last.width <= bar.width + 0.5, (last.x + last.width) + " > " + bar.width)
        }
    }
}
