// The Ibeo view's settings panel: the refresh period and the two values the
// presenter takes (distance factor, vertical offset).
import QtQuick 2.15
import QtQuick.Controls 2.15
import "qrc:/lidar/ui"

Rectangle {
    id: panel
    property alias updateRateIndex: rateCombo.currentIndex
    readonly property var rates: [40, 100, 250, 1000]
    signal updateRateSelected(int ms)
    width: 300
    color: "#e3d3a4"

    Column {
        x: 10
        y: 10
        width: parent.width - 20
        spacing: 2
        Label { text: "Update rate" }
        ComboBox {
            id: rateCombo
            objectName: "updateRateCombo"
            width: parent.width
            model: ["Very high", "High", "Medium", "Low"]
            currentIndex: 2
            onCurrentIndexChanged: panel.updateRateSelected(panel.rates[currentIndex])
        }
        AdjustmentSlider {
            label: "Distance factor"; handleLabel: "F"; from: 1; to: 50; stepSize: 0.1; value: 5
            onMoved: ibeo.setDistanceFactor(value)
        }
        AdjustmentSlider {
            label: "Vertical offset"; handleLabel: "O"; from: 0; to: 100; stepSize: 0.1; value: 3.14
            onMoved: ibeo.setVerticalOffset(value)
        }
    }
}
