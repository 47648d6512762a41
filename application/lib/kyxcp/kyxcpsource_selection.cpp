// KyXCPSource: the selection of measurement elements (sampled through DAQ
// lists) and characteristics (read and calibrated by characteristic views).
// GUI thread (the thread of the script engine and the A2L explorer).
#include "kyxcpsource.h"
#include "kyxcpsourceprivate.h"

#include "a2lxcp.h"
#include "kyproject.h"
#include "kyslavesource.h"
#include "kyxcpcharacteristicsource.h"
#include "kyxcpsignalsource.h"

// Every selection stands in the project as a slave source of this source
// (one signal source per element, one characteristic source per
// characteristic), found again by its signal key. Deleting that slave source
// in the project deselects what it stands for.

namespace {

// The id a new slave source gets: objectId, or a fresh one for all bits set.
quint64 slaveObjectId(KyProject* project, quint64 objectId)
{
    return objectId == quint64(-1) ? project->nextObjectID() : objectId;
}

} // namespace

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

    KyProject* project = getProject();
    if (!project)
        return;
    const QString signalKey = item->getName() + QLatin1Char('#') + QString::number(getObjectID());
    if (const KyReference<KySlaveSource> existing = project->getSlaveSourceFor(nullptr, this, signalKey, -1)) {
        emit existing->update(existing.data());
        item->setSignalSource(existing.data());
        return;
    }
    KyReference<KyXCPSignalSource> signal(new KyXCPSignalSource(this, item.data()));
    signal->setObjectID(slaveObjectId(project, objectId));
    // Before the project's own handler, which lets go of the slave source.
    connect(signal.data(), &KyComponent::deleteComponent, d, [this, key] {
        qCDebug(kyXcp).noquote() << "Remove" << key;
        d->daqItems.remove(key);
    });
    project->addSlaveSource(signal.data());
    item->setSignalSource(signal.data());
}

void KyXCPSource::removeMeasurment(const A2lMeasurement& m, int arrayIndex)
{
    const QString key = daqItemKey(m.name(), arrayIndex);
    const KyReference<KyXCPDaqItem> item = d->daqItems.value(key);
    if (!item)
        return;
    if (KyProject* project = getProject()) {
        const QString signalKey = item->getName() + QLatin1Char('#') + QString::number(getObjectID());
        if (const KyReference<KySlaveSource> signal = project->getSlaveSourceFor(nullptr, this, signalKey, -1))
            signal->dispatchDeleteSource();
    }
    d->daqItems.remove(key);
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
    KyProject* project = getProject();
    if (!project) {
        d->characteristics.insert(c.name(), c);
        return;
    }
    const QString signalKey = c.name() + QLatin1Char('#') + QString::number(getObjectID());
    if (const KyReference<KySlaveSource> existing = project->getSlaveSourceFor(nullptr, this, signalKey, -1)) {
        emit existing->update(existing.data());
        return;
    }
    KyReference<KyXCPCharacteristicSource> source(new KyXCPCharacteristicSource(this, c));
    source->setObjectID(slaveObjectId(project, objectId));
    const QString name = c.name();
    // Before the project's own handler, which lets go of the slave source.
    connect(source.data(), &KyComponent::deleteComponent, d, [this, name] {
        qCDebug(kyXcp).noquote() << "Remove characteristic:" << name;
        d->characteristics.remove(name);
    });
    project->addSlaveSource(source.data());
    d->characteristics.insert(name, c);
}

void KyXCPSource::removeCharacteristic(const A2lCharacteristic& c)
{
    d->characteristics.remove(c.name());
    if (KyProject* project = getProject()) {
        const QString signalKey = c.name() + QLatin1Char('#') + QString::number(getObjectID());
        if (const KyReference<KySlaveSource> source = project->getSlaveSourceFor(nullptr, this, signalKey, -1))
            source->dispatchDeleteSource();
    }
}

bool KyXCPSource::isCharacteristicSelected(const A2lCharacteristic& c)
{
    return d->characteristics.contains(c.name());
}
