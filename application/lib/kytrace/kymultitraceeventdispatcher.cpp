/*
 * Carries one source's data into the multi trace's rows, live through the listener queue and in
 * bulk through backfill. Live data is collected under the queue's lock and then passed to the
 * presenter's addData, which places it by time. Between startSeek and endSeek the collected data
 * is discarded, and onEndSeek rebuilds the rows from the source itself. The constructor registers
 * a queue and a search filter with the source, and the destructor gives both back.
 */
#include "kymultitraceeventdispatcher.h"

#include "kycandbcsearchfilter.h"
#include "kymultitracepresenter.h"
#include "kymultitracerow.h"
#include "kymultitracewidget.h"
#include "kyproject.h"

#include <QtCore/QVector>

KyMultiTraceEventDispatcher::KyMultiTraceEventDispatcher(KyMultiTracePresenter* presenter, KySource* source)
    : m_presenter(presenter), m_source(source)
{
    // Searches of the source find frames by the multi trace's database too.
    m_searchFilter = new KyCANDBCSearchFilter(presenter->getProject(), presenter->getDBC().data());
    m_queue = source->acquireDataQeue();
    source->addSearchFilter(m_searchFilter.data());
    connect(m_queue.data(), &KyQueue::dataAvailable, this, &KyMultiTraceEventDispatcher::onDataAvailable,
            Qt::QueuedConnection);
    connect(source, &KySource::startSeek, this, &KyMultiTraceEventDispatcher::onStartSeek);
    connect(source, &KySource::endSeek, this, &KyMultiTraceEventDispatcher::onEndSeek);
    m_queue->clear();
    KyProject* project = presenter->getProject();
    if (project && project->getCurrentSession())
        backfill();
}

KyMultiTraceEventDispatcher::~KyMultiTraceEventDispatcher()
{
    if (m_source && m_searchFilter)
        m_source->removeSearchFilter(m_searchFilter.data());
    if (m_source && m_queue) {
        disconnect(m_queue.data(), nullptr, this, nullptr);
        m_source->releaseDataQueue(m_queue);
    }
}

void KyMultiTraceEventDispatcher::onDataAvailable()
{
    if (!m_queue)
        return;
    // Taken under the queue's lock, handed to the presenter after it.
    QVector<KyReference<KyData>> taken;
    m_queue->processAllLocked([&taken](KyRefCountingObjBase* element) {
        if (KyData* data = dynamic_cast<KyData*>(element))
            taken.append(KyReference<KyData>(data));
    });
    // Checked after the queue was processed, so data from before the jump does not wait there and
    // turn up once the seek ends.
    if (m_seeking)
        return;
    for (const KyReference<KyData>& data : taken)
        m_presenter->addData(m_source.data(), data, false);
    if (KyMultiTraceWidget* view = m_presenter->getView())
        view->scheduleUpdate();
}

void KyMultiTraceEventDispatcher::onStartSeek()
{
    m_seeking = true;
}

void KyMultiTraceEventDispatcher::onEndSeek()
{
    backfill();
    m_seeking = false;
    if (KyMultiTraceWidget* view = m_presenter->getView())
        view->scheduleUpdate();
}

void KyMultiTraceEventDispatcher::backfill()
{
    m_presenter->removeSourceRows(m_source.data());
    KyMultiTraceRow* selected = m_presenter->getSelectedRow();
    // removeSourceRows leaves the presenter's selected row in place. This reference keeps its
    // datum alive while addData puts a new row in its place.
    const KyReference<KyData> wasSelected(selected ? selected->getData() : nullptr);
    // Index 0 is the newest datum, -1 the one before it, and so on until the source has no more or
    // RowLimit is reached. Reading backwards is fine because addData sorts each datum in by time.
    for (int i = 0; i < KyMultiTracePresenter::RowLimit; ++i) {
        const KyReference<KyData> d = m_source->getData(-i);
        if (!d)
            break;
        m_presenter->addData(m_source.data(), d, wasSelected && d->equals(wasSelected.data()));
    }
}

void KyMultiTraceEventDispatcher::clearQueue()
{
    if (m_queue)
        m_queue->clear();
}

void KyMultiTraceEventDispatcher::setDBC(KyCANDBC* dbc)
{
    if (m_searchFilter)
        m_searchFilter->setDBC(KyReference<KyCANDBC>(dbc));
}
