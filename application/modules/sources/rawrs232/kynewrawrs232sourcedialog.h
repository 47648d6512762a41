#ifndef KYNEWRAWRS232SOURCEDIALOG_H
#define KYNEWRAWRS232SOURCEDIALOG_H

// The "New Generic RS232 Source" dialog: the serial port (listed once, when
// the dialog is made), the baud rate from the list or a custom one, parity,
// data bits and stop bits. The descriptor reads the values after the dialog
// was accepted. GUI thread.

#include "kydialog.h"

#include <QtCore/QList>
#include "serial/kyserialportinfo.h"

#include <memory>

namespace Ui {
class NewRawRS232SourceDialog;
}

class KyNewRawRS232SourceDialog : public KyDialog
{
    Q_OBJECT
public:
    explicit KyNewRawRS232SourceDialog(QWidget* parent);
    ~KyNewRawRS232SourceDialog() override;

    // -1 when no port is listed.
    int getDeviceIndex() const;
    int getBaudRateIndex() const;
    // bit/s; 0 for an empty field or one beyond a 32-bit int.
    int getCustomBaudRate() const;
    bool isCustomBaudRateChecked() const;
    int getDataBitsIndex() const;
    // Index of the source's parity list ("None", "Even", "Odd", "Space",
    // "Mark") of the parity chosen here, whose list puts Mark before Space.
    int getParityIndex() const;
    int getStopBitsIndex() const;

private slots:
    // Checked: the custom field replaces the list.
    void onCustomBaudrateChecked(bool checked);

private:
    std::unique_ptr<Ui::NewRawRS232SourceDialog> m_ui;
    QList<KySerialPortInfo> m_ports;
};

#endif // KYNEWRAWRS232SOURCEDIALOG_H
