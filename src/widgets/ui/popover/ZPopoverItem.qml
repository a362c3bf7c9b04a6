import QtQml

// One row of a ZPopover. A divider ignores every other field; a non-empty
// `children` list makes the row open a submenu; `checked` draws a mark only
// when true (false and unset look alike). `tap` runs on a click of a row
// without children; the popover then closes unless `keepOpen`.
// Declared rows go in a `list<QtObject>` property handed over as `items`;
// plain objects with the same fields and an `onTap` function work too.
QtObject {
    property string icon
    property string label
    property bool keepOpen: false
    property var checked
    property list<QtObject> children
    property bool isDivider: false

    signal tap()
}
