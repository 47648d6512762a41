#ifndef KYNEWMCCDAQSOURCEDIALOG_H
#define KYNEWMCCDAQSOURCEDIALOG_H

// The "New MccDAQ device source" dialog: the board (listed once, when the
// dialog is made), the analogue range, the analogue and digital channel
// counts within what the board offers, and the sampling frequency (fixed at
// 50 Hz). The descriptor reads the values after the dialog was accepted.
// GUI thread.

#include "kydialog.h"
#include "kymccdaqhaldeviceinfo.h"

#include <QtCore/QVector>

#include <memory>

namespace Ui {
class NewMccdaqSourceDialog;
}

class KyNewMccdaqSourceDialog : public KyDialog
{
    Q_OBJECT
public:
    explicit KyNewMccdaqSourceDialog(QWidget* parent);
    ~KyNewMccdaqSourceDialog() override;

    // -1 when no board is listed.
    int getDeviceIndex() const;
    int getAdcChannelCount() const;
    int getDigChannelCount() const;
    // Index of the range list: 0-7 differential, 8 single-ended ±10 V.
    int getGainIndex() const;
    // Hz, from the frequency field.
    double getSamplFreq() const;

private slots:
    // Takes the board's channel counts as the spin boxes' maxima.
    void onDevListIndexChanged(int index);
    // Single-ended: the analogue maximum is the board's single-ended count;
    // differential: half of it, and the count starts again from 0.
    void onGainIndexChanged(int index);

private:
    std::unique_ptr<Ui::NewMccdaqSourceDialog> m_ui;
    QVector<KyMccDAQHALDeviceInfo> m_devices;
    // Single-ended analogue inputs of the board applied last; -1 before one
    // was applied.
    qint64 m_seAnalogInputCount = -1;
};

#endif // KYNEWMCCDAQSOURCEDIALOG_H
