// The data of A2lModule (library-internal): its registries and the index
// of its memory segments.
#ifndef A2LMODULE_P_H
#define A2LMODULE_P_H

#include "a2laxispts.h"
#include "a2lcharacteristic.h"
#include "a2lcompuvtab.h"
#include "a2lconversion.h"
#include "a2lmeasurement.h"
#include "a2lmemsegment.h"
#include "a2lmodcommon.h"
#include "a2lmodule.h"
#include "a2lparserstate.h"
#include "a2lrecordlayout.h"
#include "a2lunit.h"
#include "a2lxcp.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QSharedPointer>
#include <QtCore/QVector>

struct A2lModule::Private
{
    QString name;
    QString longIdentifier;
    bool valid = false;
    A2lParserState state;
    A2lModCommon modCommon;
    unsigned long baseAddress = 0;
    QHash<QString, A2lUnit> units;
    QHash<QString, A2lConversion> conversions;
    QHash<QString, A2lCompuVtab> compuVtabs;
    QHash<QString, A2lRecordLayout> recordLayouts;
    A2lXCP xcp;       // current
    A2lXCP xcpAsRead; // as read (or defaulted), for revertToA2L
    QMap<QString, QSharedPointer<A2lMemSegment>> memSegments; // by name: declared segments and pages
    // The same segments for address lookups: the declared ones (few) in
    // name order, the 4 KiB pages made for other addresses by their start.
    QVector<QSharedPointer<A2lMemSegment>> declaredSegments;
    QMap<quint32, QSharedPointer<A2lMemSegment>> pages;
    QMap<QString, A2lMeasurement> measurements;        // by name
    QMap<QString, A2lCharacteristic> characteristics;  // by name
    QHash<QString, A2lAxisPts> axisPts;
};

#endif // A2LMODULE_P_H
