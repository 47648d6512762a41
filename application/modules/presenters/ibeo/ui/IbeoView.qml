// The Ibeo LUX view: the scans' points and the tracked objects as flat
// rectangles coloured by class, pulled from the presenter ("ibeo") on each
// refresh. Talks to the presenter and the project ("project") only.
import QtQuick 2.15
import QtQuick.Controls 2.15
import com.drevant.Pelkora 1.0
import com.drevant.lidar 1.0

Rectangle {
    id: root
    width: 600
    height: 440
    color: "#e3d3a4"
    readonly property int arraySize: 3600
    property var positions: new Array(arraySize)
    property var colours: new Array(arraySize)

    function classColour(o) {
        var c = ({3: "#1aecb8", 4: "#6fe55c", 5: "#e6f90e", 6: "#ee820e"})[o.classification] || "#ff0000"
        if (o.classification_certainty < 16)
            c = Qt.darker(c, 26 / Math.max(1, o.classification_certainty)).toString()
        return c
    }
    function refresh() {
        var objects = {}
        ibeo.updatePlotData(arraySize, positions, colours, objects)
        canvas.setPointArrays(positions, colours)
        var boxes = []
        for (var id in objects) {
            var o = objects[id]
            boxes.push({ "x": o.box_center_y, "z": o.box_center_x, "width": o.box_height, "depth": o.box_width,
                         "angle": 2 * Math.PI * o.box_rotation / 36000, "color": classColour(o) })
        }
        canvas.setBoxes(boxes)
    }

    Rectangle {
        id: content
        width: parent.width
        height: parent.height - toolBar.height
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#000044" }
            GradientStop { position: 1.0; color: "#000005" }
        }
        LiDARCanvas { id: canvas; anchors.fill: parent }
    }
    Timer { id: timer; interval: 250; repeat: true; onTriggered: root.refresh() }
    Connections { target: ibeo; function onUpdateCountChanged() { root.refresh() } }
    ProjectStateEventListener {
        onArmed: timer.start()
        onRecording: timer.start()
        onPlaying: timer.start()
        onIdle: timer.stop()
    }
    Row {
        id: toolBar
        anchors.bottom: parent.bottom
        height: 44
        spacing: 2
        VToolButton { source: "rotate-ccw.png"; toolTipText: "Rotate counter clockwise from center"; onClicked: canvas.orbit(0, Math.PI / 8) }
        VToolButton { source: "rotate-cw.png"; toolTipText: "Rotate clockwise from center"; onClicked: canvas.orbit(0, -Math.PI / 8) }
        VToolButton { source: "csv.png"; toolTipText: "Export current view to CSV"; onClicked: ibeo.exportToCSV() }
        Repeater {
            model: [["Unknown", "#ff0000"], ["Pedestrian", "#1aecb8"], ["Bike", "#6fe55c"], ["Car", "#e6f90e"], ["Truck", "#ee820e"]]
            Label { text: modelData[0]; color: modelData[1]; anchors.verticalCenter: parent.verticalCenter }
        }
    }
}
