import QtQuick 2.0

// Current, 0 to 60 A.
GaugeDial {
    reading: value
    fullScale: 60
    majorStep: 10
    minorTicks: 4
    labelDivisor: 1
    caption: "A"
}
