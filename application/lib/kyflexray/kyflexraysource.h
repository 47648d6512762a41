#ifndef KYFLEXRAYSOURCE_H
#define KYFLEXRAYSOURCE_H

#include "kybuschannelsource.h"
#include "kyflexray_global.h"
#include "kyflexraychannel.h"
#include "kytypeids.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

class KyFlexRayDriverFactory;
class KyFlexRayFrameData;
class KyFlexRaySourcePrivate;
class KyProject;

using KyFlexRaySourceBase =
    KyBusChannelSource<KyFlexRayChannel, KyFlexRayDriverFactory, KyFlexRayFrameData, KyTypeId::FlexRayFrame>;

// A project source ("flexray-device") on one channel of the FlexRay driver
// factory: activates it with the cluster configuration, captures frames and
// channel events, records the "frg" packet log (KyFlexRayFrameData records),
// replays, seeks and searches, decodes with attached databases and lets
// scripts send, schedule and stop slot transmissions and wait for frames.
//
// Threads: properties, prepare, load, save and the script methods on the GUI
// thread; the capture hooks on the packet worker. Received frames (not those
// this node transmitted) reach the script method receive through a queue of
// 1023.
//
// Every int property without a rule of its own reads and writes the cluster
// configuration field of the same name, without range checks.
class KYFLEXRAY_EXPORT KyFlexRaySource : public KyFlexRaySourceBase
{
    Q_OBJECT
    Q_INTERFACES(KySAESourceDBCInterface)
    Q_PROPERTY(int device READ getDevice WRITE setDevice)
    Q_PROPERTY(QStringList deviceList READ getDeviceList)
    Q_PROPERTY(int baudRate READ getBaudRateIndex WRITE setBaudRateIndex)
    Q_PROPERTY(QStringList baudRateList READ getBaudRateList)
    Q_PROPERTY(bool spyMode READ getSpyMode WRITE setSpyMode)
    Q_PROPERTY(bool wakeupMode READ getWakeupMode WRITE setWakeupMode)
    Q_PROPERTY(bool coldStartMode READ getColdStartMode WRITE setColdStartMode)
    Q_PROPERTY(bool useCCStartupFrame READ getUseCCStartupFrame WRITE setUseCCStartupFrame)
    Q_PROPERTY(int CCStartupSlotID READ getCCStartupSlotID WRITE setCCStartupSlotID)
    Q_PROPERTY(bool CCStartupSlotIDEnabled READ getUseCCStartupFrame)
    Q_PROPERTY(int busGuardianEnable READ getBusGuardianEnable WRITE setBusGuardianEnable)
    Q_PROPERTY(int baudrate READ getBaudrate WRITE setBaudrate)
    Q_PROPERTY(int busGuardianTick READ getBusGuardianTick WRITE setBusGuardianTick)
    Q_PROPERTY(int externalClockCorrectionMode READ getExternalClockCorrectionMode WRITE setExternalClockCorrectionMode)
    Q_PROPERTY(int coldStartAttempts READ getColdStartAttempts WRITE setColdStartAttempts)
    Q_PROPERTY(int listenNoise READ getListenNoise WRITE setListenNoise)
    Q_PROPERTY(int macroPerCycle READ getMacroPerCycle WRITE setMacroPerCycle)
    Q_PROPERTY(int maxWithoutClockCorrectionFatal READ getMaxWithoutClockCorrectionFatal WRITE setMaxWithoutClockCorrectionFatal)
    Q_PROPERTY(int maxWithoutClockCorrectionPassive READ getMaxWithoutClockCorrectionPassive WRITE setMaxWithoutClockCorrectionPassive)
    Q_PROPERTY(int networkManagementVectorLength READ getNetworkManagementVectorLength WRITE setNetworkManagementVectorLength)
    Q_PROPERTY(int numberOfMiniSlots READ getNumberOfMiniSlots WRITE setNumberOfMiniSlots)
    Q_PROPERTY(int numberOfStaticSlots READ getNumberOfStaticSlots WRITE setNumberOfStaticSlots)
    Q_PROPERTY(int offsetCorrectionStart READ getOffsetCorrectionStart WRITE setOffsetCorrectionStart)
    Q_PROPERTY(int payloadLengthStatic READ getPayloadLengthStatic WRITE setPayloadLengthStatic)
    Q_PROPERTY(int syncNodeMax READ getSyncNodeMax WRITE setSyncNodeMax)
    Q_PROPERTY(int actionPointOffset READ getActionPointOffset WRITE setActionPointOffset)
    Q_PROPERTY(int dynamicSlotIdlePhase READ getDynamicSlotIdlePhase WRITE setDynamicSlotIdlePhase)
    Q_PROPERTY(int macroTick READ getMacroTick WRITE setMacroTick)
    Q_PROPERTY(int miniSlot READ getMiniSlot WRITE setMiniSlot)
    Q_PROPERTY(int miniSlotActionPointOffset READ getMiniSlotActionPointOffset WRITE setMiniSlotActionPointOffset)
    Q_PROPERTY(int NIT READ getNIT WRITE setNIT)
    Q_PROPERTY(int staticSlot READ getStaticSlot WRITE setStaticSlot)
    Q_PROPERTY(int symbolWindow READ getSymbolWindow WRITE setSymbolWindow)
    Q_PROPERTY(int TSSTransmitter READ getTSSTransmitter WRITE setTSSTransmitter)
    Q_PROPERTY(int wakeupSymbolRxIdle READ getWakeupSymbolRxIdle WRITE setWakeupSymbolRxIdle)
    Q_PROPERTY(int wakeupSymbolRxLow READ getWakeupSymbolRxLow WRITE setWakeupSymbolRxLow)
    Q_PROPERTY(int wakeupSymbolRxWindow READ getWakeupSymbolRxWindow WRITE setWakeupSymbolRxWindow)
    Q_PROPERTY(int wakeupSymbolTxIdle READ getWakeupSymbolTxIdle WRITE setWakeupSymbolTxIdle)
    Q_PROPERTY(int wakeupSymbolTxLow READ getWakeupSymbolTxLow WRITE setWakeupSymbolTxLow)
    Q_PROPERTY(int allowHaltDueToClock READ getAllowHaltDueToClock WRITE setAllowHaltDueToClock)
    Q_PROPERTY(int allowPassiveToActive READ getAllowPassiveToActive WRITE setAllowPassiveToActive)
    Q_PROPERTY(int pChannels READ getPChannels WRITE setPChannels)
    Q_PROPERTY(QStringList pChannelsList READ getChannelList2)
    Q_PROPERTY(int clusterDriftDamping READ getClusterDriftDamping WRITE setClusterDriftDamping)
    Q_PROPERTY(int decodingCorrection READ getDecodingCorrection WRITE setDecodingCorrection)
    Q_PROPERTY(int delayCompensationA READ getDelayCompensationA WRITE setDelayCompensationA)
    Q_PROPERTY(int delayCompensationB READ getDelayCompensationB WRITE setDelayCompensationB)
    Q_PROPERTY(int externOffsetCorrection READ getExternOffsetCorrection WRITE setExternOffsetCorrection)
    Q_PROPERTY(int externRateCorrection READ getExternRateCorrection WRITE setExternRateCorrection)
    Q_PROPERTY(int keySlotUsedForStartup READ getKeySlotUsedForStartup WRITE setKeySlotUsedForStartup)
    Q_PROPERTY(int keySlotUsedForSync READ getKeySlotUsedForSync WRITE setKeySlotUsedForSync)
    Q_PROPERTY(int latestTx READ getLatestTx WRITE setLatestTx)
    Q_PROPERTY(int macroInitialOffsetA READ getMacroInitialOffsetA WRITE setMacroInitialOffsetA)
    Q_PROPERTY(int macroInitialOffsetB READ getMacroInitialOffsetB WRITE setMacroInitialOffsetB)
    Q_PROPERTY(int maxPayloadLengthDynamic READ getMaxPayloadLengthDynamic WRITE setMaxPayloadLengthDynamic)
    Q_PROPERTY(int microInitialOffsetA READ getMicroInitialOffsetA WRITE setMicroInitialOffsetA)
    Q_PROPERTY(int microInitialOffsetB READ getMicroInitialOffsetB WRITE setMicroInitialOffsetB)
    Q_PROPERTY(int microPerCycle READ getMicroPerCycle WRITE setMicroPerCycle)
    Q_PROPERTY(int microPerMacroNom READ getMicroPerMacroNom WRITE setMicroPerMacroNom)
    Q_PROPERTY(int offsetCorrectionOut READ getOffsetCorrectionOut WRITE setOffsetCorrectionOut)
    Q_PROPERTY(int rateCorrectionOut READ getRateCorrectionOut WRITE setRateCorrectionOut)
    Q_PROPERTY(int samplesPerMicrotick READ getSamplesPerMicrotick WRITE setSamplesPerMicrotick)
    Q_PROPERTY(int singleSlotEnabled READ getSingleSlotEnabled WRITE setSingleSlotEnabled)
    Q_PROPERTY(int wakeupChannel READ getWakeupChannel WRITE setWakeupChannel)
    Q_PROPERTY(QStringList wakeupChannelList READ getWakeupChannelList)
    Q_PROPERTY(int wakeupPattern READ getWakeupPattern WRITE setWakeupPattern)
    Q_PROPERTY(int acceptedStartupRange READ getAcceptedStartupRange WRITE setAcceptedStartupRange)
    Q_PROPERTY(int listenTimeout READ getListenTimeout WRITE setListenTimeout)
    Q_PROPERTY(int maxDrift READ getMaxDrift WRITE setMaxDrift)
    Q_PROPERTY(int microtick READ getMicrotick WRITE setMicrotick)
    Q_PROPERTY(int CASRxLowMax READ getCASRxLowMax WRITE setCASRxLowMax)
    Q_PROPERTY(int gChannels READ getGChannels WRITE setGChannels)
    Q_PROPERTY(int externOffsetControl READ getExternOffsetControl WRITE setExternOffsetControl)
    Q_PROPERTY(int externRateControl READ getExternRateControl WRITE setExternRateControl)
    Q_PROPERTY(int channelsMTS READ getChannelsMTS WRITE setChannelsMTS)
    Q_PROPERTY(QStringList channelsMTSList READ getChannelList)
    Q_PROPERTY(QStringList extensionList READ getExtensionList)
    Q_PROPERTY(QString commentText READ getCommentText WRITE setCommentText NOTIFY commentTextChanged)
public:
    static constexpr quint64 LogMagic = 0xF3F3DBADFC11C2C3ULL;
    static constexpr int QueueCapacity = 1023;

