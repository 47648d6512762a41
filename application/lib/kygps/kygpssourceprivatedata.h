// KyGPSSourcePrivateData: the state of a KyGPSSource and the event dispatcher
// the receiver command sets feed. Settings belong to the GUI thread; the
// capture fields to the packet worker (see each field).
#ifndef KYGPSSOURCEPRIVATEDATA_H
#define KYGPSSOURCEPRIVATEDATA_H

#include "kygps_global.h"
#include "kygpseventdispatcher.h"
#include "kygpslinebuffer.h"
#include "kyreference.h"

#include <QtCore/QAtomicInt>
#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QWaitCondition>

#include <atomic>

class KyData;
class KyDataSource;
class KyGPSLocationSensor;
class KyGPSSource;
class KyGPSdParser;
class KyNMEACommandSet;
class KyNMEAParser;
class KyObject;
class KyProject;
class KyQueue;
class KyTimerBase;
class QIODevice;

class KYGPS_EXPORT KyGPSSourcePrivateData : public QObject, public KyGPSEventDispatcher
{
    Q_OBJECT
    Q_INTERFACES(KyGPSEventDispatcher)
public:
    // The event queue takes a record from a line only while it holds this
    // many or fewer.
    static constexpr int EventQueueLimit = 200;
    // How long the capture waits for queued output to go out, ms.
    static constexpr int OutputWaitMs = 100;

    // How captureFrame reads; set by setupSourceForCapture.
    enum CaptureKind { TcpKind = 0, UdpKind = 1, GpsdKind = 2, SerialKind = 3, ETestaKind = 4, SystemKind = 5 };

    KyGPSSourcePrivateData(KyProject* project, KyGPSSource* source);
    ~KyGPSSourcePrivateData() override;

    // KyGPSEventDispatcher (capture thread): the line goes through the NMEA
    // line handler stamped with the source's capture clock.
    bool dispatchNMEALine(const QByteArray& line) override;
    bool isDeviceOpen() override;

    // Emits the line (as text to show), parses it at timeInUs and queues the
    // fix it completes (dropped with a warning when the queue is over its
    // limit). line: as read. Capture thread.
    bool handleNMEALine(const QByteArray& line, qint64 timeInUs);
    // Appends under the event queue's mutex; limited: the record is dropped
    // when more than EventQueueLimit are queued (false).
    bool appendEvent(KyData* record, bool limited);
    // The oldest queued record, or null.
    KyReference<KyData> takeEvent();
    void clearEvents();

    // Output to the open connection, written by the capture thread between
    // reads. False while no connection is open.
    bool queueOutput(const QByteArray& bytes);
    // Capture thread: writes what was queued. False after a failed write
    // (logged).
    bool writeQueuedOutput();
    // Live playback thread: hands bytes to the capture thread and waits up to
    // waitMs for them to be written, less when the live playback ends
    // meanwhile. False (errorText set) when the write failed; true also when
    // the capture thread did not get to it in time.
    bool writeLiveOutput(const QByteArray& bytes, int waitMs, QString& errorText);
    // Capture thread: performs a pending live write (its caller waits). A
    // failed write on a device that went away reports it
    // (reportDeviceClosed) before the caller hears of the failure.
    void serveLiveOutput();
    // Capture thread: waits up to timeoutMs for output to write, then
    // writes what is queued.
    void waitForOutput(int timeoutMs);
    // Capture thread in live playback, one captureFrame call: waitForOutput,
    // then what the device sent meanwhile is read and dropped (the records
    // come from the played log), and a device that went away is reported
    // once (reportDeviceClosed). After that the call only waits.
    void serveLivePlayback(int timeoutMs);

    // Scheme of the device address in lower case; empty when it is no URL.
    QString scheme() const;
    // Capture thread, one captureFrame call: handles the lines cut so far,
    // reads the device and waits for more while no record is queued and the
    // time-out allows. Stream bytes are cut into lines at line feeds, a
    // partial line kept for the next read; a datagram's end also ends a
    // line. The device is read again only once every line cut is handled.
    // Queued output goes out between reads. A connection that closed or
    // failed ends the capture (reportDeviceClosed).
    void readDevice(int timeoutMs, KyTimerBase* timer);
    // Capture thread: one payload of the network queue, waiting up to
    // timeoutMs, cut into lines as readDevice does (a UDP socket source's
    // payloads as datagrams, others as stream bytes).
    void readNetworkQueue(int timeoutMs, KyTimerBase* timer);
    // Capture thread, after a failed wait: whether the device is closed or
    // failed (reason set), not just silent.
    bool deviceGone(QIODevice* device, QString& reason) const;
    // Capture thread: reads and drops what the device holds, without
    // waiting, and tells whether it went away (reason set).
    bool drainAndCheckGone(QIODevice* device, QString& reason);
    // Capture thread: "ERROR: GPS device <address> closed: <reason>" and
    // the source's abort, once per capture.
    void reportDeviceClosed(const QString& reason);
    // Capture thread, under captureMutex: closes and deletes the device.
    void closeDevice();
    // Finds a serial receiver again by its description after its port
    // changed (GUI thread; only for an "rs232" address).
    void rematchSerialDevice();

