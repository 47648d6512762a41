#ifndef KYXCPSOURCE_H
#define KYXCPSOURCE_H

// KyXCPSource: the project source that is the XCP master towards one ECU.
// It rides on an L1 source of the same project (a CAN, CAN FD, TCP socket or
// UDP socket source) that carries the XCP packets, holds the ECU's A2L
// description, runs KyXCPWorkerThread over the transport that fits the L1
// source, stores every record the worker builds in its SQLite log and hands
// it to listeners and scripts, and forwards calibration commands.
//
// Files: kyxcpsource.cpp (texts, properties, lifecycle, calibration,
// script receive), kyxcpsource_sql.cpp (log_data columns and rows),
// kyxcpsource_selection.cpp (selected measurement elements and
// characteristics), kyxcpsource_persistence.cpp (project file, A2L copy,
// protocol override set),
// kyxcpsourceprivate.h / .cpp (the private part: L1 binding,
// worker thread, A2L loading).
//
// Table log_data columns after the base's: xcp_id int (indexed), flags int,
// value real, data binary, xcp_signal_name text (indexed).
//
// Threads: GUI thread, except storeDataToDB and storeDataDirect (store
// thread), calDownload and calUploadData (any thread) and the records the
// worker thread hands over.

#include "kyxcp_global.h"

#include "kygenericsqlsource.h"
#include "kyxcpselection.h"

#include <QtCore/QStringList>
#include <QtCore/QVariantList>

class KyProject;
class KyXCPSourcePrivate;

class KYXCP_EXPORT KyXCPSource : public KyGenericSQLSource, public KyXCPSelection
{
    Q_OBJECT
    Q_PROPERTY(int l1Source READ getL1SourceIndex WRITE setL1SourceIndex)
    Q_PROPERTY(QStringList l1SourceList READ getL1SourceList)
    Q_PROPERTY(bool setL1SourceCommParams READ getSetL1SourceCommParams WRITE setSetL1SourceCommParams)
    Q_PROPERTY(QString a2lFile READ getA2LFile WRITE setA2LFile)
    Q_PROPERTY(QString hexFile READ getHexFile WRITE setHexFile)
    Q_PROPERTY(bool etasBadDTOLength READ getEtasBadDTOLength WRITE setEtasBadDTOLength)
public:
    // Capacity of the queue script receive() reads from.
    static constexpr int ReceiveQueueCapacity = 1023;

    // l1Source may be null (prepare then fails) and must be a source of
    // project.
    KyXCPSource(KyProject* project, KySource* l1Source);

    // KyComponent, KySource
    const QString getObjectText() override;
    QIcon getIcon() override;
    // "Show A2L error/warnings", "Explore A2L", then the base's actions.
    QList<QAction*> actions(QWidget* parent) override;
    QString getDisplayText() const override;
    KyReference<KySource> getParentSource() const override;
    QString getScriptParameters() override;
    // The private object's KyXCPSourceQMLProxy.
    QObject* getQMLProxy() override;

    // KyDataSource. prepare arms the SQL store, builds the worker thread on
    // the L1 source's transport (started when the L1 source is ready).
    bool prepare(KyTimerBase* timer) override;
    // Stops the worker thread, drops the L1 source's connections, then the
    // base's stop.
    void stop() override;
    KySourceDescriptor* getDescriptor() const override;
    // Project file (kyxcpsource_persistence.cpp): attributes, the protocol
    // override set, "DAQItem" and "Characteristic" children. delayLoad binds
    // an L1 source stored after this source.
    void save(QDomDocument& document, QDomElement& element) override;
    void load(KyProject* project, QDomElement& element) override;
    void delayLoad(KyProject* project, QDomElement& element) override;
    QString getType() override;

