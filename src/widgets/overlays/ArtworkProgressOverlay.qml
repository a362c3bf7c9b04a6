import QtQuick
import Sonavell

ProgressOverlay {
    objectName: "ArtworkProgressOverlay"
    title: "FETCHING ARTWORK"
    progress: LibraryService.artworkProgress
    minTotal: 1
    cancellable: true
    onCancel: LibraryService.cancelArtworkFetch()
}
