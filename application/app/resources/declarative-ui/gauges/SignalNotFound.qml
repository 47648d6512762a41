import QtQuick 2.0

// Shown by a gauge whose signal is no longer in the database.
Rectangle {
    width: 210
    height: 210
    color: "#545454"

    Text {
        objectName: "notFoundText"
        x: (parent.width - width) / 2
        y: 170
        text: "DBC signal not found"
        color: "white"
        font.family: "Helvetica"
        font.pixelSize: 14

        SequentialAnimation on y {
            loops: Animation.Infinite
            NumberAnimation { from: 170; to: 30; duration: 2000 }
            NumberAnimation { from: 30; to: 170; duration: 2000 }
        }
    }
}
