// A 40 × 40 tool button of the lidar views, shaded while pressed or checked.
import QtQuick 2.15
import QtQuick.Controls 2.15

ToolButton {
    id: button
    property alias source: image.source
    property string toolTipText: ""
    width: 40
    height: 40
    ToolTip.visible: hovered && toolTipText !== ""
    ToolTip.text: toolTipText
    contentItem: Image {
        id: image
        fillMode: Image.PreserveAspectFit
    }
    background: Rectangle {
        color: button.pressed || button.checked ? "#a0a08c" : "transparent"
        radius: 4
    }
}
