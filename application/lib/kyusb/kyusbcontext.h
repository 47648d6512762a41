#ifndef KYUSBCONTEXT_H
#define KYUSBCONTEXT_H

#include "kyusb_global.h"

#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <libusb.h>

class KyUSBEventThread;

// One USB library context, owned (created here, exited at destruction) or
// shared from an owning object that must outlive this one. Each object
// counts its own users of event handling and runs its own event thread
// while it has any; a sharing object shares only the context handle.
//
// startRef and stopUnRef may be called from any thread; m_lock serialises
// them, including the start delay and the wait for the thread's end.
class KYUSB_EXPORT KyUSBContext : public QObject
{
    Q_OBJECT
public:
    explicit KyUSBContext(QObject* parent = nullptr);
    KyUSBContext(KyUSBContext* shared, QObject* parent = nullptr);
    // Exits an owned context. Users left (startRef without stopUnRef) are
    // a caller error: their thread is stopped here and the misuse logged.
    ~KyUSBContext() override;

    libusb_context* getUSBContext() const { return m_context; }
    bool ownsContext() const { return m_owns; }

    // The first user starts the event thread (time-critical priority) and
    // waits 100 ms so that it is in its loop before the first transfer.
    void startRef();
    // The last user stops the thread and waits for its end. A call without
    // a matching startRef is ignored (logged).
    void stopUnRef();
    int userCount() const;
    bool isEventThreadRunning() const;

    // One event-handling call with the library's default wait (60 s) or
    // the given time-out; returns early once completed is non-zero. False
    // when the library reported an error.
    bool handleEvents(int& completed);
    bool handleEvents(timeval& timeout, int& completed);

    static QString translateLibUSBErrorCode(int code);

private:
    libusb_context* m_context = nullptr;
    bool m_owns = false;
    mutable QMutex m_lock;
    KyUSBEventThread* m_eventThread = nullptr;
    int m_users = 0;
};

#endif // KYUSBCONTEXT_H
