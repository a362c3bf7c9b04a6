import QtQuick
import QtQuick.Controls
import QtTest
import Sonavell

// Every kind of menu is as wide as its widest row: a 40-character label is
// shown whole inside its row, a menu of short labels keeps its minimum
// width, and a label longer than the window gives a window-wide menu that
// cuts it short.
Item {
    id: page
    width: 800
    height: 500

    readonly property string forty: "Add all selected tracks to a new mixtape"
    readonly property string huge: "A label that no window this size can hold, ".repeat(6)

    Component { id: kitMenu; KitMenu {} }
    Component { id: tableMenu; ZTableMenu {} }
    Component {
        id: popoverOwner
        Item {
            property alias popover: pop
            property string label
            ZPopover {
                id: pop
                x: 700
                y: 10
                iconAsset: "assets/icons/ui/chevron_down.svg"
                items: [
                    { label: parent.label, icon: "assets/icons/ui/check.svg", checked: true },
                    { label: "Sub", children: [{ label: parent.label, checked: true }] },
                ]
            }
        }
    }
    Component { id: opener; Item {} }

    TestCase {
        name: "MenuWidth"
        when: windowShown

        function cleanup() {
            for (let i = Overlay.overlay.children.length - 1; i >= 0; --i) {
                const child = Overlay.overlay.children[i]
                if (child.entries !== undefined && typeof child.closeOnEscape === "function")
                    child.close()
            }
        }

        // The item under root showing exactly this text.
        function textItem(root, text) {
            for (let i = 0; i < root.children.length; ++i) {
                const c = root.children[i]
                if (c.text === text && c.implicitWidth !== undefined)
                    return c
                const deeper = textItem(c, text)
                if (deeper)
                    return deeper
            }
            return null
        }

        // Opens the menu kind with one row labelled `label`; returns the
        // panel (the box drawn as the menu) and the label item.
        function open(kind, label) {
            if (kind === "KitMenu") {
                const menu = kitMenu.createObject(Overlay.overlay, {
                    entries: [{ value: "a", label: label, icon: "assets/icons/ui/check.svg" }, { divider: true },
                              { value: "b", label: "Play", icon: "assets/icons/ui/check.svg" }],
                    opener: createTemporaryObject(opener, page), point: Qt.point(20, 20) })
                waitForRendering(menu)
                const panel = findChild(menu, "menuPanel")
                return { panel: panel, row: findChild(menu, "entry:a"), label: findChild(findChild(menu, "entry:a"), "label"),
                         inset: 16, minimum: 120 }
            }
            if (kind === "ZTableMenu") {
                const menu = createTemporaryObject(tableMenu, page)
                menu.open(Qt.point(20, 20), [{ value: "a", label: label, icon: "assets/icons/ui/check.svg" },
                                             { value: "b", label: "Play", icon: "assets/icons/ui/check.svg" }], null)
                tryCompare(menu, "opened", true)
                const row = findChild(menu.contentItem, "menuEntry_a")
                waitForRendering(menu.contentItem)
                return { panel: menu.background, row: row, label: textItem(row, label), inset: 12, minimum: 160,
                         close: () => menu.close() }
            }
            const owner = createTemporaryObject(popoverOwner, page, { label: label })
            owner.popover.show()
            const top = findChild(owner.popover.openLayer, "topPanel")
            waitForRendering(top)
            if (kind === "ZPopover")
                return { panel: top, row: top.rowAt(0), label: findChild(top.rowAt(0), "label"), inset: 10 + 13,
                         minimum: 180 }
            top.clicked(1)
            verify(top.sub)
            waitForRendering(top.sub)
            return { panel: top.sub, row: top.sub.rowAt(0), label: findChild(top.sub.rowAt(0), "label"),
                     inset: 10 + 13, minimum: 180, parentPanel: top }
        }

        function test_widestRow_data() {
            const rows = []
            for (const kind of ["KitMenu", "ZTableMenu", "ZPopover", "ZPopover submenu"]) {
                rows.push({ tag: kind + ", 40 characters", kind: kind, label: page.forty, fits: true })
                rows.push({ tag: kind + ", short labels", kind: kind, label: "Cut", fits: true, minimum: true })
                rows.push({ tag: kind + ", wider than the window", kind: kind, label: page.huge, fits: false })
            }
            return rows
        }
        function test_widestRow(data) {
            if (data.label === page.forty)
                compare(data.label.length, 40)
            const m = open(data.kind, data.label)
            verify(m.panel && m.row && m.label, "menu parts found")
            const panelBox = m.panel.mapToItem(page, 0, 0, m.panel.width, m.panel.height)
            verify(panelBox.width <= page.width + 0.5, "never wider than the window: " + panelBox.width)
            // Submenus open beside their parent wherever that is.
            if (!m.parentPanel)
                verify(panelBox.x >= 0 && panelBox.x + panelBox.width <= page.width + 0.5,
                       "inside the window: " + panelBox.x + " + " + panelBox.width)
            const labelBox = m.label.mapToItem(m.row, 0, 0, m.label.width, m.label.height)
            if (data.fits) {
                verify(m.label.width >= m.label.implicitWidth - 0.5,
                       "label shown whole: " + m.label.width + " of " + m.label.implicitWidth)
                verify(labelBox.x + m.label.implicitWidth <= m.row.width - m.inset + 0.5,
                       "label inside its row: " + (labelBox.x + m.label.implicitWidth) + " in " + m.row.width)
                if (data.minimum)
                    compare(m.panel.width, m.minimum)
            } else {
                compare(Math.round(panelBox.width), page.width)
                verify(m.label.width < m.label.implicitWidth)
                verify(labelBox.x + m.label.width <= m.row.width + 0.5)
            }
            // A submenu still adjoins its parent panel's left side.
            if (m.parentPanel && data.fits)
                compare(m.panel.x + m.panel.width, m.parentPanel.x)
            if (m.close)
                m.close()
        }
    }
}
