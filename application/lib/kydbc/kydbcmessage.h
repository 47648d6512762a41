#ifndef KYDBCMESSAGE_H
#define KYDBCMESSAGE_H

#include "kydbc_global.h"
#include "kydbcnetworknode.h"
#include "kydbcobject.h"
#include "kydbcsignal.h"
#include "kydbcsignalvalue.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVector>

class KyCANDBC;
class KyDBCIdTranslator;
class KyProject;
class KySAEData;

// One message (frame) of a database: its identifier (bit 31 set for
// extended CAN identifiers), size in bytes, sender and receiver nodes and its
// signals. A signal's index in the message is the index of its value in every
// value list of the message.
//
// The decode operations run on the caller's thread. They read the payload's
// bits inside the database's read section (KyCANDBC::ReadSection), so a
// reload cannot take the translator from under them, and update the values
// after it; see KyDBCSignalValue for the value lists.
class KYDBC_EXPORT KyDBCMessage : public KyDBCObject
{
    Q_OBJECT
    Q_PROPERTY(int id READ getId CONSTANT)
    Q_PROPERTY(uint size READ getSize NOTIFY sizeChanged)
    Q_PROPERTY(KyDBCNetworkNode* sender READ getSenderNode NOTIFY senderChanged)
    Q_PROPERTY(KyDBCNetworkNode* receiver READ getReceiverNode NOTIFY receiverChanged)
    Q_PROPERTY(QVariantList signals READ getSignals NOTIFY signalsChanged)
public:
    // Adopts the sender node; follows the database's destruction.
    KyDBCMessage(uint objectId, ulong id, const QString& name, uint size, KyDBCNetworkNode* sender,
                 KyCANDBC* dbc);

    // A new floating message with the same object id, identifier, name, size,
    // sender, receiver and database and a clone of every signal (multiplexor
    // included). Long name, comment, attributes and the sender/receiver
    // format are not copied.
    KyDBCMessage* clone() override;

    // The identifier as an int (bit 31 shows as the sign).
    int getId() const { return int(m_id); }
    quint32 getMessageId() const { return m_id; }
    uint getSize() const { return m_size; }
    // Emits sizeChanged only on a change.
    void setSize(uint size);

    Q_INVOKABLE KyDBCNetworkNode* getSenderNode() const { return m_sender.data(); }
    // Adopts the node (a floating node is taken over); emits senderChanged.
    void setSenderNode(KyDBCNetworkNode* node);
    // The sender's name; empty without a sender.
    QString getSender() const;
    Q_INVOKABLE KyDBCNetworkNode* getReceiverNode() const { return m_receiver.data(); }
    void setReceiverNode(KyDBCNetworkNode* node);
    QString getReceiver() const;
    // Display text of the sending/receiving nodes ("ECU1", "Node31->Node25").
    QString getSenderReceiverFormat() const { return m_senderReceiverFormat; }
    void setSenderReceiverFormat(const QString& format) { m_senderReceiverFormat = format; }

    // Inserts the signal before the first signal with a greater name
    // (QString order), after equal names. A binary search while the signals
    // are in name order (all came through here), a scan from the front
    // otherwise.
    void addSignal(KyReference<KyDBCSignal> signal);
    // Appends the signal.
    void addSignalUnordered(KyReference<KyDBCSignal> signal);
    // The signal at an index; null outside 0..count-1.
    KyReference<KyDBCSignal> getSignal(int index) const;
    Q_INVOKABLE KyDBCSignal* getSignalByIndex(int index) const;
    // The first signal with that name; null when none.
    Q_INVOKABLE KyDBCSignal* getSignalByName(const QString& name) const;
    int getSignalCount() const { return m_signals.size(); }
    // The signal's index (pointer equality), -1 when absent.
    int getSignalIndex(const KyDBCSignal* signal) const;
    // The signals as QVariants holding KyDBCSignal*, in order.
    Q_INVOKABLE QVariantList getSignals() const;
    const QVector<KyReference<KyDBCSignal>>& getSignalVector() const { return m_signals; }
    // Shrinks the signal vector's capacity (after a message is complete).
    void squeeze() { m_signals.squeeze(); }

