// KyXCPSource: the selection of measurement elements (sampled through DAQ
// lists) and characteristics (read and calibrated by characteristic views).
// GUI thread (the thread of the script engine and the A2L explorer).
#include "kyxcpsource.h"
#include "kyxcpsourceprivate.h"

#include "a2lxcp.h"

// The project's slave sources for each selection (one signal source per
// element, one characteristic source per characteristic) are not made here
// yet: the selection lives in the private part's maps only. Creating them
// belongs where an element or characteristic enters a map (add*), deleting
// them where it leaves (remove*).

A2lParser* KyXCPSource::getA2lParser()
{
    return &d->parser;
}

KyXCPDaqItem* KyXCPSource::getDaqItem(const QString& key)
{
    const auto it = d->daqItems.constFind(key);
    return it == d->daqItems.constEnd() ? nullptr : it.value().get();
}

void KyXCPSource::addMeasurment(const A2lMeasurement& m, int arrayIndex, int eventChannel, quint64 objectId)
{
    Q_UNUSED(objectId) // the id of the signal source, once there is one
    // A scalar has the one element 0. An index past the end must not select
    // (and store under its own key) the last element instead.
    const int elements = qMax(1, int(m.arraySize()));
    if (arrayIndex < 0 || arrayIndex >= elements) {
        qCWarning(kyXcp).nospace().noquote() << "XCP: array index " << arrayIndex << " of " << m.name()
                                   << " is out of range 0.." << elements - 1;
        return;
    }
    const QString key = daqItemKey(m.name(), arrayIndex);
    KyReference<KyXCPDaqItem> item = d->daqItems.value(key);
    if (!item)
        item = KyReference<KyXCPDaqItem>(new KyXCPDaqItem(m, arrayIndex));
    // Without DAQ events nothing can be sampled: silently not selected.
    const QList<A2lXCP::DaqEvent> events = d->parser.getXCP().getDAQEventList();
    if (events.isEmpty())
        return;
    // The event channel is the event's position in the description's list.
    if (eventChannel < 0 || eventChannel >= events.size()) {
        qCWarning(kyXcp) << "XCP: event channel is out of range" << eventChannel << events.size();
        return;
    }
    d->daqItems.insert(key, item);
    item->setEvent(eventChannel, events.at(eventChannel).shortName);
}

void KyXCPSource::removeMeasurment(const A2lMeasurement& m, int arrayIndex)
{
    d->daqItems.remove(daqItemKey(m.name(), arrayIndex));
}

bool KyXCPSource::isMeasurmentSelected(const A2lMeasurement& m)
{
    const int elements = qMax(1, int(m.arraySize()));
    for (int i = 0; i < elements; ++i) {
        if (d->daqItems.contains(daqItemKey(m.name(), i)))
            return true;
    }
    return false;
}

void KyXCPSource::addCharacteristic(const A2lCharacteristic& c, quint64 objectId)
{
    Q_UNUSED(objectId) // the id of the characteristic source, once there is one
    d->characteristics.insert(c.name(), c);
}

void KyXCPSource::removeCharacteristic(const A2lCharacteristic& c)
{
    d->characteristics.remove(c.name());
}

bool KyXCPSource::isCharacteristicSelected(const A2lCharacteristic& c)
{
    return d->characteristics.contains(c.name());
}