    // channel may be null (then load binds one by index); deviceIndex is its
    // position in KyFlexRayDriverFactory::getChannelList.
    KyFlexRaySource(KyFlexRayChannel* channel, int deviceIndex, KyProject* project);

    // KyComponent, KySource, KyDataSource
    const QString getObjectText() override;
    QIcon getIcon() override;
    QString getDisplayText() const override;
    QString getScriptParameters() override;
    bool prepare(KyTimerBase* clock) override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(KyProject* project, QDomElement& element) override;
    KySourceDescriptor* getDescriptor() const override;
    QString getType() override;

    // KySAESourceDBCInterface (the databases and project: KyBusChannelSource)
    // Writes a FlexRay record cyclically from its cycle count as base cycle
    // with its cycle repetition; time-out 0.
    bool sendSAEData(KySAEData* frame) override;
    // The configuration handed to the channel at activation.
    const KyFlexRayChannel::ClusterConfig& getClusterConfig() const;


    // Channel choice: getDevice and setDevice of KyBusChannelSource.
    QStringList getDeviceList() const;
    // Row of baudRateList: 0 2500, 1 5000, 2 10000 kbit/s (other rows 2500;
    // other rates read as row 0).
    int getBaudRateIndex() const;
    void setBaudRateIndex(int index);
    QStringList getBaudRateList() const;
    // The configuration's kbit/s value.
    int getBaudrate() const;
    void setBaudrate(int value);
    bool getSpyMode() const;
    void setSpyMode(bool on);
    bool getWakeupMode() const;
    void setWakeupMode(bool on);
    bool getColdStartMode() const;
    void setColdStartMode(bool on);
    bool getUseCCStartupFrame() const;
    // Announces a change with propertyChanged("CCStartupSlotID").
    void setUseCCStartupFrame(bool on);
    int getCCStartupSlotID() const;
    void setCCStartupSlotID(int slotId);
    // List rows of pChannelsList: 0 A, 1 B, 2 A+B (stored as channel sets 1-3).
    int getPChannels() const;
    void setPChannels(int index);
    QStringList getChannelList2() const;
    // List rows of wakeupChannelList: 0 A, 1 B (stored as channel sets 1-2).
    int getWakeupChannel() const;
    void setWakeupChannel(int index);
    QStringList getWakeupChannelList() const;
    // The channel set itself: 0 none, 1 A, 2 B, 3 both.
    int getChannelsMTS() const;
    void setChannelsMTS(int value);
    QStringList getChannelList() const;
    QStringList getExtensionList() const;
    QString getCommentText() const;
    void setCommentText(const QString& text);

