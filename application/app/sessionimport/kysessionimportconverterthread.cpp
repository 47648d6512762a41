// KySessionImportConverterThread: preparing and finishing an import (caller's
// thread), the worker's run, and the copy of desktop-format sessions.
#include "kysessionimportconverterthread.h"

#include "kyandroidsensorsource.h"
#include "kycansource.h"
#include "kydialogprovider.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kysession.h"
#include "kysessionimportlog.h"
#include "kysourcefactory.h"
#include "vpcap2v.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtXml/QDomDocument>

#include <algorithm>
#include <functional>

namespace {

QThread* mainThread()
{
    return QCoreApplication::instance()->thread();
}

// A desktop-format entry names a file of the session directory itself and
// a suffix of letters and digits: nothing from a session file reaches
// outside the session or project directory.
bool plainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !QDir::isAbsolutePath(name);
}

bool plainSuffix(const QString& suffix)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]+$"));
    return pattern.match(suffix).hasMatch();
}

} // namespace

KySessionImportConverterThread::KySessionImportConverterThread(KyProject* p, const QString& directory,
                                                               KyAndroidSessionData* data, bool deleteFiles)
    : project(p), sessionDirectory(directory), deleteSourceFiles(deleteFiles), sessionData(data)
{
}

KySessionImportConverterThread::KySessionImportConverterThread(KyProject* p, const QString& videoFile)
    : project(p), videoFilePath(videoFile)
{
}

KySessionImportConverterThread::~KySessionImportConverterThread()
{
    wait();
}

void KySessionImportConverterThread::logMessage(const QString& text)
{
    project->logMessage(text);
}

void KySessionImportConverterThread::adoptNewSource(KyDataSource* source)
{
    source->moveToThread(mainThread());
    newSources << KyReference<KyDataSource>(source);
    source->setObjectID(project->nextObjectID());
}

QString KySessionImportConverterThread::resolveSessionFile(const QString& name, bool* refused) const
{
    *refused = false;
    const QString path = sessionDirectory + QDir::separator() + name;
    const QFileInfo entry(path);
    if (!entry.exists() && !entry.isSymLink())
        return path;
    const QString directory = QFileInfo(sessionDirectory).canonicalFilePath();
    const QString target = entry.canonicalFilePath(); // links resolved; empty for a broken one
    if (!entry.isFile() || directory.isEmpty() || target.isEmpty()
        || !target.startsWith(directory + QLatin1Char('/'))) {
        *refused = true;
        return QString();
    }
    return target;
}

QString KySessionImportConverterThread::sessionFile(const QString& name)
{
    bool refused = false;
    const QString path = resolveSessionFile(name, &refused);
    if (refused)
        logMessage(QStringLiteral("ERROR: %1 is not a regular file inside the session directory, not imported")
                       .arg(name));
    return path;
}

KyReference<KyLogDataFile> KySessionImportConverterThread::newLogFile(KyDataSource* source, const QString& suffix)
{
    KyReference<KyLogDataFile> log(new KyLogDataFile(project, session.data(), source, source->getObjectID()));
    log->moveToThread(mainThread());
    log->setProjectDirectory(project->getDirectory());
    log->setObjectID(project->nextObjectID());
    log->setSuffix(suffix);
    return log;
}

// --- Caller's thread ----------------------------------------------------------

