#ifndef KYVIDEOSEARCHTHREAD_H
#define KYVIDEOSEARCHTHREAD_H

// Searches the frames of a video source's open log without decoding: a
// frame matches when its time text or "frame <n>" contains the text, or
// when a search filter of the source accepts its KyIplImageRequest. Reports
// through the source's searchStarted, match, endSearch and searchAborted.
// Created, stopped and joined on the source's (GUI) thread.

#include "kyvidcapture_global.h"

#include <QtCore/QThread>

#include <atomic>

class KyVideoSource;

class KYVIDCAPTURE_EXPORT KyVideoSearchThread : public QThread
{
    Q_OBJECT
public:
    KyVideoSearchThread(KyVideoSource* source, const QString& text, Qt::CaseSensitivity cs);
    ~KyVideoSearchThread() override;

    void requestStop() { m_running = false; }
    // Waits for the thread to finish and deletes it.
    void finishAndDelete();

protected:
    void run() override;

private:
    void search(bool& abort);

    KyVideoSource* m_source; // not owned
    QString m_text;
    Qt::CaseSensitivity m_cs;
    std::atomic<bool> m_running{true};
};

#endif // KYVIDEOSEARCHTHREAD_H