    int getBusGuardianEnable() const;
    void setBusGuardianEnable(int value);
    int getBusGuardianTick() const;
    void setBusGuardianTick(int value);
    int getExternalClockCorrectionMode() const;
    void setExternalClockCorrectionMode(int value);
    int getColdStartAttempts() const;
    void setColdStartAttempts(int value);
    int getListenNoise() const;
    void setListenNoise(int value);
    int getMacroPerCycle() const;
    void setMacroPerCycle(int value);
    int getMaxWithoutClockCorrectionFatal() const;
    void setMaxWithoutClockCorrectionFatal(int value);
    int getMaxWithoutClockCorrectionPassive() const;
    void setMaxWithoutClockCorrectionPassive(int value);
    int getNetworkManagementVectorLength() const;
    void setNetworkManagementVectorLength(int value);
    int getNumberOfMiniSlots() const;
    void setNumberOfMiniSlots(int value);
    int getNumberOfStaticSlots() const;
    void setNumberOfStaticSlots(int value);
    int getOffsetCorrectionStart() const;
    void setOffsetCorrectionStart(int value);
    int getPayloadLengthStatic() const;
    void setPayloadLengthStatic(int value);
    int getSyncNodeMax() const;
    void setSyncNodeMax(int value);
    int getActionPointOffset() const;
    void setActionPointOffset(int value);
    int getDynamicSlotIdlePhase() const;
    void setDynamicSlotIdlePhase(int value);
    int getMacroTick() const;
    void setMacroTick(int value);
    int getMiniSlot() const;
    void setMiniSlot(int value);
    int getMiniSlotActionPointOffset() const;
    void setMiniSlotActionPointOffset(int value);
    int getNIT() const;
    void setNIT(int value);
    int getStaticSlot() const;
    void setStaticSlot(int value);
    int getSymbolWindow() const;
    void setSymbolWindow(int value);
    int getTSSTransmitter() const;
    void setTSSTransmitter(int value);
    int getWakeupSymbolRxIdle() const;
    void setWakeupSymbolRxIdle(int value);
    int getWakeupSymbolRxLow() const;
    void setWakeupSymbolRxLow(int value);
    int getWakeupSymbolRxWindow() const;
    void setWakeupSymbolRxWindow(int value);
    int getWakeupSymbolTxIdle() const;
    void setWakeupSymbolTxIdle(int value);
    int getWakeupSymbolTxLow() const;
    void setWakeupSymbolTxLow(int value);
    int getAllowHaltDueToClock() const;
    void setAllowHaltDueToClock(int value);
    int getAllowPassiveToActive() const;
    void setAllowPassiveToActive(int value);
    int getClusterDriftDamping() const;
    void setClusterDriftDamping(int value);
    int getDecodingCorrection() const;
    void setDecodingCorrection(int value);
    int getDelayCompensationA() const;
    void setDelayCompensationA(int value);
    int getDelayCompensationB() const;
    void setDelayCompensationB(int value);
    int getExternOffsetCorrection() const;
    void setExternOffsetCorrection(int value);
    int getExternRateCorrection() const;
    void setExternRateCorrection(int value);
    int getKeySlotUsedForStartup() const;
    void setKeySlotUsedForStartup(int value);
    int getKeySlotUsedForSync() const;
    void setKeySlotUsedForSync(int value);
    int getLatestTx() const;
    void setLatestTx(int value);
    int getMacroInitialOffsetA() const;
    void setMacroInitialOffsetA(int value);
    int getMacroInitialOffsetB() const;
    void setMacroInitialOffsetB(int value);
    int getMaxPayloadLengthDynamic() const;
    void setMaxPayloadLengthDynamic(int value);
    int getMicroInitialOffsetA() const;
    void setMicroInitialOffsetA(int value);
    int getMicroInitialOffsetB() const;
    void setMicroInitialOffsetB(int value);
    int getMicroPerCycle() const;
    void setMicroPerCycle(int value);
    int getMicroPerMacroNom() const;
    void setMicroPerMacroNom(int value);
    int getOffsetCorrectionOut() const;
    void setOffsetCorrectionOut(int value);
    int getRateCorrectionOut() const;
    void setRateCorrectionOut(int value);
    int getSamplesPerMicrotick() const;
    void setSamplesPerMicrotick(int value);
    int getSingleSlotEnabled() const;
    void setSingleSlotEnabled(int value);
    int getWakeupPattern() const;
    void setWakeupPattern(int value);
    int getAcceptedStartupRange() const;
    void setAcceptedStartupRange(int value);
    int getListenTimeout() const;
    void setListenTimeout(int value);
    int getMaxDrift() const;
    void setMaxDrift(int value);
    int getMicrotick() const;
    void setMicrotick(int value);
    int getCASRxLowMax() const;
    void setCASRxLowMax(int value);
    int getGChannels() const;
    void setGChannels(int value);
    int getExternOffsetControl() const;
    void setExternOffsetControl(int value);
    int getExternRateControl() const;
    void setExternRateControl(int value);

