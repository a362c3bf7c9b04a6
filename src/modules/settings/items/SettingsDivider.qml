import QtQuick

// The 1-px line between setting rows.
Rectangle {
    width: parent ? parent.width : 0
    height: 1
    color: "#2a2a2a"
}
