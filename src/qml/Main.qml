import QtQuick
import QtQuick.Window

Window {
    width: 800
    height: 600
    visible: true
    title: "Sonavell"
    color: "#1B1B1B"
}
