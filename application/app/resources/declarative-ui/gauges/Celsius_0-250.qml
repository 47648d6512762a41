import QtQuick 2.0

// Temperature, 0 to 250 degrees Celsius.
GaugeDial {
    reading: value
    fullScale: 250
    majorStep: 50
    minorTicks: 4
    labelDivisor: 1
    caption: "°C"
}
