#include "kygenericpacketdatafileinterface.h"

#include "kydatasource.h"
#include "kygenericpacketdatasourcethread.h"
#include "kylogdatafile.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace {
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
    if (!logFile)
        return false;
    logFile->setSuffix(suffix);
    m_captureFile = new QFile(sideFilePath(logFile));
    if (!m_captureFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (source)
            source->logMessage(QStringLiteral("Failed to open file for writing: %1 (%2) ")
                                   .arg(m_captureFile->fileName(), m_captureFile->errorString()));
        delete m_captureFile;
        m_captureFile = nullptr;
        return false;
    }
    KyGenericPacketDataSourceThread::attachStream(m_captureStream, m_captureFile);
    qDebug() << "packet data file" << m_captureFile->fileName() << m_captureFile->pos();
    m_captureStream << qint64(magic) << headerText;
    m_headerEnd = m_captureFile->pos();
    return true;
}

bool KyGenericPacketDataFileInterface::openPacketDataFileForPlayback(KyDataSource* source, KyLogDataFile* logFile,
                                                                     const QString& suffix, quint64 expectedMagic,
                                                                     QString& headerText)
{
    closePlaybackPacketDataFile();
    if (!logFile)
        return false;
    logFile->setSuffix(suffix);
    m_playbackFile = new QFile(sideFilePath(logFile));
    if (!m_playbackFile->open(QIODevice::ReadOnly)) {
        if (source)
            source->logMessage(QStringLiteral("Failed to open file: %1 (%2) ")
                                   .arg(m_playbackFile->fileName(), m_playbackFile->errorString()));
        delete m_playbackFile;
        m_playbackFile = nullptr;
        return false;
    }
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
