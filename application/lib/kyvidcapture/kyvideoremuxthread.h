#ifndef KYVIDEOREMUXTHREAD_H
#define KYVIDEOREMUXTHREAD_H

// Stream-copies a whole video file into another in its own thread (repair
// of an encoded video log); progress by signal, queued to the GUI thread.

#include "kyvidcapture_global.h"

#include <QtCore/QThread>

class KYVIDCAPTURE_EXPORT KyVideoRemuxThread : public QThread
{
    Q_OBJECT
public:
    KyVideoRemuxThread(const QString& input, const QString& output, QObject* parent = nullptr);
    // 0 success, negative failure; -1 until the remux ran.
    int getResult() const { return m_result; }

signals:
    void progress(int packet_nr);

protected:
    void run() override;

private:
    static void onProgress(int packets, void* userData);
    QString m_input;
    QString m_output;
    int m_result = -1;
};

#endif // KYVIDEOREMUXTHREAD_H
