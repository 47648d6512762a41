import QtQuick 2.9
import QtQuick.Controls 2.2
import QtDataVisualization 1.2
import com.drevant.Pelkora 1.0

// A MAP: its values as a surface, rows along the Y axis, columns along the X
// axis; picking a point selects the table cell of the same element.
Rectangle {
    id: root
    width: 600
    height: 440
    color: "#e3d3a4"
    property int updateCount: xcpp.updateCount
    property point selectedPoint: xcpp.selectedPoint

    Column {
        id: header
        spacing: 4
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 4
        Label {
            objectName: "nameLabel"
            text: xcpp.characteristicName
            visible: xcpp.characteristicNameVisiable
        }
        Label {
            objectName: "descriptionLabel"
            text: xcpp.characteristicDescription
            visible: xcpp.characteristicDescriptionVisible
        }
    }

    ListModel {
        id: surfaceModel
        objectName: "surfaceModel"
    }
    ValueAxis3D {
        id: axisX
        objectName: "axisX"
        formatter: GraphAxisFormatter {
            id: xFormatter
            objectName: "xFormatter"
        }
    }
    ValueAxis3D {
        id: axisZ
        objectName: "axisZ"
        formatter: GraphAxisFormatter {
            id: zFormatter
            objectName: "zFormatter"
        }
    }
    Theme3D {
        id: theme
        type: Theme3D.ThemePrimaryColors
        font.pointSize: 30
        labelBorderEnabled: false
    }

    Surface3D {
        id: surface
        objectName: "surface"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        anchors.bottomMargin: 4
        visible: xcpp.graphVisible
        axisX: axisX
        axisZ: axisZ
        theme: theme
        onVisibleChanged: xcpp.graphVisibleToggled(visible, visible ? surface.y + surface.height : surface.y)

        Surface3DSeries {
            id: series
            objectName: "series"
            itemLabelFormat: xcpp.characteristicName + " (@xLabel, @zLabel): @yLabel"
            flatShadingEnabled: false
            drawMode: Surface3DSeries.DrawSurfaceAndWireframe
            ItemModelSurfaceDataProxy {
                id: proxy
                objectName: "proxy"
                rowRole: "x"
                columnRole: "y"
                yPosRole: "value"
            }
            onSelectedPointChanged: xcpp.selectedPoint = selectedPoint
        }
    }

    function updateData() {
        var values = [];
        xcpp.updateData(values);
        if (values.length > 0) {
            axisX.segmentCount = values.length - 1;
            if (values[0].length > 1) {
                axisZ.segmentCount = values[0].length - 2;
                for (var k = 0; k < values[0].length - 1; ++k)
                    zFormatter.setLabelAt(k, String(k + 1));
            } else {
                axisZ.segmentCount = 0;
            }
        } else {
            axisX.segmentCount = 0;
            axisZ.segmentCount = 0;
        }
        surfaceModel.clear();
        for (var i = 0; i < values.length; ++i) {
            xFormatter.setLabelAt(i, String(values[i][0]));
            for (var j = 1; j < values[i].length; ++j)
                surfaceModel.append({"x": i, "y": j - 1, "value": values[i][j]});
        }
        proxy.itemModel = surfaceModel;
    }

    onSelectedPointChanged: series.selectedPoint = selectedPoint
    onUpdateCountChanged: updateData()
    Component.onCompleted: updateData()
}
