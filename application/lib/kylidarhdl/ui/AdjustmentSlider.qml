// A settings row: label, slider with its handle label, and a text field with
// the value rounded down; a number typed into the field sets the slider.
import QtQuick 2.15
import QtQuick.Controls 2.15

Column {
    id: row
    property alias label: title.text
    property string handleLabel: ""
    property alias from: slider.from
    property alias to: slider.to
    property alias stepSize: slider.stepSize
    property alias value: slider.value
    signal moved(real value)
    width: parent ? parent.width : 280
    Label { id: title }
    Row {
        width: row.width
        Slider {
            id: slider
            width: parent.width - 64
            onMoved: row.moved(value)
            handle: Rectangle {
                x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                y: slider.topPadding + slider.availableHeight / 2 - height / 2
                width: 22; height: 22; radius: 11
                color: "#f0f0f0"; border.color: "#808080"
                Text { anchors.centerIn: parent; text: row.handleLabel; font.pixelSize: 10 }
            }
        }
        TextField {
            width: 60
            text: Math.floor(slider.value)
            validator: DoubleValidator {}
            onEditingFinished: {
                slider.value = parseFloat(text)
                row.moved(slider.value)
            }
        }
    }
}
