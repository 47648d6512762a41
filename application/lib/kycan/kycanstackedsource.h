#ifndef KYCANSTACKEDSOURCE_H
#define KYCANSTACKEDSOURCE_H

// What the transport sources stacked on a CAN source of the same project
// (KyJ1939Source, KyISO15765Source) share: the binding to the CAN source and
// its project-file attribute, the listener queue taken from it between
// prepare and stop, the look borrowed from it, and the script helpers of
// receive. GUI thread.

#include "kycan_global.h"
#include "kycansource.h"
#include "kygenericsqlsource.h"
#include "kyqueue.h"
#include "kyreference.h"

class KyProject;
class QDomElement;

class KYCAN_EXPORT KyCANStackedSource : public KyGenericSQLSource
{
    Q_OBJECT
public:
    // The CAN source the frames come from; null until bound (prepare then
    // fails).
    KyReference<KyCANSource> getCANSource() const { return m_canSource; }

    // KyComponent, KySource: the CAN source's icon and display text ("----"
    // without one); it is the parent source. No script parameters.
    QIcon getIcon() override;
    QString getDisplayText() const override;
    KyReference<KySource> getParentSource() const override;
    QString getScriptParameters() override;

protected:
    // canSource may be null.
    KyCANStackedSource(KyProject* project, KyCANSource* canSource);
    ~KyCANStackedSource() override;

    // Attributes "type" (getType()) and "can_source_id" (only when bound).
    void saveCANSourceAttributes(QDomElement& element);
    // Binds the source of the project whose id "can_source_id" names, when
    // there is one and it is a CAN source; the binding stays otherwise.
    void loadCANSource(KyProject* project, const QDomElement& element);

    // Takes a new listener queue from the CAN source (after handing back
    // queue's old one) whose dataAvailable reaches slot of receiver through
    // a queued connection: the frames are handled in the receiver's thread.
    // The CAN source must be bound.
    template <typename Receiver>
    void listenToCANSource(KyReference<KyQueue>& queue, Receiver* receiver, void (Receiver::*slot)())
    {
        stopListening(queue, receiver);
        queue = KyReference<KyQueue>(m_canSource->acquireDataQeue());
        connect(queue.data(), &KyQueue::dataAvailable, receiver, slot, Qt::QueuedConnection);
        queue->clear();
    }
    // Hands queue back to the CAN source and disconnects it from receiver;
    // queue is null afterwards.
    void stopListening(KyReference<KyQueue>& queue, QObject* receiver);

    // The oldest record of receiveQueue (adopted), waiting up to timeoutInMs
    // while events are processed; listenerQueue feeds it and may change
    // meanwhile. Null on time-out (timeoutText thrown into the script) or
    // when the script has an uncaught exception.
    KyReference<KyData> takeReceived(const KyReference<KyQueue>& receiveQueue,
                                     const KyReference<KyQueue>& listenerQueue, int timeoutInMs,
                                     const QString& timeoutText);

    // A column of log_data that storeDataToDB binds.
    static ColumnDescriptor storedColumn(const char* name, const char* type, bool indexed, bool loaded = true);

    // Whether text is in the record's identifier, data, either time or
    // annotation.
    template <typename Record>
    bool recordContainsText(Record* record, Qt::CaseSensitivity cs, const QString& text)
    {
        return record->getIDFormat().contains(text, cs) || record->getDataFormat(0).contains(text, cs)
            || record->getApplicationTimeFormat(this).contains(text, cs)
            || record->getTimeFormat().contains(text, cs) || record->getAnnotation().contains(text, cs);
    }

private:
    KyReference<KyCANSource> m_canSource;
};

#endif // KYCANSTACKEDSOURCE_H
