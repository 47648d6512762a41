#include "kysource.h"

#include "kydata.h"
#include "kyqueue.h"
#include "kytriggerdescriptor.h"
#include "kytriggerfactory.h"

#include <QtCore/QMetaObject>
#include <QtCore/QSignalMapper>
#include <QtWidgets/QAction>
#include <QtXml/QDomElement>

#include <atomic>

namespace {

// Publishes a new version of one of the source's immutable lists: edit(current,
// next) fills next from current (null when the list is empty) and returns false
// to leave the list as it is. writeMutex serialises writers; readers only load
// the current list. The replaced list is released after the mutex is unlocked,
// because it may hold the last reference to a queue or filter.
template <class List, class Edit>
void publishEdited(std::mutex& writeMutex, std::shared_ptr<const List>& slot, Edit edit)
{
    std::shared_ptr<const List> previous;
    std::lock_guard<std::mutex> lock(writeMutex);
    previous = std::atomic_load(&slot);
    auto next = std::make_shared<List>();
    if (edit(previous.get(), *next))
        std::atomic_store(&slot, std::shared_ptr<const List>(std::move(next)));
}

} // namespace

KySource::KySource(unsigned int queueCapacity) : m_queueCapacity(queueCapacity) {}

// The lists drop their references with the snapshots; a queue a listener still
// holds lives on until the listener releases it. Trigger actions and their
// mapper die as Qt children.
KySource::~KySource() = default;

QList<QAction*> KySource::actions(QWidget* parent)
{
    QList<QAction*> list = KyComponent::actions(parent);
    list += m_triggerActions;
    return list;
}

KyReference<KySource> KySource::getParentSource() const
{
    return KyReference<KySource>();
}

bool KySource::hasReferenceTo(KyComponent* component)
{
    Q_UNUSED(component);
    return false;
}

QObject* KySource::getQMLProxy()
{
    return this;
}

void KySource::setupTriggerActions()
{
    auto* mapper = new QSignalMapper(this);
    const QList<KyTriggerDescriptor*> descriptors = KyTriggerFactory::instance()->getTriggerList();
    for (KyTriggerDescriptor* descriptor : descriptors) {
        if (!descriptor->isSourceCompatible(this))
            continue;
        auto* action = new QAction(QStringLiteral("Create ") + descriptor->getDescription(), this);
        connect(action, &QAction::triggered, mapper, qOverload<>(&QSignalMapper::map));
        mapper->setMapping(action, descriptor->getName());
        m_triggerActions.append(action);
    }
    connect(mapper, &QSignalMapper::mappedString, this, &KySource::onCreateTrigger);
}

void KySource::exportSourceDefinition(QDomDocument& document, QDomElement& element)
{
    Q_UNUSED(document);
    element.setAttribute(QStringLiteral("object_name"), objectName());
    element.setAttribute(QStringLiteral("display_name"), getDisplayText());
}

void KySource::playbackSpeedFactorChanged(float factor)
{
    Q_UNUSED(factor);
}

QString KySource::getTypeString()
{
    QString name = QString::fromLatin1(metaObject()->className());
    if (name.startsWith(QLatin1String("Ky")))
        name.remove(0, 2);
    return name;
}

std::shared_ptr<const KySource::QueueList> KySource::listenerSnapshot() const
{
    return std::atomic_load(&m_listenerQueues);
}

std::shared_ptr<const KySource::FilterList> KySource::filterSnapshot() const
{
    return std::atomic_load(&m_searchFilters);
}

KyQueue* KySource::acquireDataQeue()
{
    KyReference<KyQueue> queue(new KyQueue(m_queueCapacity)); // adopts the floating reference
    publishEdited(m_listWriteMutex, m_listenerQueues, [&](const QueueList* current, QueueList& next) {
        if (current) {
            next.reserve(current->size() + 1);
            next += *current;
        }
        next.append(queue);
        return true;
    });
    return queue.data(); // kept alive by the list's reference
}

