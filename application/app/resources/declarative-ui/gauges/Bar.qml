import QtQuick 2.0

// A bar for any signal: (value + offset) scaled to the signal's maximum,
// growing upward from y 200, at most 190 high. A maximum of 0 gives no
// scale, so the bar stays empty rather than full.
Rectangle {
    id: page
    width: 210
    height: 210
    color: "#545454"

    readonly property real barHeight: maximum === 0
                                      ? 0 : Math.max(0, Math.min(190, (value + offset) * 190 / maximum))

    Rectangle {
        x: 18
        y: 8
        width: 174
        height: 194
        color: "transparent"
        border.color: "#5454FF"
        border.width: 2
    }

    Rectangle {
        objectName: "bar"
        x: 20
        y: 200 - height
        width: 170
        height: page.barHeight
        color: "white"
    }

    Text {
        objectName: "valueText"
        x: (page.width - width) / 2
        y: 200
        text: value + " " + unit
        color: "#5454FF"
        font.family: "Helvetica"
        font.pixelSize: 9
    }
}
