#ifndef KYGPSTESTLOGS_H
#define KYGPSTESTLOGS_H

// Three one-second cycles of NMEA sentence bodies (without "$" and checksum)
// that both our parsers and gpsd's are checked against: GGA, RMC and GSV.
// North east: nine satellites in three GSV sentences, fix quality 1. South
// west: six satellites in two GSV sentences (the last one without signal),
// fix quality southFixQuality. The last cycle's time is 08:15:27.

#include <QtCore/QString>
#include <QtCore/QStringList>

inline QStringList kyGPSTestLogNorthEast()
{
    QStringList north;
    for (int s = 0; s < 3; ++s) {
        const QString t = QStringLiteral("0815%1.00").arg(s * 10 + 7, 2, 10, QLatin1Char('0'));
        north << QStringLiteral("GPGGA,%1,4807.%2,N,01131.%3,E,1,09,0.9,%4,M,47.1,M,,")
                     .arg(t).arg(100 + 37 * s, 3, 10, QLatin1Char('0')).arg(400 + 11 * s).arg(510.2 + s)
              << QStringLiteral("GPRMC,%1,A,4807.%2,N,01131.%3,E,0%4,1%5.3,180425,002.4,E")
                     .arg(t).arg(100 + 37 * s, 3, 10, QLatin1Char('0')).arg(400 + 11 * s).arg(12.5 + s)
                     .arg(10 + 7 * s)
              << QStringLiteral("GPGSV,3,1,09,02,14,035,41,05,67,291,46,07,%1,120,39,09,09,331,33").arg(20 + s)
              << QStringLiteral("GPGSV,3,2,09,13,45,076,44,15,28,201,38,18,05,255,27,21,31,161,40")
              << QStringLiteral("GPGSV,3,3,09,30,71,%1,47").arg(300 + s);
    }
    return north;
}

inline QStringList kyGPSTestLogSouthWest(int southFixQuality)
{
    QStringList south;
    for (int s = 0; s < 3; ++s) {
        const QString t = QStringLiteral("0815%1.00").arg(s * 10 + 7, 2, 10, QLatin1Char('0'));
        south << QStringLiteral("GPGGA,%1,3351.%2,S,15112.%3,W,%4,06,1.4,%5,M,-21.0,M,,")
                     .arg(t).arg(500 + 3 * s).arg(250 - 4 * s).arg(southFixQuality).arg(12.0 + s)
              << QStringLiteral("GPRMC,%1,A,3351.%2,S,15112.%3,W,00%4,2%5.0,021126,011.2,W")
                     .arg(t).arg(500 + 3 * s).arg(250 - 4 * s).arg(3.5 + s).arg(70 + s)
              << QStringLiteral("GPGSV,2,1,06,01,10,100,30,04,20,200,35,08,30,300,40,16,40,040,45")
              << QStringLiteral("GPGSV,2,2,06,19,50,150,%1,22,60,250,").arg(25 + s);
    }
    return south;
}

#endif // KYGPSTESTLOGS_H
