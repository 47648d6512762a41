#ifndef KYXCPWORKEROWNER_H
#define KYXCPWORKEROWNER_H

// What the XCP worker thread needs of the component that owns it (the XCP
// source's private part; tests use their own). Every method is called on the
// worker thread while the worker runs; the owner outlives the worker.

#include "kyxcp_global.h"

#include "kyreference.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

class A2lParser;
class KyXCPDaqItem;
class KyXCPData;

class KYXCP_EXPORT KyXCPWorkerOwner
{
public:
    virtual ~KyXCPWorkerOwner();

    // Takes one record the worker built (floating; the owner sinks it with
    // a KyReference or a queue). It stores, dispatches and queues it.
    virtual void handleWorkerData(KyXCPData* data) = 0;
    // Takes the records the worker built from one packet (the measured
    // values of a DTO), in order and all floating, at once. By default one
    // handleWorkerData each; an owner that stores or queues them overrides
    // it to do so once for the lot.
    virtual void handleWorkerRecords(KyXCPData* const* records, int count);
    // The project's current time stamp in us (records' time stamps).
    virtual qint64 getCurrentTimeStampInUs() = 0;
    // A line in the XCP source's log (prefixed with its object text there).
    // Also called on a thread that queues a calibration command when the
    // worker's queue stays full (the command is dropped).
    virtual void logWorkerMessage(const QString& message) = 0;
    // The source's abort signal (too many consecutive errors).
    virtual void abortFromWorker() = 0;
    // The slave answered the session's CONNECT. By default nothing.
    virtual void sessionConnected();
    // The A2L description the session runs on; null without one.
    virtual A2lParser* getA2lParser() = 0;
    // The selected elements in the order of the source's item collection.
    // The worker copies the list once, when it is built.
    virtual QList<KyReference<KyXCPDaqItem>> getDaqItems() = 0;
    // Correct the LEN of DTO frames of an ETAS X-ETK on TCP and UDP.
    virtual bool isEtasBadDTOLength() = 0;
    // A calibration download did not reach the ECU (whole): the bytes meant
    // for address, what the image held there before (empty when unknown)
    // and the logged message. Also called on a thread whose download could
    // not be queued. By default nothing more than the log line.
    virtual void downloadFailed(quint32 address, const QByteArray& bytes, const QByteArray& previous,
                                const QString& message);
};

#endif // KYXCPWORKEROWNER_H
