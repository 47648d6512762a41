#ifndef XLCANDRIVER_H
#define XLCANDRIVER_H

#include "kycandriver.h"
#include "xllibrary.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcVectorXl)

class XlCANChannel;

// Channels of Vector interfaces through the XL Driver Library, loaded at run
// time (XlLibrary). Without the library the driver warns once and has no
// channels.
//
// The driver configuration is read at construction and again by
// enumeration; enumeration is refused while a channel is open (from its
// open to its close, each open channel holds a driver reference) and runs
// once when the last reference goes, announcing a change through the CAN
// driver factory.
//
// Locks: m_mutex guards the configuration block and the reference count;
// channels copy their entry under it. The factory is told of a change only
// after m_mutex is released.
class XlCANDriver : public KyCANDriver
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.can.driver.VectorXl" FILE "vectorxldriver.json")
public:
    static constexpr const char* ApplicationName = "Pelkora_XL_plugin";

    XlCANDriver();
    ~XlCANDriver() override;

    QString getDriverDescription() override;
    // Configuration entries that can run CAN (bus-active CAN capability), in
    // configuration order.
    int getChannelCount() override;
    QString getChannelName(int index) override;
    // A new, closed channel object on every call (the caller takes the
    // reference); null for an index out of range.
    KyCANChannel* getChannel(int index) override;
    bool enumerateDevices() override;

    Q_INVOKABLE void driverRef() override;
    Q_INVOKABLE void driverUnref() override;

    // The loaded library; its entry points are valid while the driver lives.
    const XlLibrary& library() const { return m_library; }

private:
    bool enumerateDevicesUnlocked();
    // Positions of the CAN entries in a configuration block.
    static QVector<int> canPositions(const XLdriverConfig& config);

    QMutex m_mutex;
    XlLibrary m_library;
    std::unique_ptr<XLdriverConfig> m_config;
    bool m_reenumeratePending = false;
    int m_refCount = 0;
};

#endif // XLCANDRIVER_H