void KySource::releaseDataQueue(KyReference<KyQueue> queue)
{
    if (queue.isNull())
        return;
    // A dispatch still holding the previous list keeps the queue alive until
    // it is done with it.
    publishEdited(m_listWriteMutex, m_listenerQueues, [&](const QueueList* current, QueueList& next) {
        const int index = current ? current->indexOf(queue) : -1;
        if (index < 0)
            return false;
        next.reserve(current->size() - 1);
        for (int i = 0; i < current->size(); ++i) {
            if (i != index)
                next.append(current->at(i));
        }
        return true;
    });
}

bool KySource::dispatchIncomingData(KyReference<KyData> data)
{
    if (data.isNull())
        return true; // nothing to hand over
    // One counted reference to the current list; acquire/release publish a new
    // list instead of changing this one.
    const std::shared_ptr<const QueueList> listeners = listenerSnapshot();
    if (!listeners)
        return true;
    bool allTaken = true;
    for (const KyReference<KyQueue>& queue : *listeners) {
        bool dropped = false;
        queue->put(data.data(), 0, &dropped);
        if (dropped)
            allTaken = false; // lost for this listener only; the others still get it
    }
    return allTaken;
}

void KySource::addSearchFilter(KySourceSearchFilter* filter)
{
    if (!filter)
        return;
    const KyReference<KySourceSearchFilter> ref(filter); // adopts a floating filter
    publishEdited(m_listWriteMutex, m_searchFilters, [&](const FilterList* current, FilterList& next) {
        if (current) {
            next.reserve(current->size() + 1);
            next += *current;
        }
        next.append(ref);
        return true;
    });
}

void KySource::removeSearchFilter(KySourceSearchFilter* filter)
{
    if (!filter)
        return;
    // Compares plain pointers: wrapping filter in a reference would adopt (and
    // then release) a floating filter that was never added.
    publishEdited(m_listWriteMutex, m_searchFilters, [&](const FilterList* current, FilterList& next) {
        if (!current)
            return false;
        for (const KyReference<KySourceSearchFilter>& entry : *current) {
            if (entry.data() != filter)
                next.append(entry);
        }
        return next.size() != current->size();
    });
}

bool KySource::evaluateSearchFilter(KyData* data, const QString& text, Qt::CaseSensitivity cs,
                                    QString& matchText, bool& abort)
{
    const std::shared_ptr<const FilterList> filters = filterSnapshot();
    if (!filters)
        return false;
    for (const KyReference<KySourceSearchFilter>& filter : *filters) {
        if (filter->evaluate(data, text, cs, matchText, abort))
            return true;
        if (abort)
            return false; // the filter met an error (e.g. a failing script expression)
    }
    return false;
}

void KySource::startSearchFilter(KySourceSearchFilter::SearchType type, bool triggerOnConditionStateChange)
{
    const std::shared_ptr<const FilterList> filters = filterSnapshot();
    if (!filters)
        return;
    for (const KyReference<KySourceSearchFilter>& filter : *filters)
        filter->startSearch(type, triggerOnConditionStateChange, this);
}

void KySource::stopSearchFilter()
{
    const std::shared_ptr<const FilterList> filters = filterSnapshot();
    if (!filters)
        return;
    for (const KyReference<KySourceSearchFilter>& filter : *filters)
        filter->stopSearch();
}

void KySource::addQMLSourceProperty(const QString& name, const QVariant& value, bool constant)
{
    m_qmlSourceProperties.append(KyQMLSourceProperty(name, value, constant));
}

QList<KyQMLSourceProperty> KySource::getQMLSourcePropertyList() const
{
    return m_qmlSourceProperties;
}

void KySource::setDisplayIndex(int index)
{
    m_displayIndex = index;
    emit update(this);
}

void KySource::onCreateTrigger(QString trigger_name)
{
    emit createTrigger(this, trigger_name);
}
