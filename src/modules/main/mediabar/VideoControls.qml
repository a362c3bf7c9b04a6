import QtQuick
import Sonavell

// The control row while a video is active.
Row {
    id: root

    readonly property bool known: VideoService.playing || VideoService.duration > 0
    // Hidden, the elapsed time holds still, as the seek bar does.
    property real shownPositionMs: 0
    Binding on shownPositionMs {
        when: root.visible
        value: VideoService.position
        restoreMode: Binding.RestoreNone
    }
    readonly property string elapsedText: known
        ? Utilities.formatDuration(shownPositionMs, VideoService.duration) : "--:--"
    readonly property string totalText: known
        ? Utilities.formatDuration(VideoService.duration, VideoService.duration) : "--:--"
    // The width of everything but the progress bar, with the spacing
    // around each shown control.
    readonly property real fixedWidth: {
        let w = 0
        for (let i = 0; i < children.length; ++i) {
            const c = children[i]
            if (c !== progress && c.visible)
                w += c.width + spacing
        }
        return w
    }

    // A track's label: its title, else its language, else its id.
    function trackLabel(track) {
        return (track.title || track.language || track.id).toUpperCase()
    }
    readonly property string externalUri: VideoService.externalSubtitleUri
    // "OFF", the loaded file, then every subtitle track the player has,
    // files it found beside the video included. The loaded file's own track
    // entry is left out: it is the EXTERNAL item.
    readonly property var subtitleItems: {
        const items = [{ value: "no", label: "OFF", enabled: true }]
        if (externalUri !== "")
            items.push({ value: externalUri, label: "EXTERNAL", enabled: true })
        for (const t of VideoService.subtitleTracks) {
            if (t.id === "no" || t.id === "auto" || t.id === externalUri || t.loaded)
                continue
            items.push({ value: t.id, label: trackLabel(t), enabled: true })
        }
        return items
    }
    readonly property string subtitleValue: {
        const v = externalUri !== "" ? externalUri : VideoService.subtitleTrackId
        return subtitleItems.some(item => item.value === v) ? v : "no"
    }
    // The video's own audio tracks; "auto" and "no" are the player's entries,
    // not choices a listener makes here (mute is beside it).
    readonly property var audioItems: {
        const items = []
        for (const t of VideoService.audioTracks)
            if (t.id !== "auto" && t.id !== "no")
                items.push({ value: t.id, label: trackLabel(t), enabled: true })
        return items
    }

    spacing: 6

    ZButton {
        id: previous
        anchors.verticalCenter: parent.verticalCenter
        icon: "skip_previous"
        variant: ButtonVariant.medium
        onTap: PlaybackController.previous()
    }
    ZButton {
        id: play
        objectName: "playPause"
        anchors.verticalCenter: parent.verticalCenter
        icon: VideoService.playing ? "pause" : "play_arrow"
        variant: ButtonVariant.large
        onTap: VideoService.playOrPause()
    }
    ZButton {
        id: next
        anchors.verticalCenter: parent.verticalCenter
        icon: "skip_next"
        variant: ButtonVariant.medium
        onTap: PlaybackController.next()
    }
    Item { width: 10; height: 1 }
    TimeText {
        id: elapsed
        objectName: "elapsed"
        anchors.verticalCenter: parent.verticalCenter
        text: root.elapsedText
    }
    ProgressBar {
        id: progress
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, root.width - root.fixedWidth)
        height: 20
    }
    TimeText {
        id: total
        objectName: "total"
        anchors.verticalCenter: parent.verticalCenter
        text: root.totalText
    }
    Item { width: 10; height: 1 }
    ZToggleButton {
        id: subtitleFile
        anchors.verticalCenter: parent.verticalCenter
        svgAsset: "assets/icons/controlbar/subtitles.svg"
        variant: ButtonVariant.ghost
        tooltip: "Load subtitle file"
        onTap: VideoService.browseExternalSubtitle()
    }
    ZDropdown {
        id: subtitles
        objectName: "subtitleTracks"
        anchors.verticalCenter: parent.verticalCenter
        width: 120
        visible: root.subtitleItems.length > 1
        placeholder: "SUBS"
        items: root.subtitleItems
        value: root.subtitleValue
        onChanged: (value) => {
            // Choosing the loaded file again keeps it; any track forgets it.
            if (value !== root.externalUri)
                VideoService.setSubtitleTrack(value)
        }
    }
    ZDropdown {
        id: audioTrack
        objectName: "audioTracks"
        anchors.verticalCenter: parent.verticalCenter
        width: 120
        visible: root.audioItems.length > 1
        placeholder: "AUDIO"
        items: root.audioItems
        value: VideoService.audioTrackId
        onChanged: (value) => VideoService.setAudioTrack(value)
    }
    ZToggleButton {
        id: mute
        anchors.verticalCenter: parent.verticalCenter
        svgAsset: VideoService.muted ? "assets/icons/controlbar/volume_off.svg" : "assets/icons/controlbar/volume_up.svg"
        variant: ButtonVariant.ghost
        tooltip: "Mute"
        active: VideoService.muted
        onTap: VideoService.toggleMute()
    }
    VolumeSlider {
        anchors.verticalCenter: parent.verticalCenter
        width: 100
        height: 20
    }
    ZToggleButton {
        id: fullscreen
        anchors.verticalCenter: parent.verticalCenter
        svgAsset: AppState.videoFullscreen ? "assets/icons/controlbar/fullscreen_exit.svg"
                                           : "assets/icons/controlbar/fullscreen.svg"
        variant: ButtonVariant.ghost
        tooltip: "Fullscreen"
        active: AppState.videoFullscreen
        onTap: AppState.toggleVideoFullscreen()
    }
    ZToggleButton {
        id: mini
        anchors.verticalCenter: parent.verticalCenter
        svgAsset: "assets/icons/controlbar/picture_in_picture_alt.svg"
        variant: ButtonVariant.ghost
        tooltip: "Mini player"
        onTap: AppState.enterMiniPlayer()
    }
}
