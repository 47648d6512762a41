// The view of the Velodyne, Pandar and RoboSense presenters: the canvas over
// a gradient and the picture of a chosen video source, the tool bar and the
// sliding settings panel. Talks to the presenter ("velodyne") and the project
// ("project") only.
import QtQuick 2.15
import QtQuick.Controls 2.15
import com.drevant.Pelkora 1.0

Rectangle {
    id: root
    width: 600
    height: 440
    color: "#e3d3a4"
    property bool settingsLoaded: false
    // The project's video sources offered as overlay (index i + 1 of the
    // combo is videoSources[i]) and the VideoView showing the chosen one.
    property var videoSources: []
    property var videoView: null

    Item {
        id: content
        width: root.width
        height: root.height - toolBar.height
        x: settings.checked ? -300 : 0
        Behavior on x { NumberAnimation { duration: 142 } }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.0; color: "#000044" }
                GradientStop { position: 1.0; color: "#000005" }
            }
        }
        Item { id: videoHolder; objectName: "videoHolder"; anchors.fill: parent }
        // The canvas drops black points and clears to transparent: the
        // video shows between the points.
        LiDARView { id: lidar; anchors.fill: parent }
    }
    SettingsPanel {
        id: panel
        objectName: "settingsPanel"
        canvas: lidar
        x: root.width - 300
        height: content.height
        visible: settings.checked
        onOverlayIndexChanged: root.showOverlay(overlayIndex)
        onUpdateRateSelected: {
            lidar.updateTImer.interval = ms
            if (armed)
                velodyne.updateRate = ms
        }
    }
    Row {
        id: toolBar
        anchors.bottom: parent.bottom
        height: 44
        spacing: 2
        Label { text: "LiDAR view"; anchors.verticalCenter: parent.verticalCenter; width: 80 }
        VToolButton { source: "rotate-ccw.png"; toolTipText: "Rotate counter clockwise from center"; onClicked: lidar.rotateLeft() }
        VToolButton { source: "rotate-cw.png"; toolTipText: "Rotate clockwise from center"; onClicked: lidar.rotateRight() }
        VToolButton { source: "x-plus.png"; toolTipText: "Set view direction to +X"; onClicked: lidar.setPlusXView() }
        VToolButton { source: "x-minus.png"; toolTipText: "Set view direction to -X"; onClicked: lidar.setMinusXView() }
        VToolButton { source: "y-plus.png"; toolTipText: "Set view direction to +Y"; onClicked: lidar.setPlusYView() }
        VToolButton { source: "y-minus.png"; toolTipText: "Set view direction to -Y"; onClicked: lidar.setMinusYView() }
        VToolButton { source: "z-plus.png"; toolTipText: "Set view direction to +Z"; onClicked: lidar.setPlusZView() }
        VToolButton { source: "z-minus.png"; toolTipText: "Set view direction to -Z"; onClicked: lidar.setMinusZView() }
        VToolButton {
            source: checked ? "view-perspective.png" : "view-ortho.png"
            toolTipText: "Toggle orthographic and perspective view"
            checkable: true; checked: true
            onToggled: lidar.setOrthographicPerspective(checked)
        }
        VToolButton {
            source: "radar.png"; toolTipText: "Toggle rotation indicator"; checkable: true
            onToggled: lidar.setRotationSweepVisible(checked)
        }
        VToolButton { source: "csv.png"; toolTipText: "Export current view to CSV"; onClicked: velodyne.exportToCSV() }
        VToolButton { id: settings; source: "settings-icon.png"; toolTipText: "Settings"; checkable: true }
    }

    ProjectStateEventListener {
        onArmed: lidar.updateTImer.start()
        onRecording: lidar.updateTImer.start()
        onPlaying: lidar.updateTImer.start()
        onIdle: lidar.updateTImer.stop()
    }
    Timer {
        id: saveTimer
        interval: 250
        onTriggered: {
            var s = { "update_rate": lidar.updateTImer.interval }
            lidar.saveViewPortPosition(s)
            velodyne.savePresenterSettings(s)
        }
    }
    Connections { target: lidar; function onViewPortChanged() { saveTimer.restart() } }

    // The video sources of the project (type "VideoSource"), kept while the
    // project's source list changes; the chosen one stays chosen when it is
    // still there.
    function listVideoSources() {
        var chosen = panel.overlayIndex > 0 ? videoSources[panel.overlayIndex - 1] : null
        var list = []
        var all = project ? project.source : []
        for (var i = 0; i < all.length; ++i)
            if (all[i] && all[i].type === "VideoSource")
                list.push(all[i])
        videoSources = list
        panel.overlayModel = ["None"].concat(list.map(function(s) { return s.longText }))
        panel.overlayIndex = chosen ? Math.max(0, list.indexOf(chosen) + 1) : 0
        showOverlay(panel.overlayIndex)
    }
    // Index 0 ("None") hides the video; another index shows that source's
    // picture behind the points. VideoView comes from the video source
    // plug-in: without it the choice is logged and nothing is shown.
    function showOverlay(index) {
        var source = index > 0 ? videoSources[index - 1] : null
        if (!source) {
            if (videoView) {
                videoView.source = null
                videoView.visible = false
            }
            return
        }
        if (!videoView) {
            try {
                videoView = Qt.createQmlObject("import com.drevant.Pelkora 1.0; VideoView { anchors.fill: parent; "
                                               + "objectName: \"lidarVideoOverlay\"; centerVideo: true; autoScaleVideo: true }",
                                               videoHolder, "LiDARVideoOverlay")
            } catch (e) {
                if (project)
                    project.logMessage("ERROR: video overlay not available: the video source plug-in is not loaded")
                return
            }
        }
        videoView.source = source
        videoView.visible = true
    }
    Connections {
        target: project
        ignoreUnknownSignals: true
        function onSourceChanged() { root.listVideoSources() }
    }

    Component.onCompleted: {
        listVideoSources()
        var s = {}
        velodyne.loadPresenterSettings(s)
        panel.distanceFactor = s.distance_factor
        panel.verticalOffset = s.vertical_offset
        panel.colorMode = s.color_mode
        panel.colorFactor = s.intensity_factor
        panel.pointSize = s.point_size
        lidar.pointSize = s.point_size
        var rate = [40, 100, 250, 1000].indexOf(s.update_rate)
        if (rate >= 0)
            panel.updateRateIndex = rate
        lidar.loadViewPortPosition(s)
        panel.armed = true
    }
}
