import QtQuick
import QtQuick.Layouts
import Sonavell

// Edits the tags (and the cover) of one local audio track or of several.
// Open it with DialogHost.open(component, { paths, accent }, opener): paths
// are the chosen local audio tracks, at least one.
ZDialog {
    id: root

    property var paths: []
    property color accent: AppState.displayedAccent

    readonly property alias controller: controller
    readonly property bool bulk: controller.trackCount > 1
    property bool _dropHover: false

    objectName: "editMetadataDialog"
    width: 560
    title: bulk ? "EDIT METADATA (" + controller.trackCount + " TRACKS)" : "EDIT METADATA"
    titleColor: accent
    dividerColor: Kit.alpha(accent, 60)
    busy: controller.saving

    EditMetadataController {
        id: controller
        paths: root.paths
        onCloseRequested: root.done(true)
    }

    function _texts() {
        const out = {}
        const rows = [titleRow, artistRow, albumRow, genreRow, yearRow, trackRow, discRow, composerRow, commentRow]
        for (const row of rows)
            if (row.field.label !== "")
                out[row.key] = row.text
        return out
    }
    function _field(key) {
        const list = controller.fields
        for (let i = 0; i < list.length; ++i)
            if (list[i].key === key)
                return list[i]
        return { key: key, label: "", initial: "", mixed: false }
    }
    function save() { controller.save(_texts()) }

    // Files dropped anywhere on the dialog but the artwork box go nowhere:
    // they never reach the drop zones beneath.
    DropArea {
        parent: root
        anchors.fill: parent
        z: -1
        onDropped: (drop) => drop.accept(Qt.IgnoreAction)
    }

    Column {
        spacing: 10

        Row {
            width: parent.width
            spacing: 12

            Column {
                id: artworkPanel
                spacing: 8

                Rectangle {
                    id: artworkBox
                    objectName: "artworkBox"
                    width: 140
                    height: 140
                    color: Kit.alpha("white", root._dropHover ? 24 : 10)
                    border.width: 1
                    border.color: Kit.alpha(root.accent, root._dropHover ? 180 : 60)
                    clip: true

                    Image {
                        objectName: "artwork"
                        anchors.fill: parent
                        anchors.margins: 1
                        source: controller.artworkUrl
                        fillMode: Image.PreserveAspectCrop
                        sourceSize: Qt.size(140, 140)
                        asynchronous: false
                        visible: controller.artworkUrl !== ""
                    }
                    KitSpinner {
                        objectName: "fetchSpinner"
                        anchors.centerIn: parent
                        visible: controller.fetching
                        size: 18
                        stroke: 2
                        color: root.accent
                    }
                    Column {
                        objectName: "mixedArtwork"
                        anchors.centerIn: parent
                        spacing: 6
                        visible: !controller.fetching && controller.artworkUrl === "" && controller.artworkMixed
                        KitIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            source: "assets/icons/ui/stacks.svg"
                            size: 26
                            color: Kit.alpha("white", 60)
                        }
                        KitText {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "Mixed artwork"
                            font.pixelSize: 11
                            color: Kit.alpha("white", 120)
                        }
                    }
                    KitIcon {
                        objectName: "noArtwork"
                        anchors.centerIn: parent
                        visible: !controller.fetching && controller.artworkUrl === "" && !controller.artworkMixed
                        source: "assets/icons/ui/music_note.svg"
                        size: 32
                        color: Kit.alpha("white", 50)
                    }
                    DropArea {
                        objectName: "artworkDrop"
                        anchors.fill: parent
                        onEntered: root._dropHover = true
                        onExited: root._dropHover = false
                        onDropped: (drop) => {
                            root._dropHover = false
                            controller.drop(drop.urls)
                            drop.accept(Qt.CopyAction)
                        }
                    }
                }

                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 6
                    ZButton {
                        objectName: "fetchButton"
                        label: "FETCH"
                        tooltip: "Search cover art online"
                        variant: ButtonVariant.compact
                        color: "#FFAFAFAF"
                        onTap: controller.fetch(albumRow.text, artistRow.text, titleRow.text)
                    }
                    ZButton {
                        objectName: "browseButton"
                        label: "BROWSE"
                        variant: ButtonVariant.compact
                        color: "#FFAFAFAF"
                        onTap: controller.browse()
                    }
                }
            }

            Column {
                id: fieldColumn
                width: parent.width - artworkPanel.width - 12
                spacing: 6

                component LabelText: KitText {
                    font.pixelSize: 11
                    color: Kit.alpha("white", 140)
                    verticalAlignment: Text.AlignVCenter
                }

                // One field's input; `label` empty hides the row's label.
                component FieldInput: ZInput {
                    id: input
                    property string key
                    readonly property var field: root._field(key)
                    objectName: "input_" + key
                    fullWidth: true
                    hint: field.mixed ? "(mixed)" : (key === "trackNumber" || key === "discNumber" ? "#" : field.label)
                    text: field.initial
                    onSubmitted: root.save()
                }

                component FieldRow: Row {
                    id: fieldRow
                    property string key
                    readonly property var field: input.field
                    property alias text: input.text
                    width: fieldColumn.width
                    visible: field.label !== ""
                    LabelText {
                        width: 64
                        height: input.height
                        text: fieldRow.field.label
                    }
                    FieldInput {
                        id: input
                        key: fieldRow.key
                        width: fieldRow.width - 64
                    }
                }

                FieldRow { id: titleRow; key: "title" }
                FieldRow { id: artistRow; key: "artist" }
                FieldRow { id: albumRow; key: "album" }
                FieldRow { id: genreRow; key: "genre" }
                Row {
                    objectName: "numberRow"
                    width: fieldColumn.width
                    LabelText { width: 64; height: yearRow.height; text: "Year" }
                    FieldInput { id: yearRow; key: "year"; width: 70 }
                    Item { width: 6; height: 1 }
                    LabelText { width: 52; height: yearRow.height; text: "Track #" }
                    FieldInput { id: trackRow; key: "trackNumber"; width: 50 }
                    Item { width: 8; height: 1 }
                    LabelText { width: 46; height: yearRow.height; text: "Disc #" }
                    FieldInput { id: discRow; key: "discNumber"; width: 50 }
                }
                FieldRow { id: composerRow; key: "composer" }
                FieldRow { id: commentRow; key: "comment" }
            }
        }

        KitText {
            objectName: "libraryOnlyNote"
            width: parent.width
            visible: controller.unwritableCount > 0
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Kit.alpha("white", 110)
            text: root.bulk
                  ? controller.unwritableCount + " track(s) in a format without tag-write support — their edits are saved to the library only."
                  : "This format has no tag-write support — edits are saved to the library only, not the file."
        }
    }


    actions: [
        Item {
            objectName: "progressRow"
            Layout.fillWidth: true
            implicitHeight: 22
            // Always in the row (it keeps the buttons at the right edge);
            // its bar and text show while saving.
            readonly property bool _counted: controller.progressTotal > 0

            Rectangle {
                id: track
                objectName: "progressTrack"
                anchors.left: parent.left
                anchors.right: progressText.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                height: 3
                visible: controller.saving
                color: Kit.alpha(root.accent, 30)
                clip: true
                Rectangle {
                    objectName: "progressFill"
                    // The indeterminate run sweeps its own offset: once a
                    // count arrives the fill starts at the track's start,
                    // wherever the sweep stopped.
                    property real sweep: 0
                    x: parent.parent._counted ? 0 : sweep
                    height: parent.height
                    color: root.accent
                    width: parent.parent._counted ? parent.width * controller.progressDone / controller.progressTotal
                                                  : parent.width / 3
                    NumberAnimation on sweep {
                        running: controller.saving && !track.parent._counted
                        from: -track.width / 3
                        to: track.width
                        duration: 1200
                        loops: Animation.Infinite
                    }
                }
            }
            KitText {
                id: progressText
                objectName: "progressText"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: controller.saving
                font.pixelSize: 11
                color: Kit.alpha("white", 180)
                text: root.bulk && controller.progressTotal >= 2
                      ? "Writing tags " + controller.progressDone + "/" + controller.progressTotal + "…"
                      : "Writing tags…"
            }
        },
        ZButton {
            objectName: "cancelButton"
            label: "CANCEL"
            variant: ButtonVariant.compact
            color: "#FFAFAFAF"
            onTap: controller.cancel()
        },
        ZButton {
            objectName: "saveButton"
            label: "SAVE"
            variant: ButtonVariant.compact
            color: "#FFAFAFAF"
            loading: controller.saving
            onTap: root.save()
        }
    ]
}