    // --- Configuration (GUI thread; the capture copies what it needs under
    // configMutex when it sets up) ---
    KyProject* const project;
    KyGPSSource* const source;
    QString deviceAddress;
    QString deviceDescription;
    int sourceNumber = 0;
    QString userDisplayText;
    QString userShortDisplayText;
    int baudRate = 4800;
    int dataBits = 8;
    int parityIndex = 0;
    int stopBits = 1;
    QStringList locationSensorNames;
    int locationSensorIndex = 0;
    QString commentText;
    KyReference<KyNMEAParser> nmeaParser;
    KyReference<KyNMEACommandSet> commandSet; // under configMutex
    KyReference<KyDataSource> networkSource;  // under configMutex
    QAtomicInt gpsUpdateRate = 1000;          // ms, asked of the receiver
    KyReference<KyObject> qmlProxy;           // the script and QML proxy, once installed
    // Guards the text and reference fields the capture thread reads.
    mutable QMutex configMutex;

    // --- Capture (packet worker) ---
    KyReference<KyGPSLocationSensor> locationSensor;
    // The open connection, owned; null outside a capture. Only the capture
    // thread uses it; others hand it bytes through queueOutput.
    QIODevice* volatile nmeaDevice = nullptr;
    QMutex captureMutex;
    QElapsedTimer loopTimer;
    bool liveOutputOk = false;
    int captureKind = SerialKind;
    int appliedUpdateRate = 0; // ms, last rate handed to the command set
    KyReference<KyGPSdParser> gpsdParser;
    KyReference<KyQueue> networkQueue;
    KyReference<KyDataSource> networkQueueSource; // where networkQueue came from
    KyGPSLineBuffer lines; // what the connection or network queue delivered, in lines
    bool networkDatagrams = false; // the network queue's payloads are datagrams
    // The connection closed or failed during this capture: the capture
    // waits out its time-outs until it is finished. Set by the capture
    // thread, read by the live playback thread too.
    std::atomic<bool> deviceClosed{false};
    // Live playback thread: the live playback found no receiver to send to
    // and said so. Reset by the set-up.
    bool noReceiverWarned = false;
    QAtomicInteger<qint64> sentBytes = 0;
    QAtomicInteger<qint64> receivedChars = 0;

public slots:
    void hwDeviceAddedRemoved();

private:
    // One line (line end included) as the capture kind takes it.
    void handleLine(const QByteArray& bytes, KyTimerBase* timer);
    // Hands the complete lines of `lines` to handleLine, up to the budget
    // when timeoutMs >= 0; false when the budget ended it. Warns once for
    // each burst of an overlong line.
    bool handleBufferedLines(int timeoutMs, KyTimerBase* timer);
    // Moves what the device holds into `lines` (a bounded amount); the
    // byte count.
    qint64 readAvailable(QIODevice* device);
    // Serial receivers: hands a changed update rate to the command set.
    void applyUpdateRate();
    bool hasEvents();
    // The loop of one captureFrame call has used its time and has no record.
    bool budgetSpent(int timeoutMs);

    QMutex m_eventMutex;
    QList<KyReference<KyData>> m_events;

    // Output handed to the capture thread.
    QMutex m_outputMutex;
    QWaitCondition m_outputReady; // the capture thread waits for output
    QWaitCondition m_outputDone;  // a live write waits for its result
    QByteArray m_output;
    // One live playback write at a time: its bytes, and its result once
    // the capture thread served it.
    bool m_livePending = false;
    bool m_liveServed = false;
    bool m_liveOk = false;
    qint64 m_liveWritten = 0;
    QByteArray m_liveBytes;
    QString m_liveError;
    quint64 m_liveTicket = 0;
};

#endif // KYGPSSOURCEPRIVATEDATA_H
