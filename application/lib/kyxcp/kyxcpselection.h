// What the A2L explorer's tree model (and later the script proxy and the
// project loader) need of an XCP source: its A2L description and the
// selection of measurement elements and characteristics it keeps. The XCP
// source implements it; main thread only.
#ifndef KYXCPSELECTION_H
#define KYXCPSELECTION_H

#include "kyxcp_global.h"

#include <QtCore/QString>

class A2lCharacteristic;
class A2lMeasurement;
class A2lParser;
class KyXCPDaqItem;

class KYXCP_EXPORT KyXCPSelection
{
public:
    virtual ~KyXCPSelection();

    // The key a selected element is stored under: the measurement's name,
    // "_" and the element number in decimal (element 2 of M is M_2; a
    // scalar is stored as element 0).
    static QString daqItemKey(const QString& measurementName, int arrayIndex);

    // The A2L description the source works on; null without one.
    virtual A2lParser* getA2lParser() = 0;
    // The selected element stored under the key, or null. The source keeps
    // the item; the pointer is valid until the element is deselected.
    virtual KyXCPDaqItem* getDaqItem(const QString& key) = 0;

    // Selects element arrayIndex of m on the DAQ event at position
    // eventChannel of the description's event list; objectId is the id of
    // the new signal source, all bits set for a fresh one.
    virtual void addMeasurment(const A2lMeasurement& m, int arrayIndex, int eventChannel, quint64 objectId) = 0;
    virtual void removeMeasurment(const A2lMeasurement& m, int arrayIndex) = 0;
    // True when any element of m is selected.
    virtual bool isMeasurmentSelected(const A2lMeasurement& m) = 0;
    virtual void addCharacteristic(const A2lCharacteristic& c, quint64 objectId) = 0;
    virtual void removeCharacteristic(const A2lCharacteristic& c) = 0;
    virtual bool isCharacteristicSelected(const A2lCharacteristic& c) = 0;
};

#endif // KYXCPSELECTION_H
