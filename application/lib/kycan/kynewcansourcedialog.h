#ifndef KYNEWCANSOURCEDIALOG_H
#define KYNEWCANSOURCEDIALOG_H

#include "kycan_global.h"
#include "kydialog.h"
#include "kyreference.h"

#include <QtCore/QList>

class KyCANChannel;
class QComboBox;
class QSpinBox;

// Asks for the channel and bus parameters of a new CAN source: every
// channel the installed drivers offer (in the factory's order, kept up to
// date while the dialog is open), a bit rate of the source's table, the
// sample point and the SJW. Modal; the descriptor reads the choices after
// an accepted run.
class KYCAN_EXPORT KyNewCANSourceDialog : public KyDialog
{
    Q_OBJECT
public:
    explicit KyNewCANSourceDialog(QWidget* parent = nullptr);
    ~KyNewCANSourceDialog() override;

    int getChannelCount() const;
    int getSelectedDeviceIndex() const;
    // Null when the list is empty.
    KyReference<KyCANChannel> getSelectedChannel() const;
    // Index of the source's bit-rate table.
    int getBitRateIndex() const;
    int getSamplePoint() const;
    int getSJW() const;

public slots:
    void updateCANDeviceList();

private:
    QList<KyReference<KyCANChannel>> m_channels;
    QComboBox* m_deviceBox = nullptr;
    QComboBox* m_bitRateBox = nullptr;
    QSpinBox* m_samplePointBox = nullptr;
    QSpinBox* m_sjwBox = nullptr;
};

#endif // KYNEWCANSOURCEDIALOG_H
