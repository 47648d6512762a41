// The lidar canvas of the views: the point cloud the presenter ("velodyne")
// uploads into the canvas's buffers, grid, rotation indicator, presets,
// projection toggle and mouse camera control. Renders on demand.
import QtQuick 2.15
import com.drevant.lidar 1.0

LiDARCanvas {
    id: canvas
    property alias updateTImer: updateTimer
    property bool connected: false
    // RoboSense boxes by tracker id.
    property var rsBoxes: ({})
    signal viewPortChanged()

    function setPointSize(size, armed) {
        canvas.pointSize = size
        if (armed)
            velodyne.pointSize = size
    }
    function redrawIfShown() { if (velodyne.updateCount !== 0) updatePlotData() }
    function setDistanceFactor(v) { velodyne.setDistanceFactor(v); redrawIfShown() }
    function setVerticalOffset(v) { velodyne.setVerticalOffset(v); redrawIfShown() }
    function setColorMode(v) { velodyne.setColorMode(v); redrawIfShown() }
    function setIntensityFactor(v) { velodyne.setIntensityFactor(v); redrawIfShown() }
    function preset(name) { setViewPreset(name); viewPortChanged() }
    function setPlusXView() { preset("+X") }
    function setMinusXView() { preset("-X") }
    function setPlusYView() { preset("+Y") }
    function setMinusYView() { preset("-Y") }
    function setPlusZView() { preset("+Z") }
    function setMinusZView() { preset("-Z") }
    function setRotationSweepVisible(on) { indicatorVisible = on }
    function setOrthographicPerspective(perspective) { orthographic = !perspective; resetCamera(); viewPortChanged() }
    function rotateLeft() { orbit(Math.PI / 2, 0); orbit(0, Math.PI / 8); orbit(-Math.PI / 2, 0); viewPortChanged() }
    function rotateRight() { orbit(Math.PI / 2, 0); orbit(0, -Math.PI / 8); orbit(-Math.PI / 2, 0); viewPortChanged() }
    function saveViewPortPosition(settings) {
        settings.view_target_x = cameraTarget.x; settings.view_target_y = cameraTarget.y; settings.view_target_z = cameraTarget.z
        settings.view_object_position_x = cameraPosition.x; settings.view_object_position_y = cameraPosition.y
        settings.view_object_position_z = cameraPosition.z
        settings.view_object_up_x = cameraUp.x; settings.view_object_up_y = cameraUp.y; settings.view_object_up_z = cameraUp.z
    }
    function loadViewPortPosition(s) {
        var keys = ["view_object_position_x", "view_object_position_y", "view_object_position_z",
                    "view_object_up_x", "view_object_up_y", "view_object_up_z"]
        for (var i = 0; i < keys.length; ++i)
            if (s[keys[i]] === undefined)
                return
        cameraTarget = Qt.vector3d(s.view_target_x || 0, s.view_target_y || 0, s.view_target_z || 0)
        cameraPosition = Qt.vector3d(s.view_object_position_x, s.view_object_position_y, s.view_object_position_z)
        cameraUp = Qt.vector3d(s.view_object_up_x, s.view_object_up_y, s.view_object_up_z)
    }
    function updatePlotData() {
        if (!connected) {
            velodyne.setCanvas3DandBufferIDs(canvas, positionBufferId, colourBufferId)
            connected = true
        }
        if (typeof velodyne.updateRSPlotData === "function") {
            // RoboSense: the RS-Cube's tracked objects as boxes. A new
            // tracker id fixes its box's size and type; later refreshes move
            // and turn it; an id missing from a refresh loses its box.
            var objects = {}, attention = {}
            velodyne.updateRSPlotData(objects, attention)
            var colours = {1: "#1aecb8", 2: "#6fe55c", 3: "#e6f90e", 4: "#ee820e", 5: "#e6f90e"}
            var known = {}, boxes = []
            for (var id in objects) {
                var o = objects[id]
                var b = rsBoxes[id] || { "width": o.size_x, "height": o.size_z, "depth": o.size_y,
                                         "color": colours[o.object_type] || "#10f420",
                                         "filled": colours[o.object_type] !== undefined }
                b.x = o.center_x; b.y = o.center_z; b.z = o.center_y; b.angle = o.direction_angle
                known[id] = b
                boxes.push(b)
            }
            rsBoxes = known
            setSolidBoxes(boxes)
        } else {
            velodyne.updatePlotData()
        }
        indicatorAngle = velodyne.rotationAngle
        requestRender()
    }

    Component.onCompleted: velodyne.setCanvas3DandBufferIDs(canvas, positionBufferId, colourBufferId)
    Connections {
        target: velodyne
        function onUpdateCountChanged() { canvas.updatePlotData() }
    }
    Timer {
        id: updateTimer
        interval: 250
        repeat: true
        onTriggered: canvas.updatePlotData()
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton | Qt.MiddleButton
        property point last
        onPressed: last = Qt.point(mouse.x, mouse.y)
        onPositionChanged: {
            var dx = mouse.x - last.x, dy = mouse.y - last.y
            last = Qt.point(mouse.x, mouse.y)
            if (mouse.buttons & Qt.LeftButton)
                canvas.orbit(-dx * 1.4 * Math.PI / canvas.width, -dy * 1.4 * Math.PI / canvas.height)
            else if (mouse.buttons & Qt.RightButton)
                canvas.pan(dx, dy)
            else if (mouse.buttons & Qt.MiddleButton)
                canvas.zoom = Math.max(0.1, canvas.zoom * (1 + dy * 0.01 * 2.2))
        }
        onReleased: canvas.viewPortChanged()
        onWheel: { canvas.zoom = Math.max(0.1, canvas.zoom * (1 + wheel.angleDelta.y * 0.00014 * 8)); canvas.viewPortChanged() }
    }
}
