import QtQuick 2.0

// Engine speed, 0 to 9000 rpm.
GaugeDial {
    reading: value
    fullScale: 9000
    majorStep: 1000
    minorTicks: 4
    labelDivisor: 1000
    caption: "x1000 rpm"
}
