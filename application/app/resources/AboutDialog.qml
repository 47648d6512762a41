import QtQuick 2.15

// The about page; "aboutDialog" is the dialog object with the version texts.
Rectangle {
    id: root
    width: 620
    height: 340
    color: "#ffffff"

    Image {
        id: logo
        source: "qrc:/app/logo.png"
        anchors.top: parent.top
        anchors.topMargin: 24
        anchors.horizontalCenter: parent.horizontalCenter
    }

    Row {
        id: versionRow
        anchors.top: logo.bottom
        anchors.topMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 14
        Text { objectName: "versionText"; text: aboutDialog ? aboutDialog.appVersionText : ""; font.pointSize: 11 }
        Text { objectName: "buildText"; text: aboutDialog ? aboutDialog.appBuildText : ""; font.pointSize: 11 }
    }

    Grid {
        anchors.top: versionRow.bottom
        anchors.topMargin: 24
        anchors.horizontalCenter: parent.horizontalCenter
        columns: 2
        columnSpacing: 12
        rowSpacing: 6
        Text { text: "Support:"; font.bold: true }
        Text { text: "support@drevant.example" }
        Text { text: "Website:"; font.bold: true }
        Text {
            text: "<a href=\"https://www.drevant.example/\">www.drevant.example</a>"
            onLinkActivated: Qt.openUrlExternally(link)
        }
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        spacing: 6
        Text { text: "Credit:"; font.pointSize: 8 }
        Text {
            text: "<a href=\"https://www.drevant.example/pelkora/licenses.html\">link</a>"
            font.pointSize: 8
            onLinkActivated: Qt.openUrlExternally(link)
        }
        Text { objectName: "revisionText"; text: aboutDialog ? aboutDialog.appGitRevisionText : ""; font.pointSize: 8; color: "#606060" }
    }

    Text {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.bottom: maker.top
        anchors.bottomMargin: 4
        width: 220
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.WordWrap
        font.pointSize: 7
        color: "#808080"
        text: "Use at your own risk. Replaying logs into a live network can trigger real events."
    }

    Image {
        id: maker
        source: "qrc:/app/maker.png"
        height: 20
        fillMode: Image.PreserveAspectFit
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
    }
}
