import QtQuick 2.0

// Voltage, 0 to 24 V.
GaugeDial {
    reading: value
    fullScale: 24
    majorStep: 4
    minorTicks: 3
    labelDivisor: 1
    caption: "V"
}
