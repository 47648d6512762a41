// The Ibeo LUX view: the scans' points and the tracked objects as flat
// rectangles coloured by class, pulled from the presenter ("ibeo") on each
// refresh; clicking an object toggles its information panel. Talks to the
// presenter and the project ("project") only.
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
    // The objects of the last refresh by id, and the id the information
    // panel shows (-1: none).
    property var objects: ({})
    property int shownObject: -1

    function classColour(o) {
        var c = ({3: "#1aecb8", 4: "#6fe55c", 5: "#e6f90e", 6: "#ee820e"})[o.classification] || "#ff0000"
        if (o.classification_certainty < 16)
            c = Qt.darker(c, 26 / Math.max(1, o.classification_certainty)).toString()
        return c
    }
    function className(c) {
        return ["Unclassified", "Unknown small", "Unknown big", "Pedestrian", "Bike", "Car", "Truck"][c] || "Unknown"
    }
    function metres(cm) { return (cm / 100).toFixed(2) }
    function infoText(o) {
        var absolute = o.absolute_velocity_x === -32768 ? "invalid"
                : metres(o.absolute_velocity_x) + ", " + metres(o.absolute_velocity_y) + " m/s"
        return "ID: " + o.object_id + "\n"
                + className(o.classification) + "\n"
                + "Certainty: " + o.classification_certainty + "\n"
                + "Age: " + o.classification_age + "\n"
                + "Absolute velocity: " + absolute + "\n"
                + "Relative velocity: " + metres(o.relative_velocity_x) + ", " + metres(o.relative_velocity_y) + " m/s\n"
                + "Reference point: " + metres(o.reference_point_x) + ", " + metres(o.reference_point_y)
                + " m, distance " + metres(o.distance_to_reference_point) + " m\n"
                + "Closest point: " + metres(o.closest_point_x) + ", " + metres(o.closest_point_y)
                + " m, distance " + metres(o.distance_to_closest_point) + " m"
    }
    // The id of the object whose rectangle holds item pixel (x, y), or -1.
    function objectAt(x, y) {
        var g = canvas.groundPoint(x, y)
        for (var id in root.objects) {
            var o = root.objects[id]
            var a = 2 * Math.PI * o.box_rotation / 36000
            var rx = g.x - o.box_center_y, rz = g.z - o.box_center_x
            var along = rx * Math.cos(a) - rz * Math.sin(a)
            var across = rx * Math.sin(a) + rz * Math.cos(a)
            if (Math.abs(along) <= o.box_height / 2 && Math.abs(across) <= o.box_width / 2)
                return o.object_id
        }
        return -1
    }
    function refresh() {
        var objects = {}
        ibeo.updatePlotData(arraySize, positions, colours, objects)
        root.objects = objects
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
        MouseArea {
            anchors.fill: parent
            onClicked: {
                var id = root.objectAt(mouse.x, mouse.y)
                if (id < 0)
                    return
                root.shownObject = (root.shownObject === id) ? -1 : id
                info.refreshInfo()
            }
        }
        Rectangle {
            id: infoPanel
            objectName: "infoPanel"
            property alias text: infoLabel.text
            visible: root.shownObject >= 0
            x: 8; y: 8
            width: infoLabel.implicitWidth + 16
            height: infoLabel.implicitHeight + 16
            color: "#c0000000"
            border.color: "#e7e7e7"
            Label { id: infoLabel; x: 8; y: 8; color: "#e7e7e7" }
        }
        // The panel follows the object's values; an object gone from the
        // data closes it.
        Timer {
            id: info
            interval: 250
            repeat: true
            running: root.shownObject >= 0
            function refreshInfo() {
                var o = root.objects[root.shownObject]
                if (!o) {
                    root.shownObject = -1
                    return
                }
                infoLabel.text = root.infoText(o)
            }
            onTriggered: refreshInfo()
        }
    }
    Timer { id: timer; objectName: "updateTimer"; interval: 250; repeat: true; onTriggered: root.refresh() }
    SettingsPanel {
        id: panel
        objectName: "settingsPanel"
        x: root.width - width
        height: content.height
        visible: settings.checked
        onUpdateRateSelected: timer.interval = ms
    }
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
        VToolButton { id: settings; objectName: "settingsButton"; source: "settings-icon.png"; toolTipText: "Settings"; checkable: true }
        Repeater {
            model: [["Unknown", "#ff0000"], ["Pedestrian", "#1aecb8"], ["Bike", "#6fe55c"], ["Car", "#e6f90e"], ["Truck", "#ee820e"]]
            Label { text: modelData[0]; color: modelData[1]; anchors.verticalCenter: parent.verticalCenter }
        }
    }
}
