// The image analyser thread: run() on its own thread, everything else on the
// owner's thread (queueVideoFrameData from any thread).
#include "kyimageanalyzerthread.h"

#include <QtCore/QMutexLocker>

KyImageAnalyzerThread::KyImageAnalyzerThread() : QThread(nullptr) {}

KyImageAnalyzerThread::~KyImageAnalyzerThread() = default;

void KyImageAnalyzerThread::addImageProcessor(KyReference<KyImageProcessor> processor)
{
    if (!processor)
        return;
    QMutexLocker lock(&m_mutex);
    m_processors.append(processor);
    connect(processor.data(), &KyImageProcessor::updateObjectList, this, &KyImageAnalyzerThread::onUpdateObjectList,
            Qt::AutoConnection);
}

void KyImageAnalyzerThread::removeImageProcessor(KyReference<KyImageProcessor> processor)
{
    if (!processor)
        return;
    QMutexLocker lock(&m_mutex);
    const QString key = processor->getObjectText();
    if (!m_objectLists.isEmpty())
        m_objectLists.remove(key);
    for (int i = 0; i < m_processors.size(); ++i) {
        if (m_processors.at(i) == processor) {
            m_processors.removeAt(i);
            break;
        }
    }
    emit updateObjectList(mergedList());
}

KyReference<KyImageProcessor> KyImageAnalyzerThread::findImageProcessor(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    for (const KyReference<KyImageProcessor>& processor : qAsConst(m_processors)) {
        if (processor->getObjectText() == key)
            return processor;
    }
    return KyReference<KyImageProcessor>();
}

QList<KyReference<KyImageProcessor>> KyImageAnalyzerThread::getImageProcessorList()
{
    QMutexLocker lock(&m_mutex);
    return m_processors;
}

int KyImageAnalyzerThread::imageProcessorCount()
{
    QMutexLocker lock(&m_mutex);
    return m_processors.size();
}

void KyImageAnalyzerThread::queueVideoFrameData(KyReference<KyVideoFrameData> frame)
{
    QMutexLocker lock(&m_mutex);
    m_pendingFrame = std::move(frame);
    m_frameArrived.wakeOne();
}

void KyImageAnalyzerThread::stopAndDelete()
{
    {
        QMutexLocker lock(&m_mutex);
        m_running = false;
        m_frameArrived.wakeAll();
    }
    wait();
    delete this;
}

void KyImageAnalyzerThread::run()
{
    QMutexLocker lock(&m_mutex);
    while (m_running) {
        if (!m_pendingFrame)
            m_frameArrived.wait(&m_mutex);
        if (!m_running)
            break;
        if (!m_pendingFrame)
            continue; // spurious wake-up
        KyReference<KyVideoFrameData> frame = std::move(m_pendingFrame);
        QList<KyReference<KyImageProcessor>> processors = m_processors;
        lock.unlock();
        for (const KyReference<KyImageProcessor>& entry : qAsConst(processors)) {
            KyReference<KyImageProcessor> processor = entry;
            if (!m_running)
                break;
            processor->processVideoFrame(frame);
        }
        lock.relock();
        processors.clear();
        frame.reset();
    }
}

void KyImageAnalyzerThread::onUpdateObjectList(QString key, QList<KyImageProcessor::Object> object_list)
{
    // A list that a removed processor sent from a pass still under way would
    // stay drawn for good: only keys of attached processors are kept.
    bool attached = false;
    {
        QMutexLocker lock(&m_mutex);
        for (const KyReference<KyImageProcessor>& processor : qAsConst(m_processors)) {
            if (processor->getObjectText() == key) {
                attached = true;
                break;
            }
        }
    }
    if (!attached)
        return;
    m_objectLists.insert(key, object_list);
    emit updateObjectList(mergedList());
}

QList<KyImageProcessor::Object> KyImageAnalyzerThread::mergedList() const
{
    QList<KyImageProcessor::Object> merged;
    for (auto it = m_objectLists.constBegin(); it != m_objectLists.constEnd(); ++it)
        merged += it.value();
    return merged;
}