bool KySessionImportConverterThread::withinSourceLimit()
{
    if (sessionData && sessionData->formatVersion >= 14) {
        // The sources importSessionFiles would make, counted without making
        // any: an entry takes an existing source of its kind (a phone
        // sensor source by its sensor type) at most once.
        QSet<int> sensorTypes;
        QStringList candidates;
        for (const KyReference<KySource>& s : project->getDataSourceList()) {
            if (auto* sensor = qobject_cast<KyAndroidSensorSource*>(s.data()))
                sensorTypes.insert(sensor->getSensorType());
            if (auto* d = qobject_cast<KyDataSource*>(s.data()))
                candidates << d->getType();
        }
        int needed = 0;
        for (const KyAndroidLogFileInfo& info : qAsConst(sessionData->logFileList)) {
            if (!plainFileName(info.fileName) || !plainSuffix(info.suffix)
                || !KySourceFactory::instance()->getDescriptorByName(info.sourceType))
                continue;
            const bool bySensorType = info.sourceType == QLatin1String("android-sensor-device") && info.sensorType != -1;
            if (bySensorType ? sensorTypes.contains(info.sensorType) : candidates.contains(info.sourceType))
                candidates.removeOne(info.sourceType);
            else
                ++needed;
        }
        if (needed <= MaxNewSources)
            return true;
        logMessage(QStringLiteral("ERROR: session not imported: its log files need %1 new sources, an import makes "
                                  "at most %2")
                       .arg(needed)
                       .arg(MaxNewSources));
        return false;
    }
    bool refused = false;
    const QString sensors = resolveSessionFile(QStringLiteral("sensors.log.gz"), &refused);
    if (refused)
        return true; // the run refuses the file itself, with its message
    // One source per sensor type: the types without a source count.
    QSet<int> present;
    for (const KyReference<KySource>& s : project->getDataSourceList())
        if (auto* sensor = qobject_cast<KyAndroidSensorSource*>(s.data()))
            present.insert(sensor->getSensorType());
    bool readable = false;
    const int needed = (describedSensorTypes(sensors, MaxNewSources + present.size(), &readable) - present).size();
    if (needed <= MaxNewSources)
        return true;
    logMessage(QStringLiteral("ERROR: session not imported: sensors.log.gz describes more than %1 sensor types "
                              "without a source, an import makes at most %1 sources")
                   .arg(MaxNewSources));
    return false;
}

bool KySessionImportConverterThread::prepareImport()
{
    if (session)
        return true;
    // Before anything is made: no session, no directory, no source.
    if (videoFilePath.isEmpty() && !withinSourceLimit())
        return false;
    session = KyReference<KySession>(new KySession(project->getRecordTimer()));
    session->setObjectID(project->nextObjectID());
    QDateTime start;
    if (!videoFilePath.isEmpty()) {
        start = QDateTime::currentDateTime();
    } else if (sessionData) {
        start = sessionData->dateTime;
    } else {
        logMessage(QStringLiteral("WARNING: missing session meta-data for ") + sessionDirectory);
        start = KyAndroidSessionData::dateTimeFromDirectoryName(QFileInfo(sessionDirectory).completeBaseName());
        if (!start.isValid()) {
            logMessage(QStringLiteral("ERROR: Could not parse session date/time from ") + sessionDirectory
                       + QStringLiteral(", session not imported"));
            return false;
        }
    }
    session->setStartDateTime(start);
    sessionStartTime = start;

    QList<KyReference<KySession>> duplicates;
    for (const KyReference<KySession>& s : project->getAllSessionList())
        if (s->getStartDateTime() == start)
            duplicates << s;
    if (!duplicates.isEmpty()) {
        const KyDialogProvider::Answer answer = KyDialogProvider::current()->askYesNoCancel(
            nullptr, QStringLiteral("Warning"),
            QStringLiteral("Session '") + start.toString(Qt::ISODate)
                + QStringLiteral("' seems to already have been imported.\nDo you want to delete previous session "
                                 "first?\nIf you don't want to continue with import, press 'Cancel'"));
        if (answer == KyDialogProvider::Cancel)
            return false;
        if (answer == KyDialogProvider::Yes)
            for (const KyReference<KySession>& s : qAsConst(duplicates))
                s->deleteComponentAction();
    }
    if (!session->createSessionSubDirectory(project))
        return false;
    for (const KyReference<KySource>& s : project->getDataSourceList())
        if (auto* d = qobject_cast<KyDataSource*>(s.data()))
            existingSources << KyReference<KyDataSource>(d);
    return true;
}

