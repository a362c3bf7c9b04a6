import QtQuick
import Sonavell

ProgressOverlay {
    objectName: "KeyProgressOverlay"
    title: "ANALYZING KEY (CAMELOT)"
    progress: LibraryService.keyProgress
    minTotal: 1
}
