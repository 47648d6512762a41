// KyGPSSource: a GPS receiver as a recordable project source ("gps-device").
// Settings, texts, load and save on the GUI thread; the capture hooks on the
// packet worker (kygpssource_capture.cpp); queueNMEAOutput from any thread.
#ifndef KYGPSSOURCE_H
#define KYGPSSOURCE_H

#include "kygenericpacketdatafileinterface.h"
#include "kygenericpacketdatasource.h"
#include "kygps_global.h"
#include "kyreference.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringList>

class KyComponent;
class KyGPSDevice;
class KyGPSSourcePrivateData;
class KyProject;
class KySource;
class QIODevice;

// Fixes (KyGPSData) come from one of six connections, chosen by the scheme
// of the device address (compared in lower case): "system" (the location
// service), "rs232" (a serial port, "RS232://" followed by the port name),
// "tcp", "udp", "etesta" (host and port) and "gpsd" (a gpsd service).
//
// Log: "gps" files (magic 0xdeaeb4eeca3cae1a, "Pelkora GPS data log"), one
// 305-byte index record per fix; the satellites beyond the twelfth and the
// NMEA text go to the ".data" side stream (magic 0xedeab5eeca4cae2a, "GPS
// packet data log file", " [BREAK]" after a record break).
class KYGPS_EXPORT KyGPSSource : public KyGenericPacketDataSource, public KyGenericPacketDataFileInterface
{
    Q_OBJECT
    Q_INTERFACES(KyGenericPacketDataFileInterface)
    Q_PROPERTY(int device READ getDevice WRITE setDevice)
    Q_PROPERTY(QStringList deviceList READ getDeviceList)
    Q_PROPERTY(QString displayText READ getUserDisplayText WRITE setUserDisplayText)
    Q_PROPERTY(QString shortDisplayText READ getUserShortDisplayText WRITE setUserShortDisplayText)
    Q_PROPERTY(bool deviceVisible READ isRS232ParamsVisible)
    Q_PROPERTY(int locationSensor READ getLocationSensorIndex WRITE setLocationSensorIndex)
    Q_PROPERTY(QStringList locationSensorList READ getLocationSensorList)
    Q_PROPERTY(bool locationSensorVisible READ isLocationSensorVisible)
    Q_PROPERTY(int proprietaryCommandSet READ getProprietaryCommandSet WRITE setProprietaryCommandSet)
    Q_PROPERTY(QStringList proprietaryCommandSetList READ getProprietaryCommandSetList)
    Q_PROPERTY(bool proprietaryCommandSetVisible READ isProprietaryCommandVisible)
    Q_PROPERTY(int updateRate READ getUpdateRateInMs WRITE setUpdateRateInMs)
    Q_PROPERTY(int baudRate READ getBaudRateIndex WRITE setBaudRateIndex)
    Q_PROPERTY(QStringList baudRateList READ getBaudRateList)
    Q_PROPERTY(bool baudRateVisible READ isRS232ParamsVisible)
    Q_PROPERTY(int dataBits READ getDataBitsIndex WRITE setDataBitsIndex)
    Q_PROPERTY(QStringList dataBitsList READ getDataBitsList)
    Q_PROPERTY(bool dataBitsVisible READ isRS232ParamsVisible)
    Q_PROPERTY(int parity READ getParityIndex WRITE setParityIndex)
    Q_PROPERTY(QStringList parityList READ getParityList)
    Q_PROPERTY(bool parityVisible READ isRS232ParamsVisible)
    Q_PROPERTY(int stopBits READ getStopBitsIndex WRITE setStopBitsIndex)
    Q_PROPERTY(QStringList stopBitsList READ getStopBitsList)
    Q_PROPERTY(bool stopBitsVisible READ isRS232ParamsVisible)
    Q_PROPERTY(int protocolMode READ getProtocolMode WRITE setProtocolMode)
    Q_PROPERTY(QStringList protocolModeList READ getProtocolModeList)
    Q_PROPERTY(int networkSource READ getNetworkSourceIndex WRITE setNetworkSourceIndex)
    Q_PROPERTY(QStringList networkSourceList READ getNetworkSourceList)
    Q_PROPERTY(bool networkSourceVisible READ isNetworkSourceVisible)
    Q_PROPERTY(QString networkAddress READ getNetworkAddress WRITE setNetworkAddress)
    Q_PROPERTY(bool networkAddressVisible READ isNetworkAddressVisible)
    Q_PROPERTY(QString commentText READ getCommentText WRITE setCommentText NOTIFY commentTextChanged)
public:
    static constexpr quint64 LogMagic = 0xdeaeb4eeca3cae1aULL;
    static constexpr quint64 DataMagic = 0xedeab5eeca4cae2aULL;
    // Bounds of the update rate, ms.
    static constexpr int MinUpdateRateInMs = 50;
    static constexpr int MaxUpdateRateInMs = 10000;

    // project is not owned and outlives the source. An empty address leaves
    // the source unregistered with the next free number.
    KyGPSSource(KyProject* project, const QString& deviceAddress = QString(),
                const QString& deviceDescription = QString());

    // KyComponent, KySource, KyDataSource
    const QString getObjectText() override;
    QIcon getIcon() override;
    QString getDisplayText() const override;
    KyReference<KySource> getParentSource() const override;
    QString getScriptParameters() override;
    // The QML proxy once one is installed; the source itself before.
    QObject* getQMLProxy() override;
    bool record(KyLogDataFile* file, qint64 startTime) override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(KyProject* project, QDomElement& element) override;
    void delayLoad(KyProject* project, QDomElement& element) override;
    void logFileRemoved(KyLogDataFile* file) override;
    KySourceDescriptor* getDescriptor() const override;
    QString getType() override;

