#include "kyquickpresenter.h"

#include "kydata.h"
#include "kyproject.h"
#include "kyqueue.h"
#include "kysource.h"

#include <QtCore/QMutexLocker>

KyQuickPresenter::KyQuickPresenter(KyProject* project, const KyReference<KySource>& source, const QUrl& qmlSource)
    : KyQuickBasePresenter(project, source, qmlSource)
{
    setup();
    if (project) {
        connect(project, &KyProject::dataSelected, this, &KyQuickPresenter::onDataSelected);
        connect(project, &KyProject::clearSelection, this, &KyQuickPresenter::clearSelection);
    }
}

KyQuickPresenter::~KyQuickPresenter()
{
    const KyReference<KySource> source = getSource();
    if (source && m_queue)
        source->releaseDataQueue(m_queue);
    QMutexLocker lock(&m_backtraceMutex);
    m_backtraceData.reset();
}

void KyQuickPresenter::setup()
{
    const KyReference<KySource> source = getSource();
    if (source) {
        m_queue = KyReference<KyQueue>(source->acquireDataQeue());
        connect(m_queue.data(), &KyQueue::dataAvailable, this, &KyQuickPresenter::onDataAvailable,
                Qt::QueuedConnection);
        connect(source.data(), &KySource::startSeek, this, &KyQuickPresenter::checkQMLSource);
        m_queue->clear();
    }
    reload(true);
}

void KyQuickPresenter::reset()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    if (m_queue) {
        disconnect(m_queue.data(), nullptr, this, nullptr);
        source->releaseDataQueue(m_queue);
    }
    disconnect(source.data(), nullptr, this, nullptr);
}

void KyQuickPresenter::onDataAvailable()
{
    if (!m_queue)
        return;
    const KyReference<KyRefCountingObjBase> latest = m_queue->takeLatest();
    if (latest)
        updateContent(static_cast<KyData*>(latest.data()));
}

void KyQuickPresenter::onDataSelected(KySource* source, KyData* data)
{
    if (source != getSource().data()) {
        clearSelection();
        return;
    }
    if (!data)
        return;
    m_selectionShown = true;
    updateContent(data);
}

void KyQuickPresenter::clearSelection()
{
    if (!m_selectionShown)
        return;
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    const KyReference<KyData> current = source->getData(0);
    if (current && presenterW()) {
        updateContent(current.data());
        m_selectionShown = false;
    }
}

KyPresenter::BacktraceResult KyQuickPresenter::handleBacktraceData(KySource* source, int depth, KyData* data)
{
    if (data) {
        {
            QMutexLocker lock(&m_backtraceMutex);
            m_backtraceData = KyReference<KyData>(data);
        }
        QMetaObject::invokeMethod(this, "updateBacktraceData", Qt::QueuedConnection);
        return BacktraceFinished;
    }
    if (source) {
        const KyReference<KySource> parent = source->getParentSource();
        if (parent && parent->getData(-depth))
            return BacktraceContinue;
    }
    return BacktraceFinished;
}

void KyQuickPresenter::updateBacktraceData()
{
    KyReference<KyData> data;
    {
        QMutexLocker lock(&m_backtraceMutex);
        std::swap(data, m_backtraceData);
    }
    if (data)
        updateContent(data.data());
}
