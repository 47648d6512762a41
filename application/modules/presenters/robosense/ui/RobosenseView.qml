// The RoboSense view: the lidar view of kylidarhdl (its canvas fetches the
// RS-Cube boxes through the presenter's updateRSPlotData) with the legend.
import QtQuick 2.15
import QtQuick.Controls 2.15
import "qrc:/lidar/ui"

VelodyneView {
    Row {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 6
        spacing: 8
        Repeater {
            model: [["Unknown", "#ff0000"], ["Pedestrian", "#1aecb8"], ["Bike", "#6fe55c"], ["Car", "#e6f90e"], ["Truck", "#ee820e"]]
            Label { text: modelData[0]; color: modelData[1] }
        }
    }
}
