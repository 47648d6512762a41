#ifndef KYGENERICPACKETDATAFILEINTERFACE_H
#define KYGENERICPACKETDATAFILEINTERFACE_H

#include "kylib_global.h"

#include <QtCore/QDataStream>
#include <QtCore/QObject>
#include <QtCore/QString>

class KyDataSource;
class KyLogDataFile;
class QFile;

// Second stream of a packet source: variable-length payloads (Ethernet
// frames, socket packets, NMEA sentences ...) in a side file beside the log
// data file, named like it followed by ".data". The side file starts with the
// log file's kind of header (qint64 magic, QString header text; QDataStream
// version 12, big-endian); what follows is the source's own.
//
// The source derives from KyGenericPacketDataSource and from this class,
// declares the interface (Q_INTERFACES) and decides when to create, open and
// close the side file: create from record and handleBreakRecord, open from
// openLogStream, close the capture side from finishCapture and the playback
// side from closeLogStream and logFileRemoved.
//
// Not locked: the source keeps creation, writing and closing on one thread
// (normally its worker).
class KYLIB_EXPORT KyGenericPacketDataFileInterface
{
public:
    virtual ~KyGenericPacketDataFileInterface();

    static constexpr const char* SideFileSuffix = ".data";
    // The side file of a log data file (its current path + ".data").
    static QString sideFilePath(KyLogDataFile* logFile);

protected:
    KyGenericPacketDataFileInterface();

    // Closes a capture side file, stores suffix on the log file and creates
    // (truncates) its side file with the header. Failure is logged through
    // the source ("Failed to open file for writing: %1 (%2) ") and leaves no
    // capture file.
    bool createPacketDataFileForCapture(KyDataSource* source, KyLogDataFile* logFile, const QString& suffix,
                                        quint64 magic, const QString& headerText);
    // Closes a playback side file, stores suffix on the log file and opens
    // its side file for reading, checking the magic; headerText receives the
    // header text. Failures are logged ("Failed to open file: %1 (%2) ",
    // "Failed to open file: %1 - corrupt header") and leave nothing open.
    bool openPacketDataFileForPlayback(KyDataSource* source, KyLogDataFile* logFile, const QString& suffix,
                                       quint64 expectedMagic, QString& headerText);
    void closeCapturePacketDataFile();
    void closePlaybackPacketDataFile();
    void closeAllPacketDataFile();
    // For logFileRemoved: closes the playback side and deletes the side file
    // when it exists; a failed deletion is logged ("ERROR: failed to remove
    // file: " and the path) and gives false.
    bool removePacketDataFile(KyDataSource* source, KyLogDataFile* logFile);

    QFile* m_captureFile = nullptr;
    QDataStream m_captureStream;
    QFile* m_playbackFile = nullptr;
    QDataStream m_playbackStream;
    // Position behind the header of the side file created or opened last.
    qint64 m_headerEnd = 0;

private:
    Q_DISABLE_COPY(KyGenericPacketDataFileInterface)
};

#define KyGenericPacketDataFileInterface_iid "com.drevant.ky.GenericPacketDataFileInterface"
Q_DECLARE_INTERFACE(KyGenericPacketDataFileInterface, KyGenericPacketDataFileInterface_iid)

#endif // KYGENERICPACKETDATAFILEINTERFACE_H
