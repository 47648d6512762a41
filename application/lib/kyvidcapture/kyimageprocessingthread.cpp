#include "kyimageprocessingthread.h"

#include <exception>

KyImageProcessingThread::KyImageProcessingThread(QObject* parent) : QThread(parent) {}

KyImageProcessingThread::~KyImageProcessingThread()
{
    stop();
}

KyReference<KyImagePostProcessor> KyImageProcessingThread::addPostProcessor(const QString& name,
                                                                           KyReference<KyImagePostProcessor> processor)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_processors.constFind(name);
    if (it != m_processors.constEnd())
        return it.value();
    m_processors.insert(name, processor);
    return processor;
}

void KyImageProcessingThread::setFrame(KyReference<KyVideoFrameData> frame)
{
    QMutexLocker lock(&m_mutex);
    m_frame = std::move(frame);
    m_wake.wakeAll();
}

void KyImageProcessingThread::stop()
{
    {
        QMutexLocker lock(&m_mutex);
        m_running = false;
        m_wake.wakeAll();
    }
    wait();
}

void KyImageProcessingThread::run()
{
    QMutexLocker lock(&m_mutex);
    while (m_running) {
        if (!m_frame)
            m_wake.wait(&m_mutex);
        if (!m_running)
            break;
        if (!m_frame)
            continue;
        KyReference<KyVideoFrameData> frame = std::move(m_frame);
        m_frame = nullptr;
        const QHash<QString, KyReference<KyImagePostProcessor>> processors = m_processors;
        lock.unlock();
        for (auto it = processors.constBegin(); it != processors.constEnd(); ++it) {
            // A bad frame or a faulty processor never ends the program.
            try {
                it.value()->process(frame);
            } catch (const std::exception& e) {
                qCWarning(kyVidCapture) << "post-processor" << it.key() << "failed:" << e.what();
            } catch (...) {
                qCWarning(kyVidCapture) << "post-processor" << it.key() << "failed";
            }
        }
        frame = nullptr;
        lock.relock();
    }
}
