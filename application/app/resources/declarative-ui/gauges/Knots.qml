import QtQuick 2.0

// Speed over water, 0 to 50 knots.
GaugeDial {
    reading: value
    fullScale: 50
    majorStep: 10
    minorTicks: 4
    labelDivisor: 1
    caption: "knots"
    startAngle: -227
}
