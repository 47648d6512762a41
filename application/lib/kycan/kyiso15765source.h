#ifndef KYISO15765SOURCE_H
#define KYISO15765SOURCE_H

#include "kycan_global.h"
#include "kycanstackedsource.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtScript/QScriptValue>

class KyISO15765SourcePrivate;
class KyProject;

// ISO 15765-2 (ISO-TP) transport source stacked on a classic CAN source of
// the same project. From prepare to stop it takes every frame the CAN source
// dispatches (listener queue, queued connection: reassembly runs in the GUI
// thread), recognises the frames of its addressing, reassembles messages of
// up to 4095 bytes, answers first frames addressed to its node address with
// flow control in Node mode, stores every recognised frame and message as a
// row of its SQLite log and hands records to its listeners and to scripts
// (receive). Faults are not logged: the record of the offending frame, or the
// message the fault ended, carries "ERROR: ..." as its annotation.
//
// Records are KyISO15765FrameData. Table log_data columns after the base's:
// can_id int (indexed), ext_address int, pci int (indexed; 4 = message),
// data binary, flags int, annotation text.
//
// Scripts send through the package "tp/iso15765" (extensionList), which
// drives makeCANId and sendCANFrame and reads addressMode, extendedAddress
// and can_source.
//
// Threads: GUI thread, except storeDataToDB (store thread) and the
// regeneration hooks (metadata thread, while the source is idle).
class KYCAN_EXPORT KyISO15765Source : public KyCANStackedSource
{
    Q_OBJECT
    Q_PROPERTY(int mode READ getMode WRITE setMode)
    Q_PROPERTY(int addressMode READ getAddressMode WRITE setAddressMode)
    Q_PROPERTY(bool useISO15765AddressMapping READ getUseISO15765AddressMapping WRITE
                   setUseISO15765AddressMapping)
    Q_PROPERTY(int canFrameMode READ getCanFrameMode WRITE setCanFrameMode)
    Q_PROPERTY(bool filterTPMessages READ getFilterTPMessages WRITE setFilterTPMessages)
    Q_PROPERTY(int timeoutInMs READ getTimeoutInMs WRITE setTimeoutInMs)
    Q_PROPERTY(int nodeAddress READ getNodeAddress WRITE setNodeAddress)
    Q_PROPERTY(int extendedAddress READ getExtendedAddress WRITE setExtendedAddress)
    Q_PROPERTY(int fcBlockSize READ getFcBlockSize WRITE setFcBlockSize)
    Q_PROPERTY(QStringList modeList READ getModeList)
    Q_PROPERTY(QStringList canFrameModeList READ getCanFrameModeList)
    Q_PROPERTY(QStringList addressModeList READ getAddressModeList)
    Q_PROPERTY(bool canFrameModeEnabled READ isCanFrameModeEnabled)
    Q_PROPERTY(bool extendedAddressEnabled READ isExtendedAddressEnabled)
    Q_PROPERTY(bool nodeAddressEnabled READ isNodeAddressEnabled)
    Q_PROPERTY(bool fcBlockSizeEnabled READ isFcBlockSizeEnabled)
    Q_PROPERTY(bool useISO15765AddressMappingVisible READ isUseISO15765AddressMappingVisible)
    Q_PROPERTY(QStringList extensionList READ getExtensionList)
    Q_PROPERTY(QScriptValue can_source READ getCanSourceScriptValue)
public:
    enum Mode { Spy = 0, Node = 1 };
    enum AddressMode { NormalAddressing = 0, ExtendedAddressing = 1, FixedAddressing = 2, MixedAddressing = 3 };
    static constexpr int ReceiveQueueCapacity = 1023;

    // canSource may be null (no binding; prepare then fails).
    KyISO15765Source(KyProject* project, KyCANSource* canSource);

    // KyComponent, KySource, KyDataSource (icon, display text, parent
    // source: KyCANStackedSource)
    const QString getObjectText() override;
    QScriptValue registerToScriptEngine(QScriptEngine* engine) override;
    bool prepare(KyTimerBase* timer) override;
    void stop() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(KyProject* project, QDomElement& element) override;
    bool seekToPosition(KyLogDataFile* file, qint64 position) override;
    KySourceDescriptor* getDescriptor() const override;
    QString getType() override;
    // The source's KyISO15765SourceQMLProxy.
    QObject* getQMLProxy() override;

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

    // Settings
    int getMode() const;
    void setMode(int mode);
    int getAddressMode() const;
    void setAddressMode(int mode);
    bool getUseISO15765AddressMapping() const;
    void setUseISO15765AddressMapping(bool use);
    int getCanFrameMode() const;
    void setCanFrameMode(int mode);
    bool getFilterTPMessages() const;
    void setFilterTPMessages(bool filter);
    int getTimeoutInMs() const;
    void setTimeoutInMs(int timeoutInMs);
    int getNodeAddress() const;
    void setNodeAddress(int address);
    int getExtendedAddress() const;
    void setExtendedAddress(int address);
    int getFcBlockSize() const;
    void setFcBlockSize(int blockSize);
    QStringList getModeList() const;
    QStringList getCanFrameModeList() const;
    QStringList getAddressModeList() const;
    bool isCanFrameModeEnabled() const;
    bool isExtendedAddressEnabled() const;
    bool isNodeAddressEnabled() const;
    bool isFcBlockSizeEnabled() const;
    bool isUseISO15765AddressMappingVisible() const;
    QStringList getExtensionList() const;
    QScriptValue getCanSourceScriptValue() const;

    // Script interface; failures throw a script error into the engine the
    // source was registered with.
    // [id, sa, ta, taType, (address byte in Mixed mode,) flags, data ...] of
    // the oldest received record, waiting up to the time-out.
    Q_INVOKABLE QVariantList receive(int timeout_in_ms = 0);
    // One CAN frame through the CAN source: flags 0x4 (extended frame mode)
    // or 0x2, plus 0x20000 in Mixed mode.
    Q_INVOKABLE void sendCANFrame(uint id, QList<int> data, int timeout_in_ms = 100);
    // [{id, sa, ta, ta_type}, ...]; replaces the address map.
    Q_INVOKABLE void setAddressMap(QScriptValue address_map);
    // The CAN identifier for (sa, ta, ta_type) in the current address mode.
    Q_INVOKABLE long makeCANId(uint sa, uint ta, uint ta_type);

    KyISO15765SourcePrivate* getPrivate() const { return d; }

protected:
    ~KyISO15765Source() override;

private:
    friend class KyISO15765SourcePrivate;
    void emitModeNotifications();
    void emitAddressModeNotifications();

    KyISO15765SourcePrivate* d;
};

#endif // KYISO15765SOURCE_H
