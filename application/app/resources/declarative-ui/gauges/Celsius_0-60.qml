import QtQuick 2.0

// Temperature, 0 to 60 degrees Celsius.
GaugeDial {
    reading: value
    fullScale: 60
    majorStep: 10
    minorTicks: 4
    labelDivisor: 1
    caption: "°C"
}
