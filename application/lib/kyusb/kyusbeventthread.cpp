// The event loop of one USB context; runs on its own thread.
#include "kyusbeventthread.h"

#include "kyusbtransport.h"

KyUSBEventThread::KyUSBEventThread(libusb_context* context)
    : m_context(context)
{
}

void KyUSBEventThread::run()
{
    const KyUSBTransport& usb = KyUSBTransport::instance();
    qCDebug(kyUsb) << "USB event thread started";
    while (stopFlag == 0) {
        timeval timeout{0, 100000};
        // A failed call is ignored: the loop goes on until stopped.
        usb.handle_events_timeout_completed(m_context, &timeout, const_cast<int*>(&stopFlag));
    }
    qCDebug(kyUsb) << "**** USB event thread ended";
}
