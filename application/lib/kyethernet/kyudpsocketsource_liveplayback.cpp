// KyUDPSocketSource: live playback. livePlaybackFrame runs on the packet
// worker for every played record; the settings accessors on any thread
// (under the private mutex); onLivePlaybackSettings on the GUI thread.
#include "kyudpsocketsource.h"

#include "kydialogrunner.h"
#include "kyqueue.h"
#include "kysystemutil.h"
#include "kytimerbase.h"
#include "kyudpdata.h"
#include "kyudpliveplaybacksettingsdialog.h"
#include "kyudpsocketsourceprivate.h"

#include <QtCore/QMutexLocker>

KyUDPLivePlaybackSettings KyUDPSocketSource::getLivePlaybackSettings() const
{
    QMutexLocker locker(&d->mutex);
    return d->m_livePlayback;
}

void KyUDPSocketSource::setLivePlaybackSettings(const KyUDPLivePlaybackSettings& settings)
{
    QMutexLocker locker(&d->mutex);
    d->m_livePlayback = settings;
    d->m_livePlayback.setInterfaceName(settings.interfaceName);
}

void KyUDPSocketSource::onLivePlaybackSettings()
{
    // Every edit goes into the settings at once; nothing to apply on close.
    KyUDPLivePlaybackSettingsDialog dialog(this, KySystemUtil::getApplicationTopLevelWindow(nullptr));
    KyDialogRunner::exec(&dialog);
}

bool KyUDPSocketSource::livePlaybackFrame(KyReference<KyData> frame)
{
    auto* record = dynamic_cast<KyUDPData*>(frame.get());
    if (!record)
        return false;
    // One copy per datagram: the dialog may change the settings meanwhile
    // (GUI thread); the copy shares its members, so this costs no allocation.
    KyUDPLivePlaybackSettings settings;
    KyReference<KyQueue> queue;
    {
        QMutexLocker locker(&d->mutex);
        settings = d->m_livePlayback;
        queue = d->recordQueue;
    }
    if (settings.sendMode == KyUDPLivePlaybackSettings::Disabled) {
        // Recorded as if sent: the ends swapped, nothing on the wire.
        const KyReference<KyTimerBase> clock = getCaptureTimer();
        const qint64 now = clock ? clock->elapsedInUs() : 0;
        KyReference<KyData> copy(new KyUDPData(record->getReceiverPort(), record->getSenderPort(),
                                               record->getReceiverAddrress(), record->getSenderAddrress(),
                                               KyUDPData::Transmitted, record->getPayload(), now, now));
        if (queue)
            queue->put(copy.get(), 0); // a full queue drops it
        return true;
    }
    QHostAddress address;
    quint16 port = 0;
    settings.destination(record->getSenderAddrress(), record->getSenderPort(), address, port);
    const SendResult result = send(record->getPayload(), address, port);
    // SendCopyDropped: the datagram went out, only its record found the
    // record queue full (the capture side drains it more slowly than an
    // unthrottled playback sends). Not a transmit error.
    return settings.ignoreTxErrors || result == SendOk || result == SendCopyDropped;
}
