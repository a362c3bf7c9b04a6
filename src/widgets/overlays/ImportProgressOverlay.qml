import QtQuick
import Sonavell

ProgressOverlay {
    objectName: "ImportProgressOverlay"
    title: "IMPORTING"
    progress: LibraryService.importProgress
    minTotal: 2
}
