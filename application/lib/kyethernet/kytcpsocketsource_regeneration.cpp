// KyTCPSocketSource: rebuilding the log of a spy from the spied Ethernet
// source's recording. Regeneration thread (the source is idle meanwhile).
#include "kytcpsocketsource.h"

#include "kyethernetframedata.h"
#include "kyetherparser.h"
#include "kyfixedtimer.h"
#include "kylogdatafile.h"
#include "kyprotocolinfo.h"
#include "kyqueue.h"
#include "kytcpdata.h"
#include "kytcpsocketsourceprivate.h"
#include "kytcpsocketspyhandler.h"

#include <QtCore/QFile>
#include <QtCore/QMutexLocker>

#include <memory>

bool KyTCPSocketSource::startGenerateSocketData(KyLogDataFile* file)
{
    QString suffix;
    quint64 magic = 0;
    QString headerText;
    getDataFileParameters(suffix, magic, headerText);
    logFileRemoved(file);
    file->setSuffix(suffix);
    const QString path = file->getPathAndFileName();
    auto* out = new QFile(path);
    if (!out->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        logMessage(QStringLiteral("Failed to open file for writing: %1 (%2) ").arg(path, out->errorString()));
        delete out;
        return false;
    }
    delete d->regenerationFile;
    d->regenerationFile = out;
    d->regenerationStream.setDevice(out);
    d->regenerationStream.setVersion(12);
    d->regenerationStream << magic << headerText;
    if (!createPacketDataFileForCapture(this, file, suffix, DataMagic,
                                        QStringLiteral("TCP packet data log file [REGEN]"))) {
        finishGenerateSocketData();
        return false;
    }

    // The spy logic runs on frame times: a fixed clock set to each frame's
    // time before it is handed over (before time zero, and where the
    // recording's times go back, too). No subscription: the frames come
    // from processData.
    d->regenerationClock = new KyFixedTimer;
    auto* spy = new KyTCPSocketSpyHandler(d);
    spy->setClock(d->regenerationClock.get());
    {
        QMutexLocker locker(&d->mutex);
        delete d->handler;
        d->handler = spy;
    }
    if (!spy->resolveSpyAddresses()) {
        finishGenerateSocketData();
        return false;
    }
    return true;
}

void KyTCPSocketSource::processData(KyReference<KyData> frame)
{
    auto* spy = static_cast<KyTCPSocketSpyHandler*>(d->handler);
    auto* ethernetFrame = dynamic_cast<KyEthernetFrameData*>(frame.data());
    KyFixedTimer* clock = d->regenerationClock.get();
    if (!spy || !clock || !ethernetFrame || ethernetFrame->isNull() || !d->regenerationFile)
        return;
    const QByteArray& bytes = ethernetFrame->data();
    // The root decoder, as the Ethernet source's dispatch thread uses it.
    const std::unique_ptr<KyProtocolInfo> info(KyEtherParser::instance()->parse(nullptr, bytes, 0, bytes.size()));
    if (!info || !info->child || info->child->protocol != 0x0800 || !info->child->child
        || info->child->child->protocol != 6)
        return;
    clock->jumpToTimeInUs(ethernetFrame->getTimeStampInUs());
    spy->processTCPData(ethernetFrame, info.get());
    bool error = false;
    while (KyReference<KyData> record = spy->captureData(0, clock, error))
        static_cast<KyTCPData*>(record.data())->save(d->regenerationStream, m_captureStream, 0);
}

void KyTCPSocketSource::finishGenerateSocketData()
{
    if (auto* spy = dynamic_cast<KyTCPSocketSpyHandler*>(d->handler)) {
        // Records the spy still holds (none after a processData) go in too.
        bool error = false;
        if (d->regenerationFile) {
            while (KyReference<KyData> record = spy->captureData(0, d->regenerationClock.get(), error))
                static_cast<KyTCPData*>(record.data())->save(d->regenerationStream, m_captureStream, 0);
        }
    }
    {
        QMutexLocker locker(&d->mutex);
        delete d->handler;
        d->handler = nullptr;
        d->recordQueue = nullptr;
    }
    d->regenerationStream.setDevice(nullptr);
    if (d->regenerationFile) {
        d->regenerationFile->close();
        delete d->regenerationFile;
        d->regenerationFile = nullptr;
    }
    closeCapturePacketDataFile();
    d->regenerationClock = nullptr;
}
