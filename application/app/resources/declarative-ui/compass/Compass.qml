import QtQuick 2.15

// The GPS compass: the needle follows the source's bearing (a spring
// animation on the rotation), with the position and the speed as text.
// Context properties: bearing, latitude, longitude, speed.
Rectangle {
    id: root
    width: 300
    height: 300
    color: "#545454"

    function positionText(lat, lon) {
        return lat.toFixed(5) + (lat > 0 ? "N" : "S") + ", " + lon.toFixed(5) + (lon > 0 ? "E" : "W")
    }

    Image {
        id: background
        anchors.fill: parent
        source: "compass_background.png"
    }

    Image {
        id: needle
        objectName: "needle"
        source: "compass_needle.png"
        width: 139
        height: 5
        x: root.width / 2 - 70
        y: root.height / 2 - 4
        transform: Rotation {
            id: needleRotation
            objectName: "needleRotation"
            origin.x: 70
            origin.y: 4
            angle: bearing + 90
            Behavior on angle {
                SpringAnimation { spring: 1.4; damping: 0.15 }
            }
        }
    }

    Text {
        objectName: "positionText"
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height * 0.62
        color: "white"
        font.pixelSize: 14
        text: root.positionText(latitude, longitude)
    }

    Text {
        objectName: "speedText"
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height * 0.70
        color: "white"
        font.pixelSize: 14
        text: "Speed: " + speed.toFixed(2)
    }
}
