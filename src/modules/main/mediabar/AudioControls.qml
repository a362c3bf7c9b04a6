import QtQuick
import Sonavell

// The control row while no video is active.
Row {
    id: root

    readonly property bool playingOrPaused: AudioService.state === Enums.AudioPlayerState.playing
                                           || AudioService.state === Enums.AudioPlayerState.paused
    readonly property bool currentIsStream: AudioService.currentPath !== ""
                                           && StreamResolverService.isStreamUrl(AudioService.currentPath)
    // While a tag edit reopens the playing file the times hold still, like
    // the waveform strip; a stream that failed before any position of its
    // own arrived has no times to show.
    readonly property bool frozen: AudioService.editReload
    readonly property bool timesKnown: playingOrPaused && !(AudioService.streamFailed && !AudioService.positionKnown)
    // Hidden, the elapsed time holds still, as the seek bar does.
    property real shownPositionMs: 0
    Binding on shownPositionMs {
        when: root.visible
        value: root.frozen ? AudioService.frozenPositionMs : AudioService.positionMs
        restoreMode: Binding.RestoreNone
    }
    readonly property real shownDurationMs: frozen ? AudioService.frozenDurationMs : AudioService.durationMs
    readonly property string elapsedText: frozen || timesKnown
        ? Utilities.formatDuration(shownPositionMs, shownDurationMs) : "--:--"
    readonly property string totalText: AudioService.isLiveStream ? "N/A"
        : (frozen || timesKnown ? Utilities.formatDuration(shownDurationMs, shownDurationMs) : "--:--")
    readonly property var repeatLooks: ({
        [Enums.RepeatMode.off]: { svg: "assets/icons/controlbar/repeat.svg", tip: "Repeat: off" },
        [Enums.RepeatMode.all]: { svg: "assets/icons/controlbar/repeat.svg", tip: "Repeat all tracks" },
        [Enums.RepeatMode.one]: { svg: "assets/icons/controlbar/repeat_one.svg", tip: "Repeat current track" }
    })
    readonly property var repeatLook: repeatLooks[AudioService.repeatMode]

    // The progress bar takes the width the fixed controls leave.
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

    spacing: 6

    ZButton {
        id: previous
        objectName: "previous"
        anchors.verticalCenter: parent.verticalCenter
        icon: "skip_previous"
        variant: ButtonVariant.medium
        onTap: PlaybackController.previous()
    }
    ZButton {
        id: play
        objectName: "playPause"
        anchors.verticalCenter: parent.verticalCenter
        icon: AudioService.state === Enums.AudioPlayerState.playing ? "pause" : "play_arrow"
        variant: ButtonVariant.large
        loading: AudioService.isTransportBuffering
        onTap: AudioService.playOrPause()
    }
    ZButton {
        id: next
        objectName: "next"
        anchors.verticalCenter: parent.verticalCenter
        icon: "skip_next"
        variant: ButtonVariant.medium
        onTap: PlaybackController.next()
    }
    Item { width: 10; height: 1 }
    ZToggleButton {
        id: shuffle
        anchors.verticalCenter: parent.verticalCenter
        svgAsset: "assets/icons/controlbar/shuffle.svg"
        variant: ButtonVariant.ghost
        tooltip: "Shuffle queue"
        onTap: LibraryService.shuffleQueue(AudioService.currentPath)
    }
    ZToggleButton {
        id: repeat
        objectName: "repeat"
        anchors.verticalCenter: parent.verticalCenter
        svgAsset: root.repeatLook.svg
        variant: ButtonVariant.ghost
        tooltip: root.repeatLook.tip
        active: AudioService.repeatMode !== Enums.RepeatMode.off
        onTap: AudioService.cycleRepeat()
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
        objectName: "progress"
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
        id: mute
        anchors.verticalCenter: parent.verticalCenter
        svgAsset: AudioService.muted ? "assets/icons/controlbar/volume_off.svg" : "assets/icons/controlbar/volume_up.svg"
        variant: ButtonVariant.ghost
        tooltip: "Mute"
        active: AudioService.muted
        onTap: AudioService.toggleMute()
    }
    VolumeSlider {
        objectName: "volume"
        anchors.verticalCenter: parent.verticalCenter
        width: 100
        height: 20
    }
    ZToggleButton {
        id: mono
        anchors.verticalCenter: parent.verticalCenter
        label: "MONO"
        variant: ButtonVariant.ghost
        tooltip: "Mono output"
        active: AudioService.mono
        onTap: AudioService.toggleMono()
    }
    ZToggleButton {
        id: waveform
        objectName: "waveformToggle"
        anchors.verticalCenter: parent.verticalCenter
        svgAsset: "assets/icons/controlbar/graphic_eq.svg"
        variant: ButtonVariant.ghost
        tooltip: root.currentIsStream ? "No waveform for this stream" : "Toggle waveform"
        disabled: !AudioService.waveformAvailable
        active: AppState.waveformVisible && !root.currentIsStream
        onTap: AppState.toggleWaveform()
    }
    ZToggleButton {
        id: crossfeed
        anchors.verticalCenter: parent.verticalCenter
        svgAsset: "assets/icons/controlbar/headphones.svg"
        variant: ButtonVariant.ghost
        tooltip: "Headphone crossfeed — eases L/R separation to reduce fatigue"
        active: AudioService.crossfeed
        onTap: AudioService.toggleCrossfeed()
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