    // KyGenericSQLSource (kyxcpsource_sql.cpp)
    QString getFilterCondition() override;
    QList<ColumnDescriptor> getColumnDescriptorList() override;
    bool storeDataToDB(QSqlQuery& query, KyData* data) override;
    // A flat-out DAQ gives tens of thousands of rows a second: they are
    // bound straight on SQLite, with the same values as storeDataToDB.
    bool hasDirectStore() const override { return true; }
    bool storeDataDirect(KySQLiteInsert& insert, KyData* data) override;
    KyReference<KyData> loadDataFromDB(QSqlQuery& query) override;
    void setOverrunFlag(KyData* data) override;
    void startGenerateMetaData() override;
    void processData(KyReference<KyData> data) override;
    void finishGenerateMetaData() override;
    bool matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text) override;

    // The L1 source as a position in the candidate list (0 when none or not
    // listed), and the candidates' object texts in project order.
    int getL1SourceIndex() const;
    QStringList getL1SourceList() const;
    // Binds the candidate at index; an index out of range is ignored.
    void setL1SourceIndex(int index);
    bool getSetL1SourceCommParams() const;
    void setSetL1SourceCommParams(bool on);
    bool getEtasBadDTOLength() const;
    void setEtasBadDTOLength(bool on);
    QString getA2LFile() const;
    QString getHexFile() const;
    // Store the path and (re)load the A2L description, the HEX image with it.
    void setA2LFile(const QString& path);
    void setHexFile(const QString& path);
    // Whether the last load read the A2L file (and the HEX image, when set)
    // without a failure; false before the first load. Else the failure as
    // the log gave it, without "ERROR: ".
    bool isA2LLoaded() const;
    QString getA2LLoadError() const;
    // Keep the model's current protocol parameters as the override set
    // (save: on, applied after every A2L load; reset: off).
    void saveA2LProtocolParameters();
    void resetA2LProtocolParameters();

    // Calibration through the running worker thread: SET_MTA then DOWNLOAD,
    // and the upload command. Without a worker thread the command is logged
    // as an error and dropped. Any thread. previous: the image's bytes at
    // address before an edit wrote data there; when the download fails they
    // are put back (unless the image changed again meanwhile) and
    // calibrationDownloadFailed is emitted.
    void calDownload(quint8 addressExtension, quint32 address, quint8 size, const QByteArray& data,
                     const QByteArray& previous = QByteArray());
    void calUploadData(quint8 addressExtension, quint8 size, quint32 address);
    // Whether the master's session is connected to the ECU (a positive
    // CONNECT, measuring loop not ended), so that a download reaches it.
    // Any thread.
    bool isMasterConnected() const;

    // Script: [id, flags, data bytes ...] of the oldest record, waiting up
    // to the time-out while events are processed; on time-out a script error.
    Q_INVOKABLE QVariantList receive(int timeout_in_ms);

    // KyXCPSelection (kyxcpsource_selection.cpp; GUI thread). An element
    // index outside 0..array size - 1 (0 for a scalar) selects nothing and
    // is logged. A running worker measures the selection of its next
    // prepare.
    A2lParser* getA2lParser() override;
    KyXCPDaqItem* getDaqItem(const QString& key) override;
    void addMeasurment(const A2lMeasurement& m, int arrayIndex, int eventChannel, quint64 objectId) override;
    void removeMeasurment(const A2lMeasurement& m, int arrayIndex) override;
    bool isMeasurmentSelected(const A2lMeasurement& m) override;
    void addCharacteristic(const A2lCharacteristic& c, quint64 objectId) override;
    void removeCharacteristic(const A2lCharacteristic& c) override;
    bool isCharacteristicSelected(const A2lCharacteristic& c) override;

    KyXCPSourcePrivate* getPrivate() const { return d; }
    // The project the source belongs to (its slave sources' graph actions).
    using KyGenericSQLSource::getProject;

signals:
    // A download of size bytes at address did not reach the ECU; message is
    // the logged line. GUI thread, after the image was restored.
    void calibrationDownloadFailed(quint32 address, int size, const QString& message);

protected:
    ~KyXCPSource() override;
    // Replay (playback thread): to the listeners, then to the record's
    // element's signal sources.
    bool dispatchPlaybackData(const KyReference<KyData>& data) override;

private:
    friend class KyXCPSourcePrivate;

    KyXCPSourcePrivate* d;
};

#endif // KYXCPSOURCE_H
