#include "kyvideoremuxthread.h"

#include "kyvideoio.h"

KyVideoRemuxThread::KyVideoRemuxThread(const QString& input, const QString& output, QObject* parent)
    : QThread(parent), m_input(input), m_output(output)
{
}

void KyVideoRemuxThread::onProgress(int packets, void* userData)
{
    emit static_cast<KyVideoRemuxThread*>(userData)->progress(packets);
}

void KyVideoRemuxThread::run()
{
    const QByteArray in = m_input.toUtf8();
    const QByteArray out = m_output.toUtf8();
    m_result = cvRemuxVideoFile(in.constData(), out.constData(), nullptr, -1, this, &KyVideoRemuxThread::onProgress);
}