    void setMultiplexorSignal(KyReference<KyDBCSignal> signal) { m_multiplexor = signal; }
    KyReference<KyDBCSignal> getMultiplexorSignal() const { return m_multiplexor; }
    bool isMultiplexed() const { return !m_multiplexor.isNull(); }

    // Converts every signal to the byte order, renumbering its start bit
    // (start bits within the first eight bytes).
    void toggleByteOrder(bool littleEndian);

    // The owning database; null once it was destroyed.
    KyCANDBC* getCANDBC() const;


    // --- Decoding ---------------------------------------------------------
    // A new value list, one fresh value per signal.
    KyDBCSignalValueList createValueList() const;
    // Resets the first entries of list (as many as list and signals have,
    // keeping continuous update and last flags), appends values until there
    // is one per signal; returns list.
    KyDBCSignalValueList& createValueList(KyDBCSignalValueList& list) const;

    // Notifying decode: updates values and the signals' raw values and emits
    // valueChanged. values must hold one entry per signal.
    virtual void parse(quint64 sourceId, KyDBCSignalValueList& values, KySAEData* frame);
    // Plain decode: fills values only. Returns false when the frame was not
    // taken (pseudo-messages); true otherwise.
    virtual bool parse(KyDBCSignalValueList& values, KySAEData* frame);
    // Backtrace decode: emits newBacktraceEvent.
    virtual void parseBacktrace(quint64 sourceId, KyDBCSignalValueList& values, int depthIndex,
                                KyReference<KySAEData> frame);
    // Lets messages that need the project (marker names) find it.
    virtual void attachProject(KyProject* project);

    // KyDBCSignal::finishBacktrace for every signal with its value.
    void finishBacktrace(quint64 sourceId, KyDBCSignalValueList& values, int depthIndex);
    // One line per signal: message name, ".", signal name, " ", formatted
    // value with unit. values must hold one entry per signal.
    QStringList formatValueList(const KyDBCSignalValueList& values) const;
    // Emits signalReset on every signal.
    void reset();

signals:
    void sizeChanged(uint size);
    void senderChanged();
    void receiverChanged();
    void signalsChanged();

protected:
    ~KyDBCMessage() override;
    KyCANDBC* attributeDatabase() const override;
    KyDBCProperty::Type attributeType() const override { return KyDBCProperty::Message; }

    // Value updates for message kinds of their own (no notification).
    static bool updateValue(KyDBCSignalValue* value, KyDBCSignal* signal, qint64 time, quint64 raw);
    static bool updateValue(KyDBCSignalValue* value, KyDBCSignal* signal, qint64 time, quint64 raw,
                            const QString& text);

private:
    friend class KyCANDBC;
    // Points the message at the database that takes over its content
    // (KyCANDBC::replaceContent).
    void moveToDatabase(KyCANDBC* dbc);
    // The frame's multiplexer value, or -1 when the message is not
    // multiplexed or the multiplexor is not in the frame.
    int multiplexerValue(const KyDBCIdTranslator* translator, const uchar* data, int length) const;
    template <class Update>
    void decode(KySAEData* frame, Update&& update);

    quint32 m_id;
    uint m_size;
    KyReference<KyDBCNetworkNode> m_sender;
    KyReference<KyDBCNetworkNode> m_receiver;
    QString m_senderReceiverFormat;
    QVector<KyReference<KyDBCSignal>> m_signals;
    bool m_signalsInNameOrder = true; // m_signals sorted by name
    KyReference<KyDBCSignal> m_multiplexor;
    // Not counted. A guarded pointer rather than a connection to the
    // database's destroyed(): a connection per message made loading and
    // every hand-over of the content (moveToDatabase) pay a connect and a
    // disconnect each.
    QPointer<KyCANDBC> m_dbc;
};

#endif // KYDBCMESSAGE_H
