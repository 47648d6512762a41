#ifndef KYNEWCANFDSOURCEDIALOG_H
#define KYNEWCANFDSOURCEDIALOG_H

#include "kycan_global.h"
#include "kydialog.h"
#include "kyreference.h"

#include <QtCore/QList>

class KyCANChannel;
class QComboBox;
class QSpinBox;

// Asks for the channel and both bit timings of a new CAN FD source: every
// CAN FD capable channel of the installed drivers (in the factory's order,
// kept up to date while the dialog is open), and for the arbitration and
// the data phase a bit rate of the source's tables, the sample point and the
// SJW. Modal; the descriptor reads the choices after an accepted run.
class KYCAN_EXPORT KyNewCANFDSourceDialog : public KyDialog
{
    Q_OBJECT
public:
    explicit KyNewCANFDSourceDialog(QWidget* parent = nullptr);
    ~KyNewCANFDSourceDialog() override;

    int getChannelCount() const;
    int getSelectedDeviceIndex() const;
    // Null when the list is empty.
    KyReference<KyCANChannel> getSelectedChannel() const;
    // Indexes of the source's bit-rate tables.
    int getArbitrationBitRateIndex() const;
    int getArbitrationSamplePoint() const;
    int getArbitrationSJW() const;
    int getDataBitRateIndex() const;
    int getDataSamplePoint() const;
    int getDataSJW() const;

public slots:
    void updateCANFDDeviceList();

private:
    QList<KyReference<KyCANChannel>> m_channels;
    QComboBox* m_deviceBox = nullptr;
    QComboBox* m_arbitrationBitRateBox = nullptr;
    QSpinBox* m_arbitrationSamplePointBox = nullptr;
    QSpinBox* m_arbitrationSjwBox = nullptr;
    QComboBox* m_dataBitRateBox = nullptr;
    QSpinBox* m_dataSamplePointBox = nullptr;
    QSpinBox* m_dataSjwBox = nullptr;
};

#endif // KYNEWCANFDSOURCEDIALOG_H
