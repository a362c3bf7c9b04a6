import QtQuick
import QtTest
import Sonavell

// The reorder drag's edge scrolling: none away from the edges, faster the
// nearer the pointer comes to an edge, full speed at and beyond it.
Item {
    id: stage
    width: 200
    height: 400

    ReorderDrag {
        id: drag
        edge: 40
        maxSpeed: 1000
    }

    TestCase {
        name: "ReorderDrag"

        function test_speedAt_data() {
            return [
                { tag: "middle", y: 200, height: 400, speed: 0 },
                { tag: "where the bottom band begins", y: 360, height: 400, speed: 0 },
                { tag: "halfway into the bottom band", y: 380, height: 400, speed: 500 },
                { tag: "at the bottom edge", y: 400, height: 400, speed: 1000 },
                { tag: "below the list", y: 460, height: 400, speed: 1000 },
                { tag: "halfway into the top band", y: 20, height: 400, speed: -500 },
                { tag: "a quarter into the top band", y: 30, height: 400, speed: -250 },
                { tag: "above the list", y: -30, height: 400, speed: -1000 },
                { tag: "a list lower than two bands: each band is half of it", y: 15, height: 60, speed: -500 },
                { tag: "no list", y: 0, height: 0, speed: 0 },
            ]
        }
        function test_speedAt(data) {
            compare(drag.speedAt(data.y, data.height), data.speed)
        }
    }
}
