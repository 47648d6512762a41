// KyNMEACommandSet: base of the receiver command sets, which set an NMEA
// receiver's report interval with proprietary sentences. setUpdateRate runs
// on the GPS source's capture thread, which owns the device;
// formatNMEACommand only builds text and is called from any thread.
#ifndef KYNMEACOMMANDSET_H
#define KYNMEACOMMANDSET_H

#include "kygps_global.h"
#include "kyobject.h"

#include <QtCore/QString>

class KyGPSEventDispatcher;
class QIODevice;

// Counted object; the GPS source holds its current one by KyReference. The
// device passed in is the source's open NMEA device; every line a command
// set reads from it while waiting for an answer goes to the dispatcher, as
// if the capture had read it.
class KYGPS_EXPORT KyNMEACommandSet : public KyObject
{
    Q_OBJECT
public:
    const QString getObjectText() override = 0;
    // Called once the device is open; true when the receiver is ready.
    virtual bool initializeGPS(KyGPSEventDispatcher* dispatcher, QIODevice& device) = 0;
    // Tells the receiver to report every updateRateInMs; true when it was
    // told (and, where the protocol answers, acknowledged it).
    virtual bool setUpdateRate(KyGPSEventDispatcher* dispatcher, QIODevice& device, int updateRateInMs) = 0;

    // command: a sentence body without "$" and checksum, e.g.
    // "PMTK220,1000". Becomes "$<body>*<xx>\r\n", xx the XOR of the body's
    // Latin-1 bytes as two lower-case hex digits.
    static void formatNMEACommand(QString& command);

protected:
    KyNMEACommandSet();
    ~KyNMEACommandSet() override;

    // Writes command as Latin-1 and waits up to WriteTimeoutMs for it to
    // go out; false when the device refused the bytes or they did not go
    // out in time.
    static bool writeCommand(QIODevice& device, const QString& command);

    // Reads lines (UTF-8, line end included) and hands each to the
    // dispatcher until one starts with prefix (case-sensitive), which is
    // returned. Empty when no data arrives within 100 ms, when the
    // dispatcher refuses a line, or after 5 s in all.
    QString waitForNMEALine(KyGPSEventDispatcher* dispatcher, QIODevice& device, const QString& prefix);

    static constexpr int WriteTimeoutMs = 100;
    static constexpr int AnswerTimeoutMs = 5000;
    static constexpr int ReadWaitMs = 100;
};

#endif // KYNMEACOMMANDSET_H
