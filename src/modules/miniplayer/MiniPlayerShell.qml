import QtQuick

// The mini player; its controls arrive with the mini-player screen.
Item {
}
