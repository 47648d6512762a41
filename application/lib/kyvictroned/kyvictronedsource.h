// KyVictronEdSource: a Victron Energy device speaking the VE.Direct text
// protocol on a serial port as a recordable project source
// ("victron-energy-device"). Settings, texts, load and save on the GUI
// thread; the capture hooks on the packet worker
// (kyvictronedsource_capture.cpp).
#ifndef KYVICTRONEDSOURCE_H
#define KYVICTRONEDSOURCE_H

#include "kygenericpacketdatasource.h"
#include "kyreference.h"
#include "kyvictroned_global.h"

#include <QtCore/QStringList>

class KyProject;
class KyVictronEdSourcePrivate;
class QAction;
class QWidget;

// Each good VE.Direct record (the blocks from "PID" to the one holding
// "H18", every one with a good checksum) becomes one KyVictronEdData of 29
// values; each value can be handed to graphs and triggers as a sensor
// signal (one context sub-menu per value). Log: "ved" files of 256-byte
// frames. Blocks that fail their checksum are counted and reported in the
// component log ("WARNING: ..."); their record is not recorded.
//
// The port is opened read-only through KySerialPortDevice with the serial
// settings of the source (KySerialPortSettings), taken when a capture
// starts: settings changed meanwhile apply to the next capture.
class KYVICTRONED_EXPORT KyVictronEdSource : public KyGenericPacketDataSource
{
    Q_OBJECT
    Q_PROPERTY(int device READ getDevice WRITE setDevice)
    Q_PROPERTY(QStringList deviceList READ getDeviceList)
    Q_PROPERTY(int baudRate READ getBaudRateIndex WRITE setBaudRateIndex)
    Q_PROPERTY(QStringList baudRateList READ getBaudRateList)
    Q_PROPERTY(int dataBits READ getDataBitsIndex WRITE setDataBitsIndex)
    Q_PROPERTY(QStringList dataBitsList READ getDataBitsList)
    Q_PROPERTY(int parity READ getParityIndex WRITE setParityIndex)
    Q_PROPERTY(QStringList parityList READ getParityList)
    Q_PROPERTY(int stopBits READ getStopBitsIndex WRITE setStopBitsIndex)
    Q_PROPERTY(QStringList stopBitsList READ getStopBitsList)
public:
    // project is not owned and outlives the source.
    explicit KyVictronEdSource(KyProject* project);

    // Builds the process-wide table of the 29 values. Once, before the
    // first source is made (the plug-in's descriptor); a second call gives
    // the same table.
    static void initParameterInfoList();
    // "V(V)", "I(A)", ..., "H4", ...: one entry per table entry.
    static QStringList getFieldNameList();

    // KyComponent, KySource, KyDataSource
    const QString getObjectText() override;
    QIcon getIcon() override;
    QList<QAction*> actions(QWidget* parent) override;
    // "VED": the start of the sensor-signal keys.
    QString getDisplayText() const override;
    QString getScriptParameters() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(KyProject* project, QDomElement& element) override;
    KySourceDescriptor* getDescriptor() const override;
    QString getType() override;
    void stop() override;

    // --- Serial settings (GUI thread; KySerialPortSettings) ---
    int getDevice() const;
    void setDevice(int index);
    QStringList getDeviceList() const;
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

    // Blocks that failed their checksum since the source was made.
    qint64 getFailedBlockCount() const;

protected:
    ~KyVictronEdSource() override;

    // KyGenericPacketDataSource (packet worker; kyvictronedsource_capture.cpp)
    bool setupSourceForCapture() override;
    KyReference<KyData> captureFrame(int timeoutMs, KyTimerBase* clock, bool& error) override;
    void finishCapture() override;
    KyReference<KyData> readFrame(QDataStream& stream) override;
    bool writeFrame(QDataStream& stream, qint64 baseTime, KyData* data) override;
    void setSWOverrunFlag(KyReference<KyData> data) override;
    bool matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text) override;
    void getDataFileParameters(QString& suffix, quint64& magic, QString& headerText) override;
    int getSeekCacheSize() override;
    int getDataFrameStorageSize() override;
    QList<KyReference<KyData>> computeStatistics(qint64 time) override;

    KyVictronEdSourcePrivate* const d; // owned

private:
    friend class KyVictronEdSourcePrivate;
};

#endif // KYVICTRONEDSOURCE_H
