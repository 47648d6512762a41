#include "kygenericpacketdatafileinterface.h"

#include "kydatasource.h"
#include "kygenericpacketdatasourcethread.h"
#include "kyliblog.h"
#include "kylogdatafile.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace {
// Opens the side file of logFile (after storing suffix on it) into file; on
// failure logs failureText with %1 the file name and %2 the error, and
// leaves file null.
bool openSideFile(KyDataSource* source, KyLogDataFile* logFile, const QString& suffix, QIODevice::OpenMode mode,
                  QFile*& file, const QString& failureText)
{
    logFile->setSuffix(suffix);
    file = new QFile(KyGenericPacketDataFileInterface::sideFilePath(logFile));
    if (file->open(mode))
        return true;
    if (source)
        source->logMessage(failureText.arg(file->fileName(), file->errorString()));
    delete file;
    file = nullptr;
    return false;
}

void closeStreamFile(QDataStream& stream, QFile*& file)
{
    if (!file)
        return;
    stream.setDevice(nullptr);
    file->close();
    delete file;
    file = nullptr;
}
} // namespace

KyGenericPacketDataFileInterface::KyGenericPacketDataFileInterface() = default;

KyGenericPacketDataFileInterface::~KyGenericPacketDataFileInterface()
{
    closeAllPacketDataFile();
}

QString KyGenericPacketDataFileInterface::sideFilePath(KyLogDataFile* logFile)
{
    return logFile->getPathAndFileName() + QLatin1String(SideFileSuffix);
}

bool KyGenericPacketDataFileInterface::createPacketDataFileForCapture(KyDataSource* source, KyLogDataFile* logFile,
                                                                      const QString& suffix, quint64 magic,
                                                                      const QString& headerText)
{
    closeCapturePacketDataFile();
    if (!logFile
        || !openSideFile(source, logFile, suffix, QIODevice::WriteOnly | QIODevice::Truncate, m_captureFile,
                         QStringLiteral("Failed to open file for writing: %1 (%2) ")))
        return false;
    KyGenericPacketDataSourceThread::attachStream(m_captureStream, m_captureFile);
    qCDebug(kyLib) << "packet data file" << m_captureFile->fileName() << m_captureFile->pos();
    m_captureStream << qint64(magic) << headerText;
    m_headerEnd = m_captureFile->pos();
    return true;
}

bool KyGenericPacketDataFileInterface::openPacketDataFileForPlayback(KyDataSource* source, KyLogDataFile* logFile,
                                                                     const QString& suffix, quint64 expectedMagic,
                                                                     QString& headerText)
{
    closePlaybackPacketDataFile();
    if (!logFile
        || !openSideFile(source, logFile, suffix, QIODevice::ReadOnly, m_playbackFile,
                         QStringLiteral("Failed to open file: %1 (%2) ")))
        return false;
    KyGenericPacketDataSourceThread::attachStream(m_playbackStream, m_playbackFile);
    qint64 magic = 0;
    const bool read = KyGenericPacketDataSourceThread::readHeader(m_playbackStream, magic, headerText);
    if (!read || quint64(magic) != expectedMagic) {
        if (source)
            source->logMessage(QStringLiteral("Failed to open file: %1 - corrupt header").arg(m_playbackFile->fileName()));
        closeStreamFile(m_playbackStream, m_playbackFile);
        return false;
    }
    m_headerEnd = m_playbackFile->pos();
    return true;
}

void KyGenericPacketDataFileInterface::closeCapturePacketDataFile()
{
    closeStreamFile(m_captureStream, m_captureFile);
}

void KyGenericPacketDataFileInterface::closePlaybackPacketDataFile()
{
    closeStreamFile(m_playbackStream, m_playbackFile);
}

void KyGenericPacketDataFileInterface::closeAllPacketDataFile()
{
    closeCapturePacketDataFile();
    closePlaybackPacketDataFile();
}

bool KyGenericPacketDataFileInterface::removePacketDataFile(KyDataSource* source, KyLogDataFile* logFile)
{
    closePlaybackPacketDataFile();
    if (!logFile)
        return false;
    const QString path = sideFilePath(logFile);
    if (!QFileInfo::exists(path))
        return true;
    if (!QFile::remove(path)) {
        if (source)
            source->logMessage(QStringLiteral("ERROR: failed to remove file: ") + path);
        return false;
    }
    return true;
}
