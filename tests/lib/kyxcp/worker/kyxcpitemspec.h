#ifndef KYXCPITEMSPEC_H
#define KYXCPITEMSPEC_H

// Selected elements of the DAQ tests written as short texts, one per element:
// "name TYPE address channel [arraySize index]", e.g. "x ULONG 0x1000 1" or
// "s SWORD 0x1000 2 5 3" (element 3 of a 5-element array on event channel 2).
// kyXcpItemsA2l gives the MEASUREMENT blocks (raw values, NO_COMPU_METHOD;
// a measurement named with a leading "lin" converts with 2 x + 3),
// kyXcpAddItems selects the elements in the test owner. Test thread.

#include "kyxcptestowner.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringList>

inline QByteArray kyXcpItemsA2l(const QStringList& items)
{
    QByteArray body = "/begin COMPU_METHOD CM_LIN \"\" LINEAR \"%6.2\" \"\" COEFFS_LINEAR 2 3 /end COMPU_METHOD\n";
    QStringList seen;
    for (const QString& spec : items) {
        const QStringList f = spec.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (seen.contains(f.at(0)))
            continue;
        seen << f.at(0);
        const QByteArray conversion = f.at(0).startsWith(QLatin1String("lin")) ? "CM_LIN" : "NO_COMPU_METHOD";
        body += "/begin MEASUREMENT " + f.at(0).toLatin1() + " \"\" " + f.at(1).toLatin1() + " " + conversion
                + " 1 0 -1e30 1e30 ECU_ADDRESS " + f.at(2).toLatin1();
        if (f.size() > 5)
            body += " ARRAY_SIZE " + f.at(4).toLatin1();
        body += " /end MEASUREMENT\n";
    }
    return body;
}

inline void kyXcpAddItems(KyXCPTestOwner& owner, A2lParser& parser, const QStringList& items)
{
    for (const QString& spec : items) {
        const QStringList f = spec.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        owner.addItem(parser.findMeasurement(f.at(0)), f.size() > 5 ? f.at(5).toInt() : -1, f.at(3).toInt());
    }
}

#endif // KYXCPITEMSPEC_H
