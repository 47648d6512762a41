import QtQuick 2.0

// The running counters of one CAN source. The presenter sets the context
// properties: can_display_text at once, the counters with the source's
// first statistics update (until then the fields show "-").
Rectangle {
    id: page
    width: 400
    height: 315
    color: "#babdb6"

    readonly property string rxText: typeof can_rx_count === "undefined" ? "-" : String(can_rx_count)
    readonly property string txText: typeof can_tx_count === "undefined" ? "-" : String(can_tx_count)
    readonly property string errorText: typeof can_error_count === "undefined" ? "-" : String(can_error_count)
    readonly property string overrunText: typeof can_overrun_count === "undefined"
                                          ? "-" : String(can_overrun_count)
    readonly property real busload: typeof can_busload === "undefined" ? 0 : can_busload
    readonly property real messagesPerSecond: typeof can_messages_per_second === "undefined"
                                              ? 0 : can_messages_per_second
    readonly property string headerText: typeof can_display_text === "undefined" ? "" : can_display_text

    Rectangle {
        id: header
        width: page.width
        height: 51
        color: "#424242"
        Text {
            objectName: "headerText"
            anchors.verticalCenter: parent.verticalCenter
            x: 12
            text: page.headerText
            color: "white"
            font.pixelSize: 20
            font.bold: true
        }
    }

    Column {
        y: header.height
        width: page.width
        spacing: 0

        // Two labelled counts side by side, then a dark separator.
        Repeater {
            model: [
                { "left": "Rx", "right": "Tx" },
                { "left": "Errors", "right": "Overruns" }
            ]
            Column {
                id: countRow
                width: page.width
                readonly property var labels: [modelData.left, modelData.right]
                readonly property var counts: index === 0 ? [page.rxText, page.txText]
                                                          : [page.errorText, page.overrunText]
                Row {
                    height: 44
                    Repeater {
                        model: 2
                        Item {
                            width: page.width / 2
                            height: 44
                            Text {
                                x: 12
                                anchors.verticalCenter: parent.verticalCenter
                                text: countRow.labels[index]
                                color: "#2e3436"
                                font.pixelSize: 15
                            }
                            Text {
                                objectName: "count_" + countRow.labels[index]
                                anchors.right: parent.right
                                anchors.rightMargin: 16
                                anchors.verticalCenter: parent.verticalCenter
                                text: countRow.counts[index]
                                color: "black"
                                font.pixelSize: 15
                                font.bold: true
                            }
                        }
                    }
                }
                Rectangle {
                    width: page.width
                    height: 6
                    color: "#424242"
                }
            }
        }

        // Two horizontal gauges: a label, then a bar over its scale.
        Repeater {
            model: [
                { "label": "Bus load", "maximum": 100, "tick": 10 },
                { "label": "Messages/second", "maximum": 15000, "tick": 5000 }
            ]
            Item {
                id: gaugeRow
                width: page.width
                height: 80
                readonly property real reading: index === 0 ? page.busload : page.messagesPerSecond
                readonly property real maximum: modelData.maximum
                readonly property real tick: modelData.tick
                Text {
                    x: 12
                    y: 8
                    text: modelData.label
                    color: "#2e3436"
                    font.pixelSize: 15
                }
                Rectangle {
                    id: track
                    x: 12
                    y: 32
                    width: page.width - 24
                    height: 16
                    color: "#888a85"
                    border.color: "#424242"
                    Rectangle {
                        objectName: "gauge_" + modelData.label
                        x: 1
                        y: 1
                        height: parent.height - 2
                        width: (parent.width - 2) * Math.max(0, Math.min(1, gaugeRow.reading / gaugeRow.maximum))
                        color: "#3465a4"
                    }
                }
                Repeater {
                    model: Math.floor(gaugeRow.maximum / gaugeRow.tick) + 1
                    Item {
                        x: track.x + track.width * index * gaugeRow.tick / gaugeRow.maximum
                        y: track.y + track.height
                        Rectangle {
                            x: -0.5
                            width: 1
                            height: 5
                            color: "#424242"
                        }
                        Text {
                            x: -width / 2
                            y: 6
                            text: index * gaugeRow.tick
                            color: "#2e3436"
                            font.pixelSize: 10
                        }
                    }
                }
            }
        }
    }
}
