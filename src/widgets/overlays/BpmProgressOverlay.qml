import QtQuick
import Sonavell

ProgressOverlay {
    objectName: "BpmProgressOverlay"
    title: "ANALYZING BPM"
    progress: LibraryService.bpmProgress
    minTotal: 1
}
