#ifndef KYVECTORXLETHERNETSOURCE_H
#define KYVECTORXLETHERNETSOURCE_H

// The Ethernet source of the kyleth plug-in ("vector-xl-ethernet-device"):
// captures the Ethernet channel of a Vector interface through the XL Driver
// Library, with the channel's mode from a table and, optionally, the
// interface in by-pass mode towards a second Ethernet channel. Recording,
// replay and dispatch are KyEthernetSource's. Properties, device choice and
// the project element on the GUI thread; the capture hooks
// (kyvectorxlethernetsource_capture.cpp) on the source's worker thread.

#include "kyethernetsource.h"
#include "xlapi.h"

#include <QtCore/QList>
#include <QtCore/QLoggingCategory>
#include <QtCore/QString>
#include <QtCore/QStringList>

Q_DECLARE_LOGGING_CATEGORY(lcVectorXlEthernet)

class XlLibrary;

class KyVectorXLEthernetSource : public KyEthernetSource
{
    Q_OBJECT
    Q_PROPERTY(int byPassDevice READ getByPassDevice WRITE setByPassDevice)
    Q_PROPERTY(int byPassDeviceVisible READ isByPassDeviceVisible)
    Q_PROPERTY(QStringList byPassDeviceList READ getDeviceList)
    Q_PROPERTY(int configuration READ getConfiguration WRITE setConfiguration)
    Q_PROPERTY(QStringList configurationList READ getConfigurationList)
    Q_PROPERTY(int byPassMode READ getByPassMode WRITE setByPassMode)
    Q_PROPERTY(QStringList byPassModeList READ getByPassModeList)
    Q_PROPERTY(QString commentText READ getCommentText WRITE setCommentText NOTIFY commentTextChanged)
public:
    static constexpr const char* ApplicationName = "Pelkora_XL_Ethernet_source";
    // Receive queue of the port, in bytes.
    static constexpr unsigned ReceiveQueueSize = 0x800000;
    // The user handle given with every Ethernet call.
    static constexpr uint32_t UserHandle = 0x333;

    // One Ethernet channel of the driver configuration.
    struct ChannelEntry
    {
        int index;        // position in the driver configuration
        QString name;     // makeXLFriendlyName of the record
        QString longText; // channel number, name, serial, MAC and link status
        QString third;    // empty
    };

    // record: the channel (copied), or null for none; deviceIndex: its
    // position in the driver configuration, -1 for none.
    KyVectorXLEthernetSource(const XLchannelConfig* record, int deviceIndex);

    // The XL library, loaded on first use and kept for the process; null
    // (with the loader's reason in *errorText) when it cannot be loaded.
    // Any thread.
    static const XlLibrary* library(QString* errorText = nullptr);

    // The Ethernet channels of the driver configuration, in its order;
    // empty (with a warning) when it cannot be read. The configuration read
    // goes to *config when given. GUI thread (the library may be slow).
    static QList<ChannelEntry> enumerateXLEthernetChannels(XLdriverConfig* config = nullptr);
    static QString makeXLDeviceName(const XLchannelConfig* record);
    static QString makeXLFriendlyName(const XLchannelConfig* record);
    static QString formatXLError(XLstatus status);
    // The link status of a channel record ("IEEE 100 MBit,RJ45", "Link down" ...).
    static QString linkStatusText(const XLchannelConfig& record);
    // The mode names, in table order.
    static QStringList getConfigurationList();
    static QStringList getByPassModeList();

    // KyDataSource
    void save(QDomDocument& document, QDomElement& element) override;
    void load(KyProject* project, QDomElement& element) override;
    QString getType() override;
    KySourceDescriptor* getDescriptor() const override;

    // KyEthernetSource: the device is a position in getDeviceList().
    void setDevice(int position) override;
    int getDevice() const override;
    QStringList getDeviceList() const override;

    int getByPassDevice() const;
    void setByPassDevice(int position);
    int isByPassDeviceVisible() const { return m_byPassMode != 0 ? 1 : 0; }
    int getConfiguration() const { return m_configuration; }
    // 0 to 4; other values are ignored.
    void setConfiguration(int index);
    int getByPassMode() const { return m_byPassMode; }
    // 0 disabled, 1 PHY, 2 MAC core; other values are ignored.
    void setByPassMode(int mode);
    QString getCommentText() const { return m_commentText; }
    void setCommentText(const QString& text);

    // What set-up uses (tests and the plug-in read them).
    const XLchannelConfig& channelConfig() const { return m_channelConfig; }
    const XLchannelConfig& byPassChannelConfig() const { return m_byPassChannelConfig; }
    const XLethConfig& ethernetConfig() const { return m_ethernetConfig; }
    int getByPassDeviceIndex() const { return m_byPassDeviceIndex; }

signals:
    void commentTextChanged();

protected:
    ~KyVectorXLEthernetSource() override;

    bool setupSourceForCapture() override;
    KyReference<KyData> captureFrame(int timeoutMs, KyTimerBase* timer, bool& error) override;
    void finishCapture() override;
    QList<KyReference<KyData>> computeStatistics(qint64 time) override;

private:
    void reloadChannelConfig();
    void reloadByPassChannelConfig();
    // Copies the record at index of a fresh configuration into target;
    // leaves it when the index is outside or the configuration unreadable.
    void reloadRecord(int index, XLchannelConfig& target);
    // Waits for the port's notification; false when the time ran out.
    bool waitForNotification(int timeoutMs) const;
    // Closes the port (set-up failures and finishing).
    void closePort(bool logFailure);

    XLchannelConfig m_channelConfig;
    XLportHandle m_portHandle = XL_INVALID_PORTHANDLE;
    XLaccess m_permissionMask = 0;
    // The notification's pollable descriptor, -1 without one.
    int m_notificationFd = -1;
    XLethConfig m_ethernetConfig;
    int m_configuration = 0;
    int m_byPassMode = 0;
    XLchannelConfig m_byPassChannelConfig;
    int m_byPassDeviceIndex = 0;
    // Library time in ns at which the capture clock read zero.
    quint64 m_timeSync = 0;
    QString m_commentText;
    qint64 m_receivedFrameCount = 0;
    // The event buffer of captureFrame (worker thread).
    XLethEvent m_event;
};

#endif // KYVECTORXLETHERNETSOURCE_H
