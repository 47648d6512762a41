// KyMccdaqSource: a Measurement Computing USB DAQ board as a recordable
// project source ("mccdaq-device"). Settings, texts, load and save on the GUI
// thread; the capture hooks on the packet worker (kymccdaqsource_capture.cpp).
#ifndef KYMCCDAQSOURCE_H
#define KYMCCDAQSOURCE_H

#include "kygenericpacketdatasource.h"
#include "kymccdaq_global.h"
#include "kyreference.h"

#include <QtCore/QStringList>

class KyMccdaqSourcePrivate;
class KyProject;
class QAction;
class QWidget;

// Samples up to 8 analogue voltages (channels 0 .. n-1) and up to 32 digital
// input lines together, one KyMccdaqData per capture step, paced at the
// sampling frequency. Every analogue channel and the first 16 digital lines
// can be handed to graphs and triggers as sensor signals (one context
// sub-menu per value). Log: "mccdaq" files of 244-byte records.
//
// The board is reached only through the source's own KyMccDAQHAL. A capture
// works on a copy of device, range and channel counts taken when it starts:
// settings changed meanwhile apply to the next capture.
class KYMCCDAQ_EXPORT KyMccdaqSource : public KyGenericPacketDataSource
{
    Q_OBJECT
    Q_PROPERTY(int device READ getDeviceIndex WRITE setDeviceIndex)
    Q_PROPERTY(QStringList deviceList READ getDeviceList)
    Q_PROPERTY(QString displayText READ getUserDisplayText WRITE setUserDisplayText)
    Q_PROPERTY(int gain READ getGainIndex WRITE setGainIndex)
    Q_PROPERTY(QStringList gainList READ getGainList)
    Q_PROPERTY(uint adcChannelCount READ getAdcChannelCount WRITE setAdcChannelCount)
    Q_PROPERTY(uint digChannelCount READ getDigChannelCount WRITE setDigChannelCount)
    Q_PROPERTY(double samplFreq READ getSamplFreq WRITE setSamplFreq)
    Q_PROPERTY(bool samplFreqVisible READ isSamplFreqVisible)
    Q_PROPERTY(QString commentText READ getCommentText WRITE setCommentText NOTIFY commentTextChanged)
public:
    // Limits of the channel counts a source accepts.
    static constexpr unsigned MaxAdcChannels = 8;
    static constexpr unsigned MaxDigChannels = 32;

    // project is not owned and outlives the source.
    explicit KyMccdaqSource(KyProject* project);

    // Builds the process-wide table of sensor values (8 analogue, 16
    // digital). Once, before the first source is made (the plug-in's
    // descriptor); a second call gives the same table.
    static void initParameterInfoList();
    // "adc0(V)" .. "dig15(V)": one entry per table entry.
    static QStringList getFieldNameList();
    // The nine range choices of the property "gain".
    static QStringList getGainList();

    // KyComponent, KySource, KyDataSource
    const QString getObjectText() override;
    QIcon getIcon() override;
    // "MccDAQ <device index>": the start of the sensor-signal keys.
    QString getDisplayText() const override;
    QString getScriptParameters() override;
    QList<QAction*> actions(QWidget* parent) override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(KyProject* project, QDomElement& element) override;
    KySourceDescriptor* getDescriptor() const override;
    QString getType() override;
    void stop() override;

    KyProject* getProject() const;

    // --- Settings (GUI thread) ---
    int getDeviceIndex() const;
    // Takes a fresh inventory; an index outside it changes nothing.
    void setDeviceIndex(int index);
    // Labels of a fresh inventory, in inventory order.
    QStringList getDeviceList() const;
    QString getDeviceName() const;
    // Index into getGainList(); 0 .. 8, anything else is refused.
    int getGainIndex() const;
    void setGainIndex(int index);
    uint getAdcChannelCount() const;
    // 0 .. 8; more is refused with a message in the component log.
    void setAdcChannelCount(uint count);
    uint getDigChannelCount() const;
    // 0 .. 32; more is refused with a message in the component log.
    void setDigChannelCount(uint count);
    // Hz; kept in the project file and the log header, paces the capture.
    double getSamplFreq() const;
    void setSamplFreq(double hz);
    bool isSamplFreqVisible() const;
    QString getUserDisplayText() const;
    void setUserDisplayText(const QString& text);
    QString getCommentText() const;
    void setCommentText(const QString& text);

    // Re-reads the selected device's channel counts and drops the counts the
    // device cannot give.
    void refreshDeviceProperties();
    // Renames the device after the inventory (the index is kept): its label
    // when the index is in the list, else "<Unknown>". True when found.
    bool updateAndValidateMccdaqDeviceName();

signals:
    void commentTextChanged();
    void onDeviceListUpdated();

public slots:
    // A device came or went (KyHALManager).
    void onDeviceAddedRemoved();

protected:
    ~KyMccdaqSource() override;

    // KyGenericPacketDataSource (packet worker; kymccdaqsource_capture.cpp)
    bool setupSourceForCapture() override;
    KyReference<KyData> captureFrame(int timeoutMs, KyTimerBase* clock, bool& error) override;
    void finishCapture() override;
    KyReference<KyData> readFrame(QDataStream& stream) override;
    void preLivePlaybackFrame(KyReference<KyData> data, qint64& delayUs) override;
    bool livePlaybackFrame(KyReference<KyData> data) override;
    bool writeFrame(QDataStream& stream, qint64 baseTime, KyData* data) override;
    void setSWOverrunFlag(KyReference<KyData> data) override;
    bool matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text) override;
    void getDataFileParameters(QString& suffix, quint64& magic, QString& headerText) override;
    int setDataFileParameters(QString& headerText) override;
    int getSeekCacheSize() override;
    int getDataFrameStorageSize() override;
    QList<KyReference<KyData>> computeStatistics(qint64 time) override;

    KyMccdaqSourcePrivate* const d; // owned

private:
    friend class KyMccdaqSourcePrivate;
};

#endif // KYMCCDAQSOURCE_H
