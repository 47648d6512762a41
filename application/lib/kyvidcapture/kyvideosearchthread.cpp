#include "kyvideosearchthread.h"

#include "kyiplimagerequest.h"
#include "kyvideosource.h"
#include "kyvideosourceprivate.h"
#include "kyvideoycapturelog.h"

KyVideoSearchThread::KyVideoSearchThread(KyVideoSource* source, const QString& text, Qt::CaseSensitivity cs)
    : m_source(source)
    , m_text(text)
    , m_cs(cs)
{
}

KyVideoSearchThread::~KyVideoSearchThread() = default;

void KyVideoSearchThread::finishAndDelete()
{
    if (!isFinished())
        wait();
    delete this;
}

void KyVideoSearchThread::run()
{
    emit m_source->searchStarted();
    bool abort = false;
    try {
        search(abort);
    } catch (const cv::Exception& e) {
        m_source->logMessage(QStringLiteral("CV Exception: %1 from %2")
                                 .arg(QString::fromStdString(e.err), QString::fromStdString(e.func)));
        abort = true;
    }
    m_running = false;
    if (abort)
        emit m_source->searchAborted();
    else
        emit m_source->endSearch();
}

void KyVideoSearchThread::search(bool& abort)
{
    KyReference<KyVideoYCaptureLog> log = m_source->d->log;
    if (!log)
        return;
    const qint64 total = log->getFrameCount();
    qCDebug(kyVidCapture) << " frame_count: " << total;
    if (total == 0)
        return;
    const int fps = log->getFPS();
    if (fps <= 0) {
        // No frame rate, no frame times: nothing can be placed on the time line.
        m_source->logMessage(QStringLiteral("WARNING: video log without frame rate, search ended"));
        return;
    }
    QString matched;
    for (qint64 i = 0; i < total && m_running && !abort; ++i) {
        const qint64 t = i * 1000000 / fps;
        KyReference<KyIplImageRequest> record(new KyIplImageRequest(m_source, i, t));
        if (record->getApplicationTimerFormat(m_source).contains(m_text, m_cs))
            emit m_source->match(m_source, t, matched);
        if (QStringLiteral("frame %1").arg(i).contains(m_text, m_cs))
            emit m_source->match(m_source, t, matched);
        if (m_source->evaluateSearchFilter(record.data(), m_text, Qt::CaseInsensitive, matched, abort))
            emit m_source->match(m_source, t, matched);
    }
}
