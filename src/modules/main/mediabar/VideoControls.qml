import QtQuick
import Sonavell

// The control row while a video is active.
Row {
    id: root

    readonly property bool known: VideoService.playing || VideoService.duration > 0
    readonly property string elapsedText: known
        ? Utilities.formatDuration(VideoService.position, VideoService.duration) : "--:--"
    readonly property string totalText: known
        ? Utilities.formatDuration(VideoService.duration, VideoService.duration) : "--:--"
    readonly property real fixedWidth: previous.width + play.width + next.width + elapsed.width + total.width
        + subtitleFile.width + mute.width + 100 + fullscreen.width + mini.width + 2 * 10 + 11 * spacing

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
