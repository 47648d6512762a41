#ifndef KYANDROIDSENSORDIALOG_H
#define KYANDROIDSENSORDIALOG_H

// "New Android sensor": the phone device and the sensor type of a source
// added by hand. GUI thread.

#include "kydialog.h"

class QComboBox;

class KyAndroidSensorDialog : public KyDialog
{
    Q_OBJECT
public:
    explicit KyAndroidSensorDialog(QWidget* parent = nullptr);
    ~KyAndroidSensorDialog() override;

    // The Android sensor type of the chosen entry, 0 without one.
    int sensorType() const;
    // "Device n" gives n - 1: the importer's sources are device 0.
    int deviceNumber() const;

private:
    QComboBox* m_device;
    QComboBox* m_sensorType;
};

#endif // KYANDROIDSENSORDIALOG_H
