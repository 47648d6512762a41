import QtQuick 2.9
import QtQuick.Controls 2.2
import QtCharts 2.2
import com.drevant.Pelkora 1.0

// A CURVE: its values as an area over the axis point texts, a grey bar at the
// table row that is selected (on a long curve, at the run of points that
// holds it).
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

    ChartView {
        id: chart
        objectName: "chart"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        margins.top: 0
        margins.bottom: 0
        margins.left: 0
        margins.right: 0
        legend.visible: false
        antialiasing: true
        backgroundRoundness: 0
        visible: xcpp.graphVisible
        onVisibleChanged: xcpp.graphVisibleToggled(visible, visible ? chart.y + chart.height : chart.y)

        ValueAxis {
            id: axisX
            objectName: "axisX"
            visible: false
            min: 1
            max: 15
        }
        ValueAxis {
            id: axisY
            objectName: "axisY"
            min: 0
            max: 100
        }
        BarCategoryAxis {
            id: categoryAxis
            objectName: "categoryAxis"
        }

        AreaSeries {
            id: area
            name: xcpp.characteristicName
            axisX: axisX
            axisY: axisY
            borderColor: "#111198"
            borderWidth: 1.42
            color: "#33ff42"
            upperSeries: LineSeries {
                id: line
                objectName: "line"
            }
        }
        BarSeries {
            id: bars
            objectName: "bars"
            axisX: categoryAxis
            axisY: axisY
            labelsVisible: false
        }
        ScatterSeries {
            id: scatter
            objectName: "scatter"
            axisX: axisX
            axisY: axisY
            borderWidth: 0
            markerSize: 7
        }
    }

    // The curve updateData read last ([[x text, value], ...]) and the bar
    // that marks the selected point (-1 for none).
    property var curve: []
    property int markedBar: -1

    // The bars stand for runs of points on a long curve: the selected
    // point's bar shows its value, all others 0 (only the last mark is
    // cleared, a bar set change lays out every bar).
    function markSelected() {
        if (bars.count === 0)
            return;
        var set = bars.at(0);
        if (markedBar >= 0 && markedBar < set.count)
            set.replace(markedBar, 0);
        markedBar = xcpp.curveCategoryOf(selectedPoint.y, curve.length);
        if (markedBar >= 0 && markedBar < set.count)
            set.replace(markedBar, curve[selectedPoint.y][1]);
    }

    // The series are filled in one call each (a point appended from here
    // makes the chart lay out all its points again), with the points and
    // category slots of KyXCPCurveChart.
    function updateData() {
        var values = [];
        xcpp.updateData(values);
        curve = values;
        markedBar = -1;
        line.clear();
        bars.clear();
        scatter.clear();
        if (values.length === 0)
            return;
        var smallest = values[0][1];
        var largest = 0.001;
        for (var i = 0; i < values.length; ++i) {
            smallest = Math.min(smallest, values[i][1]);
            largest = Math.max(largest, values[i][1]);
        }
        xcpp.setCurveSeries(line, values);
        xcpp.setCurveSeries(scatter, values);
        var labels = xcpp.curveCategories(values);
        var zeros = [];
        for (var k = 0; k < labels.length; ++k)
            zeros.push(0);
        var set = bars.append("b1", zeros);
        set.borderWidth = 0;
        set.color = "#78787844";
        set.borderColor = "#78787844";
        markSelected();
        categoryAxis.categories = labels;
        axisX.min = 1;
        axisX.max = values.length;
        axisY.min = 0.97 * smallest;
        axisY.max = 1.07 * largest;
    }

    onSelectedPointChanged: markSelected()
    onUpdateCountChanged: updateData()
    Component.onCompleted: updateData()
}