    // Script interface. Data entries are bytes (low 8 bits); failures throw
    // a script error into the engine the source is registered with.
    // tx_mode: 0 cyclic, 1 once, 2 off.
    Q_INVOKABLE void send(uint tx_mode, uint slot_id, QList<int> data, int timeout_in_ms);
    Q_INVOKABLE void send(uint tx_mode, uint slot_id, QList<int> data);
    // Cyclic transmission on schedule; data must hold 2 x payloadLengthStatic values.
    Q_INVOKABLE void scheduleTx(uint base_cycle, uint cycle_repetition, uint slot_id, QList<int> data,
                                int timeout_in_ms);
    Q_INVOKABLE void scheduleTx(uint base_cycle, uint cycle_repetition, uint slot_id, QList<int> data);
    Q_INVOKABLE void stopTx(uint base_cycle, uint cycle_repetition, uint slot_id);
    Q_INVOKABLE QString getLastErrorText();
    // [slot id, cycle, flags, payload bytes ...] of the oldest received
    // frame; with base_cycle b != 0 only frames whose cycle is a multiple of
    // b + 1 (others are dropped from the queue).
    Q_INVOKABLE QVariantList receive(int base_cycle, int timeout_in_ms);
    Q_INVOKABLE QVariantList receive(int base_cycle);
    Q_INVOKABLE QVariantList receive();
    Q_INVOKABLE bool isVirtual();

    // The common transmission path: retries a busy controller (-1, -2) until
    // the time-out, keeping the GUI alive.
    void scriptSendFrame(uint tx_mode, uint flags, uint base_cycle, uint cycle_repetition, uint slot_id,
                         const QList<int>& data, int timeout_in_ms);

signals:
    void commentTextChanged();

protected:
    ~KyFlexRaySource() override;

    // KyGenericPacketDataSource
    bool setupSourceForCapture() override;
    KyReference<KyData> captureFrame(int timeout, KyTimerBase* clock, bool& error) override;
    void finishCapture() override;
    bool matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text) override;
    void getDataFileParameters(QString& suffix, quint64& magic, QString& headerText) override;
    int getSeekCacheSize() override;
    QList<KyReference<KyData>> computeStatistics(qint64 time) override;

private:
    // Null after throwing "No FlexRay channel".
    KyFlexRayChannel* scriptChannel();

    KyFlexRaySourcePrivate* d;
};

#endif // KYFLEXRAYSOURCE_H
