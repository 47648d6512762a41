#include "kycantracepresenter.h"

#include "kycantracepresenterdescriptor.h"
#include "kycantracewidget.h"
#include "kydata.h"
#include "kyqueue.h"
#include "kysource.h"

#include <QtGui/QIcon>

KyCANTracePresenter::KyCANTracePresenter(KyProject* project, const KyReference<KySource>& source)
    : KySingleSourcePresenter(project, source, QColor())
    , m_ring(Capacity)
{
    setup();
}

KyCANTracePresenter::~KyCANTracePresenter()
{
    if (m_boundSource && m_queue)
        m_boundSource->releaseDataQueue(m_queue);
    if (m_view) {
        disconnect(m_view.data(), nullptr, this, nullptr);
        delete m_view.data();
    }
    clearFrames();
    m_queue.reset();
    m_boundSource.reset();
}

KyCANTracePresenterDescriptor* KyCANTracePresenter::descriptor()
{
    return KyCANTracePresenterDescriptor::instance();
}

KyPresenterDescriptor* KyCANTracePresenter::getDescriptor()
{
    return descriptor();
}

// --- Binding -----------------------------------------------------------------

void KyCANTracePresenter::setup()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    if (m_boundSource && m_queue)
        m_boundSource->releaseDataQueue(m_queue);
    m_boundSource = source;
    m_queue = source->acquireDataQeue();
    connect(m_queue.data(), &KyQueue::dataAvailable, this, &KyCANTracePresenter::onDataAvailable,
            Qt::QueuedConnection);
    connect(source.data(), &KySource::startSeek, this, &KyCANTracePresenter::onStartSeek);
    connect(source.data(), &KySource::endSeek, this, &KyCANTracePresenter::onEndSeek);
    m_queue->clear();
    backfill();
    requestRepaint();
    emit update(this);
}

void KyCANTracePresenter::reset()
{
    if (!m_boundSource)
        return;
    if (m_queue) {
        disconnect(m_queue.data(), nullptr, this, nullptr);
        m_boundSource->releaseDataQueue(m_queue);
    }
    disconnect(m_boundSource.data(), nullptr, this, nullptr);
    m_queue.reset();
    m_boundSource.reset();
    clearFrames();
}

// --- Frames ------------------------------------------------------------------

void KyCANTracePresenter::clearFrames()
{
    for (int i = 0; i < m_count; ++i)
        m_ring[(m_head + i) % Capacity].reset();
    m_head = 0;
    m_count = 0;
}

void KyCANTracePresenter::appendFrame(KyData* data)
{
    if (!m_view || data->isStatisticData())
        return;
    if (m_count < Capacity) {
        m_ring[(m_head + m_count) % Capacity] = data;
        ++m_count;
    } else {
        // Full: the newest takes the oldest's slot.
        m_ring[m_head] = data;
        m_head = (m_head + 1) % Capacity;
    }
}

void KyCANTracePresenter::prependFrame(KyData* data)
{
    m_head = (m_head + Capacity - 1) % Capacity;
    m_ring[m_head] = data;
    ++m_count;
}

void KyCANTracePresenter::backfill()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    for (int n = 0; n > -Capacity && m_count < Capacity; --n) {
        const KyReference<KyData> data = source->getData(n);
        if (!data)
            break;
        if (!data->isStatisticData())
            prependFrame(data.data());
    }
}

void KyCANTracePresenter::refresh()
{
    // Emptied first: the backfill prepends the data before the position,
    // which would otherwise stand in front of (and beside) those kept.
    clearFrames();
    backfill();
    requestRepaint();
}

void KyCANTracePresenter::clear()
{
    clearFrames();
    requestRepaint();
}

void KyCANTracePresenter::onDataAvailable()
{
    KyQueue* queue = m_queue.data();
    if (!queue)
        return;
    // The queue's lock is held while the frames are appended; producers wait.
    queue->processAllLocked([this](KyRefCountingObjBase* element) {
        if (KyData* data = dynamic_cast<KyData*>(element))
            appendFrame(data);
    });
    requestRepaint();
}

void KyCANTracePresenter::onStartSeek()
{
    clearFrames();
    m_seeking = true;
    emit update(this);
}

void KyCANTracePresenter::onEndSeek()
{
    refresh();
    m_seeking = false;
    emit update(this);
}

void KyCANTracePresenter::requestRepaint()
{
    if (m_view)
        m_view->requestRepaint();
}

// --- Presenter -----------------------------------------------------------------

const QString KyCANTracePresenter::getObjectText()
{
    QString text = formatObjectText("CAN Trace");
    const KyReference<KySource> source = getSource();
    if (source)
        text += QStringLiteral(" - ") + source->getDisplayText();
    if (m_seeking)
        text += QStringLiteral(" (Seeking)");
    return text;
}

QIcon KyCANTracePresenter::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/can-trace.png"));
}

QObject* KyCANTracePresenter::createPresenterWidget()
{
    auto* view = new KyCANTraceWidget;
    view->setPresenter(this);
    connect(view, &QObject::destroyed, this, &KyCANTracePresenter::onPresenterWidgetDestroyed);
    m_view = view;
    return view;
}

void KyCANTracePresenter::disposePresenterWidget()
{
    delete m_view.data();
    m_view = nullptr;
}

void KyCANTracePresenter::onPresenterWidgetDestroyed()
{
    m_view = nullptr;
}
