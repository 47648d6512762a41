import QtQuick 2.9
import QtQuick.Controls 2.2
import com.drevant.Pelkora 1.0

// Name and description of a characteristic without graph.
Rectangle {
    id: root
    width: 600
    height: 440
    color: "#e3d3a4"
    property int updateCount: xcpp.updateCount
    property point selectedPoint: xcpp.selectedPoint

    Label {
        id: nameLabel
        objectName: "nameLabel"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 4
        text: xcpp.characteristicName + " (VAL_BLK)"
        visible: xcpp.characteristicNameVisiable
    }
    Label {
        id: descriptionLabel
        objectName: "descriptionLabel"
        anchors.top: nameLabel.bottom
        anchors.topMargin: 4
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        text: xcpp.characteristicDescription
        visible: xcpp.characteristicDescriptionVisible
    }
}
