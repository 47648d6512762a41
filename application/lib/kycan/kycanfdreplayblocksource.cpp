#include "kycanfdreplayblocksource.h"

#include "kycanfdframedata.h"
#include "kycanlibrary_p.h"
#include "kycanfdreplayblocksource_p.h"
#include "kycanfdreplaythread.h"
#include "kyproject.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtGui/QIcon>
#include <QtXml/QDomElement>

KyCANFDReplayBlockSource::KyCANFDReplayBlockSource(KyProject* project, KyCANFDSource* canFDSource, KyLogDataFile* logFile)
    : KyDataSource(1000)
    , d(new KyCANFDReplayBlockSourcePrivate(this))
{
    setRecordable(false);
    d->project = project;
    d->canFDSource = canFDSource;
    d->logDataFile = logFile;
    if (logFile)
        d->logDataFileId = qint64(logFile->getObjectID());
}

KyCANFDReplayBlockSource::~KyCANFDReplayBlockSource()
{
    // The thread holds a plain pointer to this source.
    stop();
    waitForIdle();
    delete d;
}

KyReference<KyCANFDSource> KyCANFDReplayBlockSource::getCANFDSource() const
{
    return d->canFDSource;
}

KyReference<KyLogDataFile> KyCANFDReplayBlockSource::getLogDataFile()
{
    if (!d->logDataFile && d->project && d->logDataFileId != -1)
        d->logDataFile = d->project->getLogDataFileMatching(quint64(d->logDataFileId));
    return d->logDataFile;
}

quint64 KyCANFDReplayBlockSource::getLogDataFileID() const
{
    return quint64(d->logDataFileId);
}

const QString KyCANFDReplayBlockSource::getObjectText()
{
    const KyReference<KyLogDataFile> file = getLogDataFile();
    if (!file)
        return QStringLiteral("Replay Block (Missing data file)");
    return QStringLiteral("Replay Block ") + file->getObjectText();
}

QIcon KyCANFDReplayBlockSource::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/replay.png"));
}

QString KyCANFDReplayBlockSource::getDisplayText() const
{
    if (!d->canFDSource)
        return QStringLiteral("Replay Block (no CAN FD source)");
    return d->canFDSource->getDisplayText();
}

KyReference<KyData> KyCANFDReplayBlockSource::getData(int)
{
    return KyReference<KyData>();
}

KyReference<KySource> KyCANFDReplayBlockSource::getParentSource() const
{
    return KyReference<KySource>(d->canFDSource);
}

QString KyCANFDReplayBlockSource::getScriptParameters()
{
    return QString();
}

bool KyCANFDReplayBlockSource::hasReferenceTo(KyComponent* component)
{
    const KyReference<KyLogDataFile> file = getLogDataFile();
    return file && component == file.data();
}

void KyCANFDReplayBlockSource::setupTriggerActions() {}

qint64 KyCANFDReplayBlockSource::getPresentationTimeOffsetInUs() const
{
    return 0;
}

bool KyCANFDReplayBlockSource::prepare(KyTimerBase* clock)
{
    stop();
    waitForIdle();
    if (!d->canFDSource) {
        logMessage(QStringLiteral("ERROR: replay block has no CAN FD source"));
        return false;
    }
    const KyReference<KyLogDataFile> file = getLogDataFile();
    if (!file) {
        logMessage(QStringLiteral("ERROR: replay block log data file is missing"));
        return false;
    }
    // Check the file here, so that a bad log fails the activation at once
    // instead of leaving the project preparing.
    const QString path = file->getPathAndFileName();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        logMessage(QStringLiteral("Failed to open file: %1 (%2) ").arg(path, f.errorString()));
        return false;
    }
    QDataStream stream(&f);
    stream.setVersion(12);
    quint64 magic = 0;
    stream >> magic;
    if (stream.status() != QDataStream::Ok || magic != KyCANFDSource::LogMagic) {
        logMessage(QStringLiteral("ERROR: not a CAN FD packet log (wrong magic): %1").arg(path));
        return false;
    }
    f.close();
    d->replayThread = new KyCANFDReplayThread(clock, this, path);
    d->replayThread->start(QThread::InheritPriority);
    return true;
}

bool KyCANFDReplayBlockSource::breakRecord(KyLogDataFile*, qint64)
{
    return false;
}

bool KyCANFDReplayBlockSource::play(PlaybackMode, KyTimerBase*, KyLogDataFile*)
{
    return false;
}

void KyCANFDReplayBlockSource::stop()
{
    if (d->replayThread)
        d->replayThread->requestStop();
    setReadyState(false);
}

void KyCANFDReplayBlockSource::waitForIdle()
{
    if (!d->replayThread)
        return;
    d->replayThread->wait();
    delete d->replayThread;
    d->replayThread = nullptr;
    // Set by the thread once it read the header, which may have been after
    // stop(): cleared for good now that the thread has ended.
    setReadyState(false);
}

void KyCANFDReplayBlockSource::save(QDomDocument& document, QDomElement& element)
{
    KyDataSource::save(document, element);
    element.setAttribute(QStringLiteral("type"), getType());
    if (d->canFDSource)
        element.setAttribute(QStringLiteral("canfd_source_id"), QString::number(d->canFDSource->getObjectID()));
    const KyReference<KyLogDataFile> file = getLogDataFile();
    if (file)
        element.setAttribute(QStringLiteral("replay_log_file_id"), QString::number(file->getObjectID()));
}

void KyCANFDReplayBlockSource::load(KyProject* project, QDomElement& element)
{
    KyDataSource::load(project, element);
    if (project)
        d->project = project;
    const qint64 sourceId = element.attribute(QStringLiteral("canfd_source_id"), QStringLiteral("-1")).toLongLong();
    if (d->project) {
        const KyReference<KySource> source = d->project->getSourceMatching(quint64(sourceId));
        if (source)
            d->canFDSource = qobject_cast<KyCANFDSource*>(source.data());
    }
    d->logDataFileId = element.attribute(QStringLiteral("replay_log_file_id"), QStringLiteral("-1")).toLongLong();
    d->logDataFile.reset();
}

bool KyCANFDReplayBlockSource::isIdle() const
{
    return true;
}

bool KyCANFDReplayBlockSource::startSearch(KySourceSearchFilter::SearchType, bool, KyLogDataFile*, const QString&)
{
    emit searchStarted();
    emit endSearch();
    return true;
}

bool KyCANFDReplayBlockSource::checkAndRecoverLogFile(KyLogDataFile*, qint64&)
{
    return true;
}

bool KyCANFDReplayBlockSource::cloneLogData(KyLogDataFile*, KyLogDataFile*, qint64, qint64)
{
    return false;
}

KySourceDescriptor* KyCANFDReplayBlockSource::getDescriptor() const
{
    return kyCANFDReplayBlockSourceDescriptor();
}

QString KyCANFDReplayBlockSource::getType()
{
    return QStringLiteral("can-fd-replay-block");
}
