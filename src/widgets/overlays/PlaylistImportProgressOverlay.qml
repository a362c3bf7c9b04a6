import QtQuick
import Sonavell

ProgressOverlay {
    objectName: "PlaylistImportProgressOverlay"
    title: "IMPORTING PLAYLIST"
    progress: LibraryService.playlistImportProgress
    minTotal: 1
}