void KySessionImportConverterThread::finishImport()
{
    if (!session)
        return;
    if (nothingImported || session->count() == 0) {
        // What the run made stays out of the project and off the disk.
        for (const KyReference<KyLogDataFile>& log : session->getLogDataFileList()) {
            QFile::remove(log->getPathAndFileName());
            QFile::remove(log->getPathAndFileName() + QStringLiteral(".data"));
        }
        if (!session->getSessionSubDirectory().isEmpty())
            QDir(project->getRecordDirectory()).rmdir(session->getSessionSubDirectory()); // only when empty
        return;
    }
    // One step for them all: one renumbering of each class, one save. A
    // source made for a log that was refused has no log in the session and
    // stays out.
    QList<KyDataSource*> sources;
    for (const KyReference<KyDataSource>& s : qAsConst(newSources))
        if (session->hasSource(s.data()))
            sources << s.data();
    project->addDataSources(sources);
    for (KyDataSource* s : qAsConst(sources)) {
        if (s->inherits("KySoundSource")) {
            s->setProperty("inputDevice", 0);
            s->setProperty("outputDevice", 0);
        }
    }
    project->addNewSession(session);
}

// --- Worker -------------------------------------------------------------------

void KySessionImportConverterThread::vpcapProgressCallback(float percent, void* thread)
{
    emit static_cast<KySessionImportConverterThread*>(thread)->progress(int(percent));
}

// A playback-only video source made by the video source's kind, through
// the source factory (no link to its class); null when the kind is not
// registered.
static KyDataSource* createPlaybackVideoSource(KyProject* project, quint64 objectId)
{
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("VideoSource"));
    element.setAttribute(QStringLiteral("type"), QStringLiteral("video-stream"));
    element.setAttribute(QStringLiteral("object_id"), QString::number(objectId));
    element.setAttribute(QStringLiteral("device_no"), QStringLiteral("-1"));
    element.setAttribute(QStringLiteral("cf_device_no"), QStringLiteral("-1"));
    return KySourceFactory::instance()->load(project, element);
}

