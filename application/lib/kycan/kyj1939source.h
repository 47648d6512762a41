#ifndef KYJ1939SOURCE_H
#define KYJ1939SOURCE_H

#include "kycan_global.h"
#include "kycanstackedsource.h"
#include "kysaesourcedbcinterface.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

class KyJ1939SourcePrivate;
class KyProject;

// SAE J1939 transport source stacked on a classic CAN source of the same
// project. From prepare to stop it takes every frame the CAN source
// dispatches (listener queue, queued connection: reassembly runs in the GUI
// thread), reads it as a J1939 frame, reassembles BAM and RTS/CTS transfers
// of up to 1785 bytes and, in Node mode, answers connection transfers to its
// node address with CTS, EndOfMsgACK and Conn_Abort through the CAN source.
// Every frame taken in and every message, abort and time-out is a row of
// the source's SQLite log, handed to its listeners (TP.CM/TP.DT only while
// "Filter TP messages" is off) and, unless it is a TP frame or this host's
// own, queued for scripts (receive). Protocol faults are never logged: the
// record carries "ERROR: ..." as its annotation.
//
// Records are KyJ1939FrameData. Table log_data columns after the base's:
// flags, can_id, j1939_pgn (indexed), j1939_sa, j1939_da, j1939_p, data,
// annotation.
//
// Threads: GUI thread, except storeDataToDB (store thread) and the
// regeneration hooks (metadata thread, while the source is idle).
class KYCAN_EXPORT KyJ1939Source : public KyCANStackedSource, public KySAESourceDBCInterface
{
    Q_OBJECT
    Q_INTERFACES(KySAESourceDBCInterface)
    Q_PROPERTY(int mode READ getMode WRITE setMode)
    Q_PROPERTY(QStringList modeList READ getModeList)
    Q_PROPERTY(bool filterTPMessages READ getFilterTPMessages WRITE setFilterTPMessages)
    Q_PROPERTY(int timeoutInMs READ getTimeoutInMs WRITE setTimeoutInMs)
    Q_PROPERTY(int nodeAddress READ getNodeAddress WRITE setNodeAddress)
    Q_PROPERTY(bool nodeAddressEnabled READ isNodeAddressEnabled)
    Q_PROPERTY(int ctsPacketCount READ getCtsPacketCount WRITE setCtsPacketCount)
    Q_PROPERTY(bool ctsPacketCountEnabled READ isCtsPacketCountEnabled)
    Q_PROPERTY(QStringList extensionList READ getExtensionList)
public:
    enum Mode { Spy = 0, Node = 1 };
    static constexpr int ReceiveQueueCapacity = 1023;

    // canSource may be null (no binding; prepare then fails).
    KyJ1939Source(KyProject* project, KyCANSource* canSource);

    // KyComponent, KySource, KyDataSource (icon, display text, parent
    // source: KyCANStackedSource)
    const QString getObjectText() override;
    bool prepare(KyTimerBase* timer) override;
    void stop() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(KyProject* project, QDomElement& element) override;
    KySourceDescriptor* getDescriptor() const override;
    QString getType() override;

    // KyGenericSQLSource
    QString getFilterCondition() override;
    QList<ColumnDescriptor> getColumnDescriptorList() override;
    bool storeDataToDB(QSqlQuery& query, KyData* data) override;
    KyReference<KyData> loadDataFromDB(QSqlQuery& query) override;
    void setOverrunFlag(KyData* data) override;
    void startGenerateMetaData() override;
    void processData(KyReference<KyData> data) override;
    void finishGenerateMetaData() override;
    bool matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text) override;

    // KySAESourceDBCInterface
    QList<KyReference<KyCANDBC>> getAttachedDBCList() override;
    void attachDBC(KyReference<KyCANDBC> dbc) override;
    void detachDBC(KyReference<KyCANDBC> dbc) override;
    // sendRawFrame(frame id, frame bytes, 0).
    bool sendSAEData(KySAEData* frame) override;
    KyProject* getProject() override;

    // Settings
    int getMode() const;
    // Only 0 and 1 are taken; every call notifies nodeAddress and
    // ctsPacketCount (their editors follow the mode).
    void setMode(int mode);
    QStringList getModeList() const;
    bool getFilterTPMessages() const;
    void setFilterTPMessages(bool filter);
    int getTimeoutInMs() const;
    void setTimeoutInMs(int timeoutInMs);
    int getNodeAddress() const;
    void setNodeAddress(int address); // low 8 bits
    bool isNodeAddressEnabled() const;
    int getCtsPacketCount() const;
    void setCtsPacketCount(int count); // clamped to 1..255
    bool isCtsPacketCountEnabled() const;
    QStringList getExtensionList() const;

    // Script interface.
    // [SA, DA, priority, PGN, flags, bytes ...] of the oldest received
    // message or frame (TP frames and this host's own excluded), waiting up
    // to the time-out; throws "Timed out waiting for J1939 frame".
    Q_INVOKABLE QVariantList receive(int timeout_in_ms = 0);
    // Up to 8 bytes: one extended frame through the CAN source, retried while
    // its transmit queue is full until the time-out. More: the package
    // function tp.j1939.send of the engine the source is registered with.
    // False, with one "ERROR: " line in the log, when nothing could be sent.
    Q_INVOKABLE bool sendRawFrame(uint id, QList<int> data, int timeout_in_ms = 100);

    KyJ1939SourcePrivate* getPrivate() const { return d; }

protected:
    ~KyJ1939Source() override;

private:
    friend class KyJ1939SourcePrivate;
    void emitModeNotifications();
    bool sendLongMessage(uint id, const QList<int>& data);

    KyJ1939SourcePrivate* d;
};

#endif // KYJ1939SOURCE_H
