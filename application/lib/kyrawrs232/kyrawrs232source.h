// KyRawRS232Source: a serial port as a recordable project source
// ("raw-rs232-device"). Settings, texts, load and save on the GUI thread
// (kyrawrs232source.cpp); opening, framing, time stamps and sending in
// kyrawrs232source_capture.cpp.
#ifndef KYRAWRS232SOURCE_H
#define KYRAWRS232SOURCE_H

#include "kygenericpacketdatafileinterface.h"
#include "kygenericpacketdatasource.h"
#include "kyrawrs232_global.h"
#include "kyreference.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

class KyProject;
class KyRawRS232SourcePrivate;

// Cuts the bytes of one serial port into packets in one of three data
// modes: fixed-size packets after a magic (0), text lines (1) or NeuroSky
// MindWave packets (2). Each packet becomes a KyRawRS232Data stamped with
// the time its first byte reached the line (estimated from the character
// time and the bytes already waiting) and the time its last byte did.
// Packets and lines longer than the port's 1024-byte buffer are gathered
// in pieces; a line longer than 65,535 bytes leaves in records of 65,535
// bytes. Scripts and live playback send bytes and text through the same
// port (rs232Send), each send a record of its own.
//
// Log: "rs2" files of 24-byte frames, the bytes in the ".data" side file.
class KYRAWRS232_EXPORT KyRawRS232Source : public KyGenericPacketDataSource,
                                           public KyGenericPacketDataFileInterface
{
    Q_OBJECT
    Q_INTERFACES(KyGenericPacketDataFileInterface)
    Q_PROPERTY(int device READ getDevice WRITE setDevice)
    Q_PROPERTY(QStringList deviceList READ getDeviceList)
    Q_PROPERTY(int baudRate READ getBaudRateIndex WRITE setBaudRateIndex)
    Q_PROPERTY(QStringList baudRateList READ getBaudRateList)
    Q_PROPERTY(int customBaudRate READ getCustomBaudRate WRITE setCustomBaudRate)
    Q_PROPERTY(bool customBaudRateChecked READ getCustomBaudRateChecked WRITE setCustomBaudRateChecked)
    Q_PROPERTY(int dataBits READ getDataBitsIndex WRITE setDataBitsIndex)
    Q_PROPERTY(QStringList dataBitsList READ getDataBitsList)
    Q_PROPERTY(int parity READ getParityIndex WRITE setParityIndex)
    Q_PROPERTY(QStringList parityList READ getParityList)
    Q_PROPERTY(int stopBits READ getStopBitsIndex WRITE setStopBitsIndex)
    Q_PROPERTY(QStringList stopBitsList READ getStopBitsList)
    Q_PROPERTY(int flowControl READ getFlowControlIndex WRITE setFlowControlIndex)
    Q_PROPERTY(QStringList flowControlList READ getFlowControlList)
    Q_PROPERTY(int dataMode READ getDataMode WRITE setDataMode)
    Q_PROPERTY(QStringList dataModeList READ getDataModeList)
    Q_PROPERTY(int packetSize READ getPacketSize WRITE setPacketSize)
    Q_PROPERTY(bool packetSizeVisible READ isPacketSizeVisible)
    Q_PROPERTY(QString packetMagic READ getPacketMagic WRITE setPacketMagic)
    Q_PROPERTY(bool packetMagicVisible READ isPacketSizeVisible)
public:
    static constexpr quint64 LogMagic = 0xff18bda9ca8cf4cbULL;  // the "rs2" main log
    static constexpr quint64 DataMagic = 0xff14bda7ca9ce4cbULL; // its ".data" side file
    enum DataMode { FixedPacketSize = 0, TextData = 1, NeuroskyProtocol = 2 };

    // project is not owned and outlives the source.
    explicit KyRawRS232Source(KyProject* project);

    // KyComponent, KySource, KyDataSource
    const QString getObjectText() override;
    QIcon getIcon() override;
    QList<QAction*> actions(QWidget* parent) override;
    // The selected port's name; "RS232" while none was selected.
    QString getDisplayText() const override;
    // "(time,data)".
    QString getScriptParameters() override;
    QObject* getQMLProxy() override;
    bool record(KyLogDataFile* file, qint64 startTime) override;
    void logFileRemoved(KyLogDataFile* file) override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(KyProject* project, QDomElement& element) override;
    KySourceDescriptor* getDescriptor() const override;
    QString getType() override;

    KyProject* getProject() const;

    // --- Serial settings (GUI thread; used at the next opening) ---
    static QStringList getBaudRateList();
    static QStringList getDataBitsList();
    static QStringList getParityList();
    static QStringList getStopBitsList();
    static QStringList getFlowControlList();
    static QStringList getDataModeList();
    QStringList getDeviceList() const;
    // Position of the selected port among the ports now available; 0 when
    // none is selected or it is gone.
    int getDevice() const;
    // Selects the port at index (the first one for an index outside the
    // list) when any is available.
    void setDevice(int index);
    int getBaudRateIndex() const;
    void setBaudRateIndex(int index);
    bool getCustomBaudRateChecked() const;
    void setCustomBaudRateChecked(bool checked);
    int getCustomBaudRate() const;
    // bit/s; 0 with the box checked is refused in the component log.
    void setCustomBaudRate(int rate);
    int getDataBitsIndex() const;
    void setDataBitsIndex(int index);
    // Index of getParityList(), stored unchecked (an unknown one opens the
    // port without parity).
    int getParityIndex() const;
    void setParityIndex(int index);
    int getStopBitsIndex() const;
    void setStopBitsIndex(int index);
    int getFlowControlIndex() const;
    void setFlowControlIndex(int index);
    int getDataMode() const;
    void setDataMode(int mode);
    // Bytes of a fixed-size packet, magic included; kept within 1..65535.
    int getPacketSize() const;
    void setPacketSize(int size);
    // Blank-separated bytes: "0x55", "55h" or decimal "85".
    QString getPacketMagic() const;
    void setPacketMagic(const QString& text);
    bool isPacketSizeVisible() const;

    // The port's name as selected and the rate the port opens with.
    QString getPortName() const;
    int getBaudRate() const;
    int getDataBits() const;
    int getStopBits() const;
    // µs one character takes on the line at the settings of the last
    // opening; 0 before one.
    int getCharacterTime() const;

    // --- Sending (any thread; the port must be open) ---
    // Writes the bytes, waits up to 100 ms for them to leave and records
    // them (Tx). False, logged, when the port is not open or the write fails.
    bool rs232Send(const QByteArray& data);
    // The text as UTF-8, a line feed added unless it ends with one (Tx, text).
    bool rs232Send(const QString& text);

protected:
    ~KyRawRS232Source() override;

    // KyGenericPacketDataSource (packet worker; kyrawrs232source_capture.cpp)
    bool setupSourceForCapture() override;
    KyReference<KyData> captureFrame(int waitMs, KyTimerBase* clock, bool& error) override;
    void finishCapture() override;
    KyReference<KyData> readFrame(QDataStream& stream) override;
    bool livePlaybackFrame(KyReference<KyData> data) override;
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

    KyRawRS232SourcePrivate* const d; // owned

private:
    // One run of the framing: at most one packet from the bytes taken so
    // far; false when the next step needs bytes that have not come yet.
    bool readPacket();
    // Sends bytes as one record. A failure is logged, or with hungUp given
    // left unlogged when the port's far end went away (*hungUp set): the
    // reader says that once.
    bool send(const QByteArray& bytes, unsigned flags, bool* hungUp = nullptr);
    // Closes and deletes the device and clears the capture state; the
    // caller holds deviceLock.
    void closeDevice();

    friend class KyRawRS232SourcePrivate;
};

#endif // KYRAWRS232SOURCE_H
