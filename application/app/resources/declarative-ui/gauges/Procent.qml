import QtQuick 2.0

// Percent, 0 to 100.
GaugeDial {
    reading: value
    fullScale: 100
    majorStep: 10
    minorTicks: 1
    labelDivisor: 1
    caption: "%"
}
