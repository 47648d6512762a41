// KyGPSSourceQMLProxy: what scripts and QML views see of a GPS source (its
// getQMLProxy). GUI thread.
#ifndef KYGPSSOURCEQMLPROXY_H
#define KYGPSSOURCEQMLPROXY_H

#include "kygps_global.h"
#include "kyqmlsourceproxy.h"

#include <QtCore/QStringList>

class KyGPSSource;

// The serial device choice and the update intervals as properties, NMEA
// sentences to the open receiver, and a capture outside a project record.
// Made once by the source's constructor and kept by the source, which
// outlives it.
class KYGPS_EXPORT KyGPSSourceQMLProxy : public KyQMLSourceProxy
{
    Q_OBJECT
    // Index into deviceList (the source's getDevice / setDevice).
    Q_PROPERTY(int deviceIndex READ getDevice WRITE setDevice)
    Q_PROPERTY(QStringList deviceList READ getDeviceList)
    // ms; setting moves both intervals below.
    Q_PROPERTY(int updateRate READ getUpdateRate WRITE setUpdateRate NOTIFY updateRateChanged)
    // ms between two fixes the NMEA parser emits.
    Q_PROPERTY(int minimumUpdateRate READ getMinimumUpdateRate WRITE setMinimumUpdateRate NOTIFY
                   minimumUpdateRateChanged)
    // ms the receiver is asked to report at.
    Q_PROPERTY(int deviceUpdateRate READ getDeviceUpdateRate WRITE setDeviceUpdateRate NOTIFY
                   deviceUpdateRateChanged)
public:
    explicit KyGPSSourceQMLProxy(KyGPSSource* source);

    // "GPS Source QML Proxy - " and the source's display text.
    const QString getObjectText() override;
    KySource* getSource() override;

    int getDevice() const;
    void setDevice(int index);
    QStringList getDeviceList() const;
    int getUpdateRate() const;
    // Equal to both intervals: nothing. Otherwise sets each interval that
    // differs (the minimum first, each with its signal), then emits
    // updateRateChanged.
    void setUpdateRate(int ms);
    int getMinimumUpdateRate() const;
    void setMinimumUpdateRate(int ms);
    int getDeviceUpdateRate() const;
    void setDeviceUpdateRate(int ms);

    // Starts a capture outside a project record on a clock of its own; a
    // source that is not idle logs "ERROR: GPS source is not idle".
    Q_INVOKABLE void startCapture();
    Q_INVOKABLE void stopCapture();

signals:
    void updateRateChanged();
    void minimumUpdateRateChanged();
    void deviceUpdateRateChanged();

public slots:
    void logMessage(QString message);
    // nmea_string is a sentence body ("PMTK220,1000"): framed as
    // "$<body>*<checksum>\r\n" and written as Latin-1 to the receiver of a
    // running capture. Without an open receiver nothing is sent.
    void sendNMEA(QString nmea_string);
    // The same, unframed: the text followed by "\r\n".
    void sendRawNMEA(QString nmea_string);

protected:
    ~KyGPSSourceQMLProxy() override;

private:
    KyGPSSource* const m_source;
};

#endif // KYGPSSOURCEQMLPROXY_H
