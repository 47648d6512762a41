#ifndef KYTESTVEDIRECT_H
#define KYTESTVEDIRECT_H

// VE.Direct text blocks for the tests: fields "L=V" joined by ",", each
// written as CR LF label TAB value, closed by CR LF "Checksum" TAB and the
// byte that makes the block's byte sum 0 modulo 256 (plus delta, so that
// delta 1 gives a corrupt block).

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

inline QByteArray kyTestVeBlock(const QString& fields, int delta = 0)
{
    QByteArray block;
    for (const QString& field : fields.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        block += "\r\n" + field.section(QLatin1Char('='), 0, 0).toLatin1() + '\t'
            + field.section(QLatin1Char('='), 1).toLatin1();
    }
    block += "\r\nChecksum\t";
    unsigned sum = 0;
    for (char c : block)
        sum += uchar(c);
    block += char(uchar((256 - sum % 256 + delta) % 256));
    return block;
}

// The two blocks of a battery monitor's record: the first with PID, V, I,
// P, CE, SOC, TTG and some labels of no value here, the second with H1 ..
// H18.
inline QByteArray kyTestVeRecord(int v, int soc, int h18)
{
    return kyTestVeBlock(QStringLiteral("PID=0x203,V=%1,I=-1500,P=-19,CE=-2500,SOC=%2,TTG=600,Alarm=OFF,"
                                        "Relay=OFF,AR=0,BMV=700,FW=0308")
                             .arg(v)
                             .arg(soc))
        + kyTestVeBlock(QStringLiteral("H1=-55000,H2=-1000,H3=0,H4=3,H5=0,H6=-120000,H7=11500,H8=14800,"
                                       "H9=3600,H10=1,H11=0,H12=0,H15=-12,H16=13000,H17=80,H18=%1")
                            .arg(h18));
}

#endif // KYTESTVEDIRECT_H
