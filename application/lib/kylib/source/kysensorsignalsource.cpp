#include "kysensorsignalsource.h"
#include "kysensorsignalsource_p.h"

#include "kydatasource.h"
#include "kylogdatafile.h"
#include "kysensordata.h"
#include "kysensorsignaldataiterator.h"
#include "kysession.h"
#include "kysignaldata.h"

// A new KySignalData with the sample's time stamp and the value at index;
// null when data is no sensor sample or has no value at index.
static KyReference<KyData> signalFromSample(KyData* data, quint32 index)
{
    // The sensor kinds of the plug-ins have type ids of their own, so the
    // kind is asked of KySensorData rather than read from the id's prefix.
    if (!KySensorData::isSensorData(data))
        return {};
    const auto* sample = static_cast<const KySensorData*>(data);
    if (index >= sample->getNumberOfValues())
        return {};
    return KyReference<KyData>(new KySignalData(sample->getValue(index).value, data->getTimeStampInUs(), 0));
}

// --- KySensorSignalSourcePrivate ----------------------------------------

KySensorSignalSourcePrivate::KySensorSignalSourcePrivate(KySensorSignalSource* owner, unsigned valueIndex,
                                                         const QString& name, const QString& unit, double minimum,
                                                         double maximum)
    : owner(owner), valueIndex(valueIndex), name(name), unit(unit), minimum(minimum), maximum(maximum)
{
}

KySensorSignalSourcePrivate::~KySensorSignalSourcePrivate()
{
    releaseQueue();
}

void KySensorSignalSourcePrivate::listenTo(KySource* parent)
{
    releaseQueue();
    if (!parent)
        return;
    queueSource = parent;
    queue = parent->acquireDataQeue();
    // Queued: the parent's worker puts the samples, the conversion runs in
    // the GUI thread.
    connect(queue.data(), &KyQueue::dataAvailable, this, &KySensorSignalSourcePrivate::onDataAvailable,
            Qt::QueuedConnection);
    queue->clear();
}

void KySensorSignalSourcePrivate::releaseQueue()
{
    if (!queue)
        return;
    disconnect(queue.data(), nullptr, this, nullptr);
    queueSource->releaseDataQueue(queue);
    queue.reset();
    queueSource.reset();
}

void KySensorSignalSourcePrivate::onDataAvailable()
{
    if (!queue)
        return;
    // Under the queue's lock: the parent's worker waits for it meanwhile, and
    // the dispatch to the slave's listeners never waits.
    queue->processAllLocked([this](KyRefCountingObjBase* object) {
        // A full listener queue of the slave loses the value for that
        // listener only; nothing to count here.
        if (KyReference<KyData> value = signalFromSample(static_cast<KyData*>(object), valueIndex))
            owner->dispatch(std::move(value));
    });
}

// --- KySensorSignalSource -------------------------------------------------

KySensorSignalSource::KySensorSignalSource(KySource* parent, unsigned valueIndex, QString name, QString unit,
                                           double minimum, double maximum)
    : KySlaveSource(parent)
    , d(new KySensorSignalSourcePrivate(this, valueIndex, name, unit, minimum, maximum))
{
    d->listenTo(parent);
    // The key and object text follow the parent's display text. The
    // connection ends with this object (the receiver context).
    auto relayDisplayText = [this]() {
        emit displayTextChanged();
        emit update(this);
    };
    if (parent)
        connect(parent, &KySource::displayTextChanged, this, relayDisplayText, Qt::DirectConnection);
    // A new parent: listen to it instead, and follow its display text.
    connect(this, &KySource::parentSourceChanged, this, [this, relayDisplayText]() {
        KyReference<KySource> newParent = getParentSource();
        if (d->queueSource)
            disconnect(d->queueSource.data(), &KySource::displayTextChanged, this, nullptr);
        d->listenTo(newParent.data());
        if (newParent)
            connect(newParent.data(), &KySource::displayTextChanged, this, relayDisplayText, Qt::DirectConnection);
        relayDisplayText();
    });
}

KySensorSignalSource::~KySensorSignalSource()
{
    delete d;
}

int KySensorSignalSource::getValueIndex() const
{
    return int(d->valueIndex);
}

QString KySensorSignalSource::getUnit() const
{
    return d->unit;
}

double KySensorSignalSource::getMinimum() const
{
    return d->minimum;
}

double KySensorSignalSource::getMaximum() const
{
    return d->maximum;
}

const QString KySensorSignalSource::getObjectText()
{
    const KyReference<KySource> parent = getParentSource();
    return (parent ? parent->getDisplayText() : QString()) + QStringLiteral(" -> ") + d->name;
}

QString KySensorSignalSource::getDisplayText() const
{
    return d->name;
}

KyReference<KyData> KySensorSignalSource::getData(int index)
{
    const KyReference<KySource> parent = getParentSource();
    if (!parent)
        return {};
    const KyReference<KyData> datum = parent->getData(index);
    return signalFromSample(datum.data(), d->valueIndex);
}

QString KySensorSignalSource::getScriptParameters()
{
    return QStringLiteral("(time,value)");
}

QString KySensorSignalSource::getSignalKey() const
{
    const KyReference<KySource> parent = getParentSource();
    if (!parent)
        return QString();
    return parent->getDisplayText() + QLatin1Char('_') + QString::number(d->valueIndex) + QLatin1Char('#')
        + QString::number(parent->getObjectID());
}

bool KySensorSignalSource::match(KyComponent* component, const QString& key)
{
    return component == nullptr && key == getSignalKey();
}

KyReference<KyDataIterator> KySensorSignalSource::startIterate(KySession* session)
{
    const KyReference<KySource> parentSource = getParentSource();
    auto* parent = qobject_cast<KyDataSource*>(parentSource.data());
    if (!parent || !session)
        return {};
    const QList<KyReference<KyLogDataFile>> files = session->getLogDataFileList();
    for (const KyReference<KyLogDataFile>& file : files) {
        if (file->getSource().data() == parent)
            return KyReference<KyDataIterator>(
                new KySensorSignalDataIterator(file.data(), int(d->valueIndex), parent));
    }
    return {};
}
