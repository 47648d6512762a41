#ifndef KYUSBEVENTTHREAD_H
#define KYUSBEVENTTHREAD_H

#include "kyusb_global.h"

#include <QtCore/QThread>

#include <libusb.h>

// Handles the events of one USB context until stopFlag is set: transfer
// completion callbacks run on this thread. Created, started and stopped by
// KyUSBContext only.
class KYUSB_EXPORT KyUSBEventThread : public QThread
{
    Q_OBJECT
public:
    explicit KyUSBEventThread(libusb_context* context);

    // 0 while running. Written by the stopping thread; the USB library reads
    // it afresh as its completion flag at every wake-up, so a stop ends the
    // current 100 ms wait early or at its end.
    volatile int stopFlag = 0;

protected:
    void run() override;

private:
    libusb_context* const m_context;
};

#endif // KYUSBEVENTTHREAD_H
