// The sliding settings panel of the lidar views. Changes reach the canvas
// and the presenter only once the settings were loaded (armed).
import QtQuick 2.15
import QtQuick.Controls 2.15

Rectangle {
    id: panel
    property var canvas
    property bool armed: false
    property alias updateRateIndex: rateCombo.currentIndex
    property alias overlayIndex: overlayCombo.currentIndex
    property alias overlayModel: overlayCombo.model
    property alias distanceFactor: distance.value
    property alias pointSize: pointSizeSlider.value
    property alias verticalOffset: offset.value
    property alias colorMode: colourCombo.currentIndex
    property alias colorFactor: colourFactor.value
    readonly property var rates: [40, 100, 250, 1000]
    signal updateRateSelected(int ms)
    width: 300
    color: "#e3d3a4"

    Column {
        x: 10
        y: 10
        width: parent.width - 20
        spacing: 2
        Image { source: "logo.png"; height: 48; fillMode: Image.PreserveAspectFit }
        Label { text: "Update rate" }
        ComboBox {
            id: rateCombo
            width: parent.width
            model: ["Very high", "High", "Medium", "Low"]
            currentIndex: 2
            onCurrentIndexChanged: panel.updateRateSelected(panel.rates[currentIndex])
        }
        Label { text: "Video overlay" }
        ComboBox { id: overlayCombo; width: parent.width; model: ["None"] }
        AdjustmentSlider {
            id: distance; label: "Distance factor"; handleLabel: "F"; from: 1; to: 50; stepSize: 0.1; value: 5
            onMoved: if (panel.armed) canvas.setDistanceFactor(value)
        }
        AdjustmentSlider {
            id: pointSizeSlider; label: "Point size"; handleLabel: "S"; from: 1; to: 20; stepSize: 0.2; value: 2.14
            onMoved: canvas.setPointSize(value, panel.armed)
        }
        AdjustmentSlider {
            id: offset; label: "Vertical offset"; handleLabel: "O"; from: 0; to: 100; stepSize: 0.1; value: 3.14
            onMoved: if (panel.armed) canvas.setVerticalOffset(value)
        }
        Label { text: "Color mode" }
        ComboBox {
            id: colourCombo
            width: parent.width
            model: ["Intensity", "Distance", "Laser index", "Aziumuth position"]
            onActivated: if (panel.armed) canvas.setColorMode(currentIndex)
        }
        AdjustmentSlider {
            id: colourFactor; label: "Color factor"; handleLabel: "I"; from: 1; to: 30; stepSize: 1; value: 2
            visible: colourCombo.currentIndex < 2
            onMoved: if (panel.armed) canvas.setIntensityFactor(value)
        }
    }
}
