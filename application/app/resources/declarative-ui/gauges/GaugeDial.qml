import QtQuick 2.0

// The round dial shared by the gauge pages: a face drawn from items (scale
// arc of 272 degrees clockwise from startAngle, ticks, labels, caption) and
// the white needle, which turns about (-1.6, 3.5) of its image with a spring.
// Angles in degrees, clockwise on screen, 0 pointing right.
Rectangle {
    id: dial
    width: 210
    height: 210
    color: "#545454"

    // The reading in the unit of the scale.
    property real reading: 0
    // The end of the scale; higher readings leave the needle there.
    property real fullScale: 100
    property real startAngle: -225
    // Value between two labelled ticks, and the unlabelled ticks between them.
    property real majorStep: 10
    property int minorTicks: 4
    // Labels show value / labelDivisor.
    property real labelDivisor: 1
    property string caption: ""
    // The Speed page prints the reading in the centre.
    property bool showReading: false

    // Where the needle goes (the spring animates towards it).
    readonly property real needleAngle: startAngle + Math.min(reading, fullScale) * 272 / fullScale

    // The needle's pivot on the page.
    readonly property real centreX: 100 - 1.6
    readonly property real centreY: 94 + 3.5
    readonly property real faceRadius: 92
    readonly property int majorCount: Math.round(fullScale / majorStep)

    function angleOf(v) {
        return (startAngle + v * 272 / fullScale) * Math.PI / 180
    }

    // Face: a dark disc with a light rim.
    Rectangle {
        x: dial.centreX - dial.faceRadius
        y: dial.centreY - dial.faceRadius
        width: 2 * dial.faceRadius
        height: width
        radius: width / 2
        color: "#2e2e2e"
        border.color: "#b0b0b0"
        border.width: 3
    }

    // Ticks: a long one at each labelled value, short ones between.
    Repeater {
        model: dial.majorCount * (dial.minorTicks + 1) + 1
        Item {
            readonly property bool major: index % (dial.minorTicks + 1) === 0
            x: dial.centreX
            y: dial.centreY
            rotation: dial.startAngle + index * 272 / (dial.majorCount * (dial.minorTicks + 1))
            Rectangle {
                x: dial.faceRadius - 6 - width
                y: -height / 2
                width: parent.major ? 14 : 7
                height: parent.major ? 3 : 1.5
                color: index * dial.majorStep / (dial.minorTicks + 1) >= dial.fullScale * 0.85 && parent.major
                       ? "#ff5050" : "white"
            }
        }
    }

    Repeater {
        model: dial.majorCount + 1
        Text {
            readonly property real a: dial.angleOf(index * dial.majorStep)
            x: dial.centreX + (dial.faceRadius - 32) * Math.cos(a) - width / 2
            y: dial.centreY + (dial.faceRadius - 32) * Math.sin(a) - height / 2
            text: Math.round(index * dial.majorStep / dial.labelDivisor * 10) / 10
            color: "white"
            font.family: "Helvetica"
            font.pixelSize: 12
        }
    }

    Text {
        x: dial.centreX - width / 2
        y: dial.centreY + 38
        text: dial.caption
        color: "#d0d0d0"
        font.family: "Helvetica"
        font.pixelSize: 11
    }

    Text {
        objectName: "readingText"
        visible: dial.showReading
        x: dial.centreX - width / 2
        y: dial.centreY - 34
        text: Math.round(dial.reading)
        color: "white"
        font.family: "Helvetica"
        font.pointSize: 10
    }

    Image {
        objectName: "needle"
        x: 100
        y: 94
        width: 51
        source: "RPM_white_needle.png"
        smooth: true
        transform: Rotation {
            objectName: "needleRotation"
            origin.x: -1.6
            origin.y: 3.5
            angle: dial.needleAngle
            // The spring stops once within half a degree (under half a pixel
            // at the tip), so no frames are drawn for an unseen wobble.
            Behavior on angle {
                SpringAnimation { objectName: "needleSpring"; spring: 1.4; damping: 0.15; epsilon: 0.5 }
            }
        }
    }

    // Hub over the needle's root.
    Rectangle {
        x: dial.centreX - 7
        y: dial.centreY - 7
        width: 14
        height: 14
        radius: 7
        color: "#1e1e1e"
        border.color: "#b0b0b0"
        border.width: 2
    }
}
