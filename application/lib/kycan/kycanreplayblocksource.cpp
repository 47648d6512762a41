#include "kycanreplayblocksource.h"

#include "kycanframedata.h"
#include "kycanlibrary_p.h"
#include "kycanreplayblocksource_p.h"
#include "kycanreplaythread.h"
#include "kyproject.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtGui/QIcon>
#include <QtXml/QDomElement>

KyCANReplayBlockSource::KyCANReplayBlockSource(KyProject* project, KyCANSource* canSource, KyLogDataFile* logFile)
    : KyDataSource(1000)
    , d(new KyCANReplayBlockSourcePrivate(this))
{
    setRecordable(false);
    d->project = project;
    d->canSource = canSource;
    d->logDataFile = logFile;
    if (logFile)
        d->logDataFileId = qint64(logFile->getObjectID());
}

KyCANReplayBlockSource::~KyCANReplayBlockSource()
{
    // The thread holds a plain pointer to this source.
    stop();
    waitForIdle();
    delete d;
}

KyReference<KyCANSource> KyCANReplayBlockSource::getCANSource() const
{
    return d->canSource;
}

KyReference<KyLogDataFile> KyCANReplayBlockSource::getLogDataFile()
{
    if (!d->logDataFile && d->project && d->logDataFileId != -1)
        d->logDataFile = d->project->getLogDataFileMatching(quint64(d->logDataFileId));
    return d->logDataFile;
}

quint64 KyCANReplayBlockSource::getLogDataFileID() const
{
    return quint64(d->logDataFileId);
}

const QString KyCANReplayBlockSource::getObjectText()
{
    const KyReference<KyLogDataFile> file = getLogDataFile();
    if (!file)
        return QStringLiteral("Replay Block (Missing data file)");
    return QStringLiteral("Replay Block ") + file->getObjectText();
}

QIcon KyCANReplayBlockSource::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/replay.png"));
}

QString KyCANReplayBlockSource::getDisplayText() const
{
    if (!d->canSource)
        return QStringLiteral("Replay Block (no CAN source)");
    return d->canSource->getDisplayText();
}

KyReference<KyData> KyCANReplayBlockSource::getData(int)
{
    return KyReference<KyData>();
}

KyReference<KySource> KyCANReplayBlockSource::getParentSource() const
{
    return KyReference<KySource>(d->canSource);
}

QString KyCANReplayBlockSource::getScriptParameters()
{
    return QString();
}

bool KyCANReplayBlockSource::hasReferenceTo(KyComponent* component)
{
    const KyReference<KyLogDataFile> file = getLogDataFile();
    return file && component == file.data();
}

void KyCANReplayBlockSource::setupTriggerActions() {}

qint64 KyCANReplayBlockSource::getPresentationTimeOffsetInUs() const
{
    return 0;
}

bool KyCANReplayBlockSource::prepare(KyTimerBase* clock)
{
    stop();
    waitForIdle();
    if (!d->canSource) {
        logMessage(QStringLiteral("ERROR: replay block has no CAN source"));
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
    if (stream.status() != QDataStream::Ok || magic != KyCANSource::LogMagic) {
        logMessage(QStringLiteral("ERROR: not a CAN packet log (wrong magic): %1").arg(path));
        return false;
    }
    f.close();
    d->replayThread = new KyCANReplayThread(clock, this, path);
    d->replayThread->start(QThread::InheritPriority);
    return true;
}

bool KyCANReplayBlockSource::breakRecord(KyLogDataFile*, qint64)
{
    return false;
}

bool KyCANReplayBlockSource::play(PlaybackMode, KyTimerBase*, KyLogDataFile*)
{
    return false;
}

void KyCANReplayBlockSource::stop()
{
    if (d->replayThread)
        d->replayThread->requestStop();
    setReadyState(false);
}

void KyCANReplayBlockSource::waitForIdle()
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

void KyCANReplayBlockSource::save(QDomDocument& document, QDomElement& element)
{
    KyDataSource::save(document, element);
    element.setAttribute(QStringLiteral("type"), getType());
    if (d->canSource)
        element.setAttribute(QStringLiteral("can_source_id"), QString::number(d->canSource->getObjectID()));
    const KyReference<KyLogDataFile> file = getLogDataFile();
    if (file)
        element.setAttribute(QStringLiteral("replay_log_file_id"), QString::number(file->getObjectID()));
}

void KyCANReplayBlockSource::load(KyProject* project, QDomElement& element)
{
    KyDataSource::load(project, element);
    if (project)
        d->project = project;
    const qint64 sourceId = element.attribute(QStringLiteral("can_source_id"), QStringLiteral("-1")).toLongLong();
    if (d->project) {
        const KyReference<KySource> source = d->project->getSourceMatching(quint64(sourceId));
        if (source)
            d->canSource = qobject_cast<KyCANSource*>(source.data());
    }
    d->logDataFileId = element.attribute(QStringLiteral("replay_log_file_id"), QStringLiteral("-1")).toLongLong();
    d->logDataFile.reset();
}

bool KyCANReplayBlockSource::isIdle() const
{
    return true;
}

bool KyCANReplayBlockSource::startSearch(KySourceSearchFilter::SearchType, bool, KyLogDataFile*, const QString&)
{
    emit searchStarted();
    emit endSearch();
    return true;
}

bool KyCANReplayBlockSource::checkAndRecoverLogFile(KyLogDataFile*, qint64&)
{
    return true;
}

bool KyCANReplayBlockSource::cloneLogData(KyLogDataFile*, KyLogDataFile*, qint64, qint64)
{
    return false;
}

KySourceDescriptor* KyCANReplayBlockSource::getDescriptor() const
{
    return kyCANReplayBlockSourceDescriptor();
}

QString KyCANReplayBlockSource::getType()
{
    return QStringLiteral("can-replay-block");
}