void KySessionImportConverterThread::run()
{
    if (sessionData && sessionData->formatVersion >= 14) {
        importSessionFiles();
        emit finished();
        return;
    }
    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        logMessage(QStringLiteral("ERROR: creating temporary directory for intermediate video files"));
        emit finished();
        return;
    }
    QString video;
    if (!videoFilePath.isEmpty()) {
        sessionDirectory = QFileInfo(videoFilePath).absolutePath();
        video = videoFilePath;
        if (videoFilePath.endsWith(QLatin1String(".vpcap"), Qt::CaseInsensitive)) {
            const QString target = temporary.filePath(QStringLiteral("video.h264"));
            qCDebug(lcSessionImport) << "Video temp file:" << target;
            const int result = vpcap2v_convert(videoFilePath.toUtf8().constData(), target.toUtf8().constData(),
                                               &vpcapProgressCallback, this);
            if (result == 0) {
                // What came before the damage is video still worth keeping.
                logMessage(QStringLiteral("WARNING: VPCAP capture %1 is damaged: its video ends where the capture "
                                          "became unreadable")
                               .arg(videoFilePath));
            } else if (result != 1) {
                logMessage(QStringLiteral("ERROR: Convert VPCAP to video failed: ") + QString::number(result));
                emit finished();
                return;
            }
            video = target;
        }
        if (!QFileInfo::exists(video))
            video = sessionDirectory + QDir::separator() + QStringLiteral("video.3gp");
    } else {
        video = sessionFile(QStringLiteral("video.mp4"));
        if (!QFileInfo::exists(video))
            video = sessionFile(QStringLiteral("video.3gp"));
    }
    if (QFileInfo::exists(video)) {
        KyDataSource* source = nullptr;
        if (!createNewVideoSource) {
            source = targetVideoSource.data();
            for (int i = 0; !source && i < existingSources.size(); ++i)
                if (existingSources.at(i)->inherits("KyVideoSource"))
                    source = existingSources.at(i).data();
        }
        if (!source) {
            logMessage(QStringLiteral("Creating new video source"));
            source = createPlaybackVideoSource(project, 0);
            if (source)
                adoptNewSource(source);
            else
                logMessage(QStringLiteral("ERROR: failed to create video source, video not imported"));
        }
        if (source) {
            const KyReference<KyLogDataFile> log = newLogFile(source, QStringLiteral("avi"));
            qCDebug(lcSessionImport) << " -- Object ID: " << log->getObjectID();
            if (!convertMP4toAVI(video, log->getPathAndFileName())) {
                emit finished();
                return;
            }
            session->addLogFile(log.data());
            noteTaken(QFileInfo(videoFilePath.isEmpty() ? video : videoFilePath).fileName());
        }
    }
    if (videoFilePath.isEmpty() && !importFiles()) {
        emit finished();
        return;
    }

    if (sessionData) {
        session->setDisplayName(sessionData->name);
        session->setCommentText(sessionData->comment);
    }
    if (videoLengthInUs == -1 && lastDataTimeInUs == -1 && !soundImported) {
        // Nothing but empty logs (or none): no session joins the project,
        // and no file of the run stays behind.
        logMessage(running.load() ? QStringLiteral("ERROR: no source data to import") : cancelText(true, -1));
        nothingImported = true;
        emit finished();
        return;
    }
    if (!running.load()) {
        // Cancelled: the length of what was converted.
        const qint64 end = std::max(videoLengthInUs, lastDataTimeInUs);
        if (end >= 0)
            session->setEndTimeInUs(end);
        logMessage(cancelText(false, end));
    } else if (sessionData && sessionData->timeLengthInUs != -1) {
        session->setEndTimeInUs(sessionData->timeLengthInUs);
    } else if (videoLengthInUs != -1) {
        logMessage(QStringLiteral("INFO: session length set to video length"));
        session->setEndTimeInUs(videoLengthInUs);
    } else if (lastDataTimeInUs == -1) {
        // The sound alone: its length is not known here.
    } else {
        logMessage(QStringLiteral("INFO: session length set to last found data event"));
        session->setEndTimeInUs(lastDataTimeInUs);
    }
    if (sessionData) {
        session->setBookmarkList(sessionData->bookmarkList);
        session->saveSessionMetadata(project);
    }
    emit finished();
}

// The phone files of a session import after the video, each when it exists;
// false when the sound could not be copied (the run ends there).
bool KySessionImportConverterThread::importFiles()
{
    const QString sound = sessionFile(QStringLiteral("sound.wav"));
    if (!running.load() && QFileInfo::exists(sound))
        m_filesNotReached << QFileInfo(sound).fileName();
    if (running.load() && QFileInfo::exists(sound)) {
        KyDataSource* source = nullptr;
        for (const KyReference<KyDataSource>& s : qAsConst(existingSources))
            if (s->inherits("KySoundSource")) {
                source = s.data();
                break;
            }
        bool skip = false;
        if (!source) {
            logMessage(QStringLiteral("Creating new sound source"));
            QDomDocument document;
            QDomElement element = document.createElement(QStringLiteral("SoundSource"));
            element.setAttribute(QStringLiteral("type"), QStringLiteral("sound-device"));
            element.setAttribute(QStringLiteral("object_id"), QString::number(project->nextObjectID()));
            source = KySourceFactory::instance()->load(project, element);
            if (!source) {
                logMessage(QStringLiteral("ERROR: failed to create sound source, sound data not imported"));
                skip = true;
            } else {
                source->moveToThread(mainThread());
                newSources << KyReference<KyDataSource>(source);
            }
        }
        if (!skip) {
            const KyReference<KyLogDataFile> log = newLogFile(source, QFileInfo(sound).suffix());
            const QString target = log->getPathAndFileName();
            bool moved = deleteSourceFiles && QFile::rename(sound, target);
            if (!moved) {
                // Block by block, so that a cancel ends a long copy too.
                QFile from(sound);
                QFile to(target);
                if (!from.open(QIODevice::ReadOnly)) {
                    logMessage(QStringLiteral("ERROR: failed to open %1 - %2").arg(sound, from.errorString()));
                    return false;
                }
                if (!to.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                    logMessage(QStringLiteral("ERROR: failed to open %1 - %2").arg(target, to.errorString()));
                    return false;
                }
                if (!copyDeviceData(&from, &to)) {
                    to.close();
                    QFile::remove(target);
                    return false;
                }
                if (deleteSourceFiles && running.load())
                    QFile::remove(sound);
            }
            session->addLogFile(log.data());
            soundImported = true;
            noteTaken(QFileInfo(sound).fileName());
        }
    }
    auto convert = [&](const QString& name, const std::function<bool(QFile&)>& how) {
        QFile file(sessionFile(name));
        if (!file.exists())
            return;
        if (!running.load())
            m_filesNotReached << name;
        else if (how(file))
            noteTaken(name);
    };
    convert(QStringLiteral("sensors.log.gz"), [this](QFile& f) { return importSensorData(f); });
    convert(QStringLiteral("cam.log.gz"), [this](QFile& f) { return importCameraData(f); });
    convert(QStringLiteral("locations.log.gz"), [this](QFile& f) { return importLocationData(f); });
    for (int n = 0; n < 8; ++n)
        convert(QStringLiteral("can%1.log.gz").arg(n), [this, n](QFile& f) { return importCANData(f, n); });
    return true;
}

