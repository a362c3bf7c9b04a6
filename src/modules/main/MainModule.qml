import QtQuick

// The main window layout; its panels arrive with the library screens.
Item {
}
