// KyXCPDaqItem: one measurement element selected for acquisition, shared by
// the XCP source (main thread: selection, event, slave source) and its worker
// thread (which writes the ODT offset while it lays out the DAQ lists and
// reads it while it decodes DTOs).
#ifndef KYXCPDAQITEM_H
#define KYXCPDAQITEM_H

#include "kyxcp_global.h"

#include "a2lmeasurement.h"
#include "kyrefcountingobjbase.h"

#include <QtCore/QPointer>
#include <QtCore/QString>

class KySource;

class KYXCP_EXPORT KyXCPDaqItem : public KyRefCountingObjBase
{
public:
    // Copies the measurement. An arrayIndex past the last element selects
    // the last element; a negative index is kept as it is.
    KyXCPDaqItem(const A2lMeasurement& measurement, int arrayIndex);

    // The measurement's name, with "[index]" appended for an element of an
    // array measurement. Records of this element carry it as signal name.
    QString getName() const { return m_name; }
    QString getMeasurementName() const;
    const A2lMeasurement& getMeasurement() const { return m_measurement; }
    int getArrayIndex() const { return m_arrayIndex; }

    // Byte offset of the element's value in its DAQ list's sample buffer;
    // -1 until the worker thread laid out the DAQ lists. Worker thread.
    int getOdtOffset() const { return m_odtOffset; }
    void setOdtOffset(int offset) { m_odtOffset = offset; }

    // The DAQ event channel the element is sampled on and its short name.
    // Setting them makes the slave source, when there is one, refresh its
    // views (its update signal). Main thread.
    int getEventChannel() const { return m_eventChannel; }
    const QString& getEventName() const { return m_eventName; }
    void setEvent(int channel, const QString& name);

    // The slave source that shows this element (a KyXCPSignalSource). Not
    // counted: the slave source holds the item, not the other way round;
    // the pointer reads null once that source is gone. Main thread.
    KySource* getSignalSource() const;
    void setSignalSource(KySource* source);

protected:
    ~KyXCPDaqItem() override;

private:
    A2lMeasurement m_measurement;
    int m_arrayIndex;
    // getName(), made once: every record of the element carries it.
    QString m_name;
    int m_odtOffset = -1;
    int m_eventChannel = 0;
    QString m_eventName;
    QPointer<KySource> m_signalSource;
};

#endif // KYXCPDAQITEM_H