void KySessionImportConverterThread::noteTaken(const QString& name)
{
    m_takenFiles << (running.load() ? name : name + QStringLiteral(" (cut short)"));
}

QString KySessionImportConverterThread::cancelText(bool nothingKept, qint64 endInUs) const
{
    QString text = QStringLiteral("WARNING: import of %1 cancelled: ")
                       .arg(videoFilePath.isEmpty() ? sessionDirectory : videoFilePath);
    if (nothingKept || m_takenFiles.isEmpty())
        return text + QStringLiteral("nothing imported");
    text += QStringLiteral("kept ") + m_takenFiles.join(QStringLiteral(", "));
    if (endInUs >= 0)
        text += QString::asprintf(", the session ends at %lld.%06lld s", endInUs / 1000000, endInUs % 1000000);
    if (!m_filesNotReached.isEmpty())
        text += QStringLiteral("; not imported: ") + m_filesNotReached.join(QStringLiteral(", "));
    return text;
}

// --- Desktop-format sessions ----------------------------------------------------

void KySessionImportConverterThread::importSessionFiles()
{
    qCDebug(lcSessionImport) << "Import PeLKora session";
    if (sessionDirectory.contains(project->getDirectory()) || sessionDirectory.contains(project->getRecordDirectory())) {
        logMessage(QStringLiteral("ERROR: can't import session that is already part of the open project"));
        return;
    }
    int nextCANDevice = 0;
    for (const KyReference<KySource>& s : project->getDataSourceList())
        if (qobject_cast<KyCANSource*>(s.data()))
            ++nextCANDevice;
    for (const KyReference<KyDataSource>& s : qAsConst(existingSources))
        if (auto* sensor = qobject_cast<KyAndroidSensorSource*>(s.data()))
            sensorSourcesByType.insert(sensor->getSensorType(), KyReference<KyAndroidSensorSource>(sensor));
    QList<KyReference<KyDataSource>> candidates = existingSources;

    for (const KyAndroidLogFileInfo& info : qAsConst(sessionData->logFileList)) {
        if (!running.load()) {
            m_filesNotReached << info.fileName;
            continue;
        }
        qCDebug(lcSessionImport) << "Log file:" << info.fileName;
        if (!plainFileName(info.fileName) || !plainSuffix(info.suffix)
            || !KySourceFactory::instance()->getDescriptorByName(info.sourceType)) {
            logMessage(QStringLiteral("ERROR: invalid log file entry ") + info.fileName);
            continue;
        }
        const QString from = sessionFile(info.fileName);
        const QString side = sessionFile(info.fileName + QStringLiteral(".data"));
        if (from.isEmpty() || side.isEmpty())
            continue;
        KyDataSource* source = nullptr;
        if (info.sourceType == QLatin1String("android-sensor-device") && info.sensorType != -1) {
            source = sensorSourcesByType.value(info.sensorType).data();
            if (!source) {
                source = new KyAndroidSensorSource(project, info.sensorType);
                adoptNewSource(source);
            }
        } else if (!info.sourceType.isEmpty()) {
            for (const KyReference<KyDataSource>& c : qAsConst(candidates))
                if (c->getType() == info.sourceType) {
                    source = c.data();
                    break;
                }
        }
        if (source)
            candidates.removeAll(KyReference<KyDataSource>(source));
        if (!source) {
            source = KySourceFactory::instance()->newInstance(info.sourceType, project);
            if (!source) {
                logMessage(QStringLiteral("ERROR: failed to open create source: ") + info.sourceType
                           + QStringLiteral(" - skipping import of ") + info.fileName);
                continue;
            }
            adoptNewSource(source);
            if (auto* can = qobject_cast<KyCANSource*>(source))
                can->setDevice(nextCANDevice++);
        }
        const KyReference<KyLogDataFile> log = newLogFile(source, info.suffix);
        auto copy = [this, &info](const QString& from, const QString& to) {
            QFile in(from);
            if (!in.open(QIODevice::ReadOnly)) {
                logMessage(QStringLiteral("ERROR: failed to open %1 - %2").arg(in.fileName(), in.errorString()));
                return false;
            }
            QFile out(to);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                logMessage(QStringLiteral("ERROR: failed to open %1 - %2").arg(out.fileName(), out.errorString()));
                return false;
            }
            if (!copyDeviceData(&in, &out)) {
                logMessage(QStringLiteral("ERROR: failed to import ") + info.fileName + QStringLiteral(", skipping"));
                return false;
            }
            return true;
        };
        const QString to = log->getPathAndFileName();
        if (!copy(from, to))
            continue;
        if (QFileInfo::exists(side) && !copy(side, to + QStringLiteral(".data")))
            continue;
        session->addLogFile(log.data());
        noteTaken(info.fileName);
    }
    if (!running.load())
        logMessage(cancelText(false, sessionData->timeLengthInUs));
    session->setDisplayName(sessionData->name);
    session->setCommentText(sessionData->comment);
    session->setEndTimeInUs(sessionData->timeLengthInUs);
    session->setBookmarkList(sessionData->bookmarkList);
    session->saveSessionMetadata(project);
}

bool KySessionImportConverterThread::copyDeviceData(QIODevice* source, QIODevice* destination)
{
    const qint64 total = source->size();
    qint64 copied = 0;
    QByteArray block(65536, Qt::Uninitialized);
    auto name = [](QIODevice* d) {
        auto* f = qobject_cast<QFile*>(d);
        return f ? f->fileName() : QString();
    };
    while (!source->atEnd()) {
        // Cancelled: what was copied stays.
        if (!running.load())
            return true;
        const qint64 n = source->read(block.data(), block.size());
        if (n < 0) {
            logMessage(QStringLiteral("ERROR: read failed @ ") + name(source) + QStringLiteral(" - ")
                       + source->errorString());
            return false;
        }
        if (n == 0)
            break;
        qint64 written = 0;
        while (written < n) {
            const qint64 w = destination->write(block.constData() + written, n - written);
            if (w <= 0) {
                logMessage(QStringLiteral("ERROR: write failed @ ") + name(destination) + QStringLiteral(" - ")
                           + destination->errorString());
                return false;
            }
            written += w;
        }
        copied += n;
        if (total > 0)
            emit progress(int(copied * 100 / total));
    }
    return true;
}
