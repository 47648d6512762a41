#include "kycanreplayblocksourcebase.h"

#include "kycanreplayblocksourcebase_p.h"
#include "kydata.h"
#include "kycanreplaythread.h"
#include "kyproject.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtGui/QIcon>
#include <QtXml/QDomElement>

KyCANReplayBlockSourceBase::KyCANReplayBlockSourceBase(KyProject* project, KyCANSourceBase* source,
                                                       KyLogDataFile* logFile, const char* kindName,
                                                       const QString& sourceAttribute)
    : KyDataSource(1000)
    , d(new KyCANReplayBlockSourcePrivate(this))
{
    setRecordable(false);
    d->project = project;
    d->source = source;
    d->kindName = kindName;
    d->sourceAttribute = sourceAttribute;
    d->logDataFile = logFile;
    if (logFile)
        d->logDataFileId = qint64(logFile->getObjectID());
}

KyCANReplayBlockSourceBase::~KyCANReplayBlockSourceBase()
{
    // The thread holds a plain pointer to this source.
    stop();
    waitForIdle();
    delete d;
}

KyReference<KyCANSourceBase> KyCANReplayBlockSourceBase::getSource() const
{
    return d->source;
}

KyReference<KyLogDataFile> KyCANReplayBlockSourceBase::getLogDataFile()
{
    if (!d->logDataFile && d->project && d->logDataFileId != -1)
        d->logDataFile = d->project->getLogDataFileMatching(quint64(d->logDataFileId));
    return d->logDataFile;
}

quint64 KyCANReplayBlockSourceBase::getLogDataFileID() const
{
    return quint64(d->logDataFileId);
}

const QString KyCANReplayBlockSourceBase::getObjectText()
{
    const KyReference<KyLogDataFile> file = getLogDataFile();
    if (!file)
        return QStringLiteral("Replay Block (Missing data file)");
    return QStringLiteral("Replay Block ") + file->getObjectText();
}

const char* KyCANReplayBlockSourceBase::kindName() const
{
    return d->kindName;
}

QIcon KyCANReplayBlockSourceBase::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/replay.png"));
}

QString KyCANReplayBlockSourceBase::getDisplayText() const
{
    if (!d->source)
        return QStringLiteral("Replay Block (no %1 source)").arg(QLatin1String(kindName()));
    return d->source->getDisplayText();
}

KyReference<KyData> KyCANReplayBlockSourceBase::getData(int)
{
    return KyReference<KyData>();
}

KyReference<KySource> KyCANReplayBlockSourceBase::getParentSource() const
{
    return KyReference<KySource>(d->source);
}

QString KyCANReplayBlockSourceBase::getScriptParameters()
{
    return QString();
}

bool KyCANReplayBlockSourceBase::hasReferenceTo(KyComponent* component)
{
    const KyReference<KyLogDataFile> file = getLogDataFile();
    return file && component == file.data();
}

void KyCANReplayBlockSourceBase::setupTriggerActions() {}

qint64 KyCANReplayBlockSourceBase::getPresentationTimeOffsetInUs() const
{
    return 0;
}

bool KyCANReplayBlockSourceBase::prepare(KyTimerBase* clock)
{
    stop();
    waitForIdle();
    if (!d->source) {
        logMessage(QStringLiteral("ERROR: replay block has no %1 source").arg(QLatin1String(kindName())));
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
    if (stream.status() != QDataStream::Ok || magic != d->source->getLogMagic()) {
        logMessage(QStringLiteral("ERROR: not a %1 packet log (wrong magic): %2").arg(QLatin1String(kindName()), path));
        return false;
    }
    f.close();
    d->replayThread = new KyCANReplayThread(clock, this, path);
    d->replayThread->start(QThread::InheritPriority);
    return true;
}

bool KyCANReplayBlockSourceBase::breakRecord(KyLogDataFile*, qint64)
{
    return false;
}

bool KyCANReplayBlockSourceBase::play(PlaybackMode, KyTimerBase*, KyLogDataFile*)
{
    return false;
}

void KyCANReplayBlockSourceBase::stop()
{
    if (d->replayThread)
        d->replayThread->requestStop();
    setReadyState(false);
}

void KyCANReplayBlockSourceBase::waitForIdle()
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

void KyCANReplayBlockSourceBase::save(QDomDocument& document, QDomElement& element)
{
    KyDataSource::save(document, element);
    element.setAttribute(QStringLiteral("type"), getType());
    if (d->source)
        element.setAttribute(d->sourceAttribute, QString::number(d->source->getObjectID()));
    const KyReference<KyLogDataFile> file = getLogDataFile();
    if (file)
        element.setAttribute(QStringLiteral("replay_log_file_id"), QString::number(file->getObjectID()));
}

void KyCANReplayBlockSourceBase::load(KyProject* project, QDomElement& element)
{
    KyDataSource::load(project, element);
    if (project)
        d->project = project;
    const qint64 sourceId = element.attribute(d->sourceAttribute, QStringLiteral("-1")).toLongLong();
    if (d->project) {
        const KyReference<KySource> source = d->project->getSourceMatching(quint64(sourceId));
        if (source)
            d->source = acceptSource(source.data());
    }
    d->logDataFileId = element.attribute(QStringLiteral("replay_log_file_id"), QStringLiteral("-1")).toLongLong();
    d->logDataFile.reset();
}

bool KyCANReplayBlockSourceBase::isIdle() const
{
    return true;
}

bool KyCANReplayBlockSourceBase::startSearch(KySourceSearchFilter::SearchType, bool, KyLogDataFile*, const QString&)
{
    emit searchStarted();
    emit endSearch();
    return true;
}

bool KyCANReplayBlockSourceBase::checkAndRecoverLogFile(KyLogDataFile*, qint64&)
{
    return true;
}

bool KyCANReplayBlockSourceBase::cloneLogData(KyLogDataFile*, KyLogDataFile*, qint64, qint64)
{
    return false;
}