    KyProject* getProject() const;

    // --- Settings (GUI thread) ---
    QString getDeviceAddress() const;
    // An empty address only emits update(this).
    void setDeviceAddress(const QString& address, const QString& description);
    QString getDeviceDescription() const;
    int getSourceNumber() const;

    int getDevice() const;
    void setDevice(int index);
    QStringList getDeviceList() const;

    int getProtocolMode() const;
    void setProtocolMode(int mode);
    QStringList getProtocolModeList() const;

    QString getNetworkAddress() const;
    void setNetworkAddress(const QString& url);

    int getNetworkSourceIndex() const;
    void setNetworkSourceIndex(int index);
    QStringList getNetworkSourceList() const;
    // A KyGenericSocketSource of the project (its payloads are NMEA text), or
    // null for a direct connection.
    void setNetworkSource(KyDataSource* source);
    KyReference<KyDataSource> getNetworkSource() const;

    // Serial parameters: indexes into the choice lists.
    int getBaudRateIndex() const;
    void setBaudRateIndex(int index);
    QStringList getBaudRateList() const;
    int getDataBitsIndex() const;
    void setDataBitsIndex(int index);
    QStringList getDataBitsList() const;
    int getParityIndex() const;
    void setParityIndex(int index);
    QStringList getParityList() const;
    int getStopBitsIndex() const;
    void setStopBitsIndex(int index);
    QStringList getStopBitsList() const;
    // Raw values: bit/s, 5 to 8, 1 or 2.
    int getBaudRate() const;
    int getDataBits() const;
    int getStopBits() const;

    // 0 none, 1 PMTK, 2 SiRF.
    int getProprietaryCommandSet() const;
    void setProprietaryCommandSet(int type);
    QStringList getProprietaryCommandSetList() const;

    // The NMEA parser's minimum time between fixes, ms.
    int getUpdateRateInMs() const;
    // Sets the rate asked of the receiver and the parser's rate (both kept
    // within 50 to 10000 ms).
    void setUpdateRateInMs(int ms);
    int getMinimumUpdateRateInMs() const;
    void setMinimumUpdateRateInMs(int ms);
    // The rate asked of the receiver, ms; any thread.
    int getGPSUpdateRateInMs() const;
    void setGPSUpdateRateInMs(int ms);

    int getLocationSensorIndex() const;
    void setLocationSensorIndex(int index);
    QStringList getLocationSensorList() const;

    QString getCommentText() const;
    void setCommentText(const QString& text);
    QString getUserDisplayText() const;
    void setUserDisplayText(const QString& text);
    QString getUserShortDisplayText() const;
    void setUserShortDisplayText(const QString& text);

    bool isRS232ParamsVisible() const;
    bool isLocationSensorVisible() const;
    bool isProprietaryCommandVisible() const;
    bool isNetworkSourceVisible() const;
    bool isNetworkAddressVisible() const;

    // The open connection of a running capture, null outside one. Read
    // without a lock: only the capture thread reads or writes the device.
    QIODevice* getNMEADevice() const;

    // Hands bytes to the capture thread, which writes them to the open
    // connection between two reads (the device is never used from two
    // threads). Any thread; returns at once. False, and nothing queued,
    // while no connection is open.
    bool queueNMEAOutput(const QByteArray& bytes);

    // The process-wide serial device list, enumerated first when empty.
    // GUI thread.
    static QList<KyReference<KyGPSDevice>> getSerialDevices();
    // Empties the process-wide serial device list; the next operation that
    // needs it enumerates anew (KyGPSDeviceEnumerator). GUI thread.
    static void clearSerialDeviceList();

signals:
    // Every NMEA line the capture reads (capture thread).
    void nmeaLineReceived(QString nmea_line);
    void commentTextChanged();

protected:
    ~KyGPSSource() override;

    // KyGenericPacketDataSource (worker thread; kygpssource_capture.cpp)
    bool setupSourceForCapture() override;
    KyReference<KyData> captureFrame(int timeoutMs, KyTimerBase* timer, bool& flag) override;
    void finishCapture() override;
    KyReference<KyData> readFrame(QDataStream& stream) override;
    void preLivePlaybackFrame(KyReference<KyData> frame, qint64& delayUs) override;
    bool livePlaybackFrame(KyReference<KyData> frame) override;
    bool writeFrame(QDataStream& stream, qint64 baseTime, KyData* data) override;
    void setSWOverrunFlag(KyReference<KyData> data) override;
    bool matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text) override;
    void getDataFileParameters(QString& suffix, quint64& magic, QString& headerText) override;
    int getSeekCacheSize() override;
    int getDataFrameStorageSize() override;
    QList<KyReference<KyData>> computeStatistics(qint64 time) override;
    bool openLogStream(KyLogDataFile* file) override;
    void closeLogStream() override;
    bool handleBreakRecord(KyLogDataFile* file) override;

    KyGPSSourcePrivateData* const d;

private:
    friend class KyGPSSourcePrivateData;

    // The project's socket sources, in the project's order.
    QList<KyReference<KyDataSource>> socketSources() const;
    void onComponentAddedOrRemoved(KyComponent* component);
};

#endif // KYGPSSOURCE_H
