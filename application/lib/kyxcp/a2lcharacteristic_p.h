// The shared data of A2lCharacteristic (library-internal).
#ifndef A2LCHARACTERISTIC_P_H
#define A2LCHARACTERISTIC_P_H

#include "a2laxisdescription.h"
#include "a2lcharacteristic.h"
#include "a2lconversion.h"
#include "a2lformat.h"
#include "a2lrecordlayout.h"

#include <QtCore/QList>
#include <QtCore/QSharedData>
#include <QtCore/QSharedPointer>

class A2lMemSegment;

class A2lCharacteristicData : public QSharedData
{
public:
    QString name;
    QString longIdentifier;
    A2lCharacteristic::Type kind = A2lCharacteristic::ASCII;
    quint32 address = 0;
    QString depositName;
    A2lRecordLayout recordLayout; // resolved from the deposit name
    double maxDiff = 0.0;
    QString conversionName;
    A2lConversion conversion; // resolved from the conversion name
    double lowerLimit = 0.0;
    double upperLimit = 0.0;
    double stepSize = 0.0; // STEP_SIZE; 0 when none was given
    QList<A2lAxisDescription> axes; // in block order
    QSharedPointer<A2lMemSegment> segment; // resolved from the address
    A2lEndian byteOrder = A2L_ENDIAN_NONE;
    bool hasExtendedLimits = false;
    double extendedLowerLimit = 0.0;
    double extendedUpperLimit = 0.0;
    qint16 bitMask = 0;
    QString symbolLinkName;
    qint16 symbolLinkOffset = 0;
    qint16 maxRefreshUnit = 0;
    qint16 maxRefreshRate = 0;
    QString physUnit;
    quint16 addressExtension = 0;
    bool hasAddressExtension = false;
    qint32 number = 0;
    bool readOnly = false;
    A2lFormat format;
    quint32 matrixDimX = 0;
    quint32 matrixDimY = 0;
    quint32 matrixDimZ = 0;
};

#endif // A2LCHARACTERISTIC_P_H
