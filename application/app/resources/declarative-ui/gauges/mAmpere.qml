import QtQuick 2.0

// Current, 0 to 500 mA.
GaugeDial {
    reading: value
    fullScale: 500
    majorStep: 100
    minorTicks: 4
    labelDivisor: 1
    caption: "mA"
}
