import QtQuick 2.0

// Speed, 0 to 240 km/h; the reading is printed in the centre.
GaugeDial {
    reading: value
    fullScale: 240
    majorStep: 20
    minorTicks: 1
    labelDivisor: 1
    caption: "km/h"
    showReading: true
}
