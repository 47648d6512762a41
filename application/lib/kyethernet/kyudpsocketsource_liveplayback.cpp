// KyUDPSocketSource: live playback. livePlaybackFrame and livePlaybackFrames
// run on the packet worker for the played records; the settings accessors on
// any thread (under the private mutex); onLivePlaybackSettings on the GUI
// thread.
#include "kyudpsocketsource.h"

#include "kydialogrunner.h"
#include "kyqueue.h"
#include "kysystemutil.h"
#include "kytimerbase.h"
#include "kyudpdata.h"
#include "kyudpliveplaybacksettingsdialog.h"
#include "kyudpsocketsourceprivate.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QVarLengthArray>
#include <QtNetwork/QUdpSocket>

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

void KyUDPSocketSource::livePlaybackFrames(const QVector<KyReference<KyData>>& frames, QVector<bool>& results)
{
    // One copy of the settings for records due at the same moment.
    KyUDPLivePlaybackSettings settings = getLivePlaybackSettings();
    if (settings.sendMode == KyUDPLivePlaybackSettings::Disabled) {
        KyGenericPacketDataSource::livePlaybackFrames(frames, results);
        return;
    }
    results.resize(frames.size());
    QVector<KyUDPSocketSourcePrivate::Outgoing>& outgoing = d->outgoing;
    outgoing.clear();
    // outgoing[k] belongs to frames[index[k]].
    QVarLengthArray<int, KyGenericPacketDataSource::LivePlaybackBatchSize> index;
    for (int i = 0; i < frames.size(); ++i) {
        auto* record = dynamic_cast<KyUDPData*>(frames.at(i).get());
        results[i] = false;
        if (!record)
            continue;
        outgoing.append(KyUDPSocketSourcePrivate::Outgoing());
        KyUDPSocketSourcePrivate::Outgoing& o = outgoing.last();
        o.payload = record->getPayload();
        settings.destination(record->getSenderAddrress(), record->getSenderPort(), o.address, o.port);
        index.append(i);
    }
    // The checks and the records of send(data, address, port).
    if (d->socketMode == 1 || (d->socketMode == 2 && isLivePlaybacking())) {
        const KyReference<KyTimerBase> clock = getCaptureTimer();
        QMutexLocker locker(&d->mutex);
        if (!isIdle() && d->socket) {
            d->sendDatagrams(outgoing.data(), outgoing.size(), uint(d->m_livePlayback.interfaceIndex), clock.get());
            const QHostAddress local = d->sendLocalAddress();
            const KyReference<KyQueue> queue = d->recordQueue;
            for (const KyUDPSocketSourcePrivate::Outgoing& o : qAsConst(outgoing)) {
                if (!o.sent)
                    continue;
                d->transmittedBytes += o.payload.size();
                KyReference<KyData> copy(new KyUDPData(o.port, quint16(d->port), o.address, local,
                                                       KyUDPData::Transmitted, o.payload, o.time, o.time));
                // A full queue drops the copy; the datagram went out all the
                // same (see livePlaybackFrame).
                if (queue)
                    queue->put(copy.get(), 0);
            }
        }
    }
    for (int k = 0; k < outgoing.size(); ++k)
        results[index[k]] = settings.ignoreTxErrors || outgoing.at(k).sent;
    outgoing.clear();
}
