// KyUDPSocketSource: rebuilding the log of a spy from the spied Ethernet
// source's recording, frame by frame through the spy reception. Regeneration
// thread, never during a capture.
#include "kyudpsocketsource.h"

#include "kyethernetframedata.h"
#include "kyetherparser.h"
#include "kyfixedtimer.h"
#include "kylogdatafile.h"
#include "kyprotocolinfo.h"
#include "kyqueue.h"
#include "kytimerbase.h"
#include "kyudpdata.h"
#include "kyudpsocketsourceprivate.h"

#include <QtCore/QFile>

bool KyUDPSocketSource::startGenerateSocketData(KyLogDataFile* file)
{
    logFileRemoved(file);
    QString suffix;
    quint64 magic = 0;
    QString headerText;
    getDataFileParameters(suffix, magic, headerText);
    file->setSuffix(suffix);
    const QString path = file->getPathAndFileName();
    delete d->regenerationFile;
    d->regenerationFile = new QFile(path);
    if (!d->regenerationFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        logMessage(QStringLiteral("Failed to open file for writing: %1 (%2) ")
                       .arg(path, d->regenerationFile->errorString()));
        delete d->regenerationFile;
        d->regenerationFile = nullptr;
        return false;
    }
    qCDebug(kyEthernet) << "Socket data file:" << path;
    d->regenerationStream.setDevice(d->regenerationFile);
    d->regenerationStream.setVersion(12);
    d->regenerationStream << qint64(magic) << headerText;

    if (createPacketDataFileForCapture(this, file, suffix, DataMagic,
                                       QStringLiteral("UDP packet data log file [REGEN]"))) {
        d->recordQueue = KyReference<KyQueue>(new KyQueue(KyUDPSocketSourcePrivate::RecordQueueCapacity));
        if (d->resolveSpyEndPoints()) {
            const KyReference<KyTimerBase> clock(new KyFixedTimer);
            setCaptureTimer(clock.get());
            return true;
        }
    }
    finishGenerateSocketData();
    return false;
}

void KyUDPSocketSource::processData(KyReference<KyData> frame)
{
    auto* ethernet = dynamic_cast<KyEthernetFrameData*>(frame.get());
    if (!ethernet || ethernet->data().isNull())
        return;
    const QByteArray& bytes = ethernet->data();
    KyProtocolInfo* info = KyEtherParser::instance()->parse(nullptr, bytes, 0, bytes.size());
    const KyProtocolInfo* ip = info ? info->child : nullptr;
    if (ip && ip->protocol == 0x0800 && ip->child && ip->child->protocol == 17) {
        KyReference<KyTimerBase> clock = getCaptureTimer();
        // Each record carries its frame's time, before time zero and where
        // the recording's times go back too.
        if (auto* fixed = dynamic_cast<KyFixedTimer*>(clock.get()))
            fixed->jumpToTimeInUs(ethernet->getTimeStampInUs());
        d->processUDPData(ethernet, info);
        KyReference<KyQueue> queue = d->recordQueue;
        while (KyRefCountingObjBase* item = queue ? queue->get(0) : nullptr) {
            KyReference<KyData> record = KyReference<KyData>::adopt(static_cast<KyData*>(item));
            static_cast<KyUDPData*>(record.get())->save(d->regenerationStream, m_captureStream, 0);
        }
    }
    delete info;
}

void KyUDPSocketSource::finishGenerateSocketData()
{
    d->closeSocket();
    d->regenerationStream.setDevice(nullptr);
    if (d->regenerationFile) {
        d->regenerationFile->close();
        delete d->regenerationFile;
        d->regenerationFile = nullptr;
    }
    closeCapturePacketDataFile();
    setCaptureTimer(nullptr);
}
