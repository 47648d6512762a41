#ifndef KYNEWVICTRONEDSOURCEDIALOG_H
#define KYNEWVICTRONEDSOURCEDIALOG_H

// The "New Victron Energy Device Source" dialog: the serial port (listed
// once, when the dialog is made, from the serial sources' port list) and
// its baud rate, parity, data bits and stop bits. The descriptor reads the
// choices after the dialog was accepted. GUI thread.

#include "kydialog.h"

#include <memory>

namespace Ui {
class NewVictronEdSourceDialog;
}

class KyNewVictronEdSourceDialog : public KyDialog
{
    Q_OBJECT
public:
    explicit KyNewVictronEdSourceDialog(QWidget* parent);
    ~KyNewVictronEdSourceDialog() override;

    // -1 when no port is listed.
    int getDeviceIndex() const;
    // Position in "2400" .. "115200".
    int getBaudRateIndex() const;
    // Position in "5" .. "8".
    int getDataBitsIndex() const;
    // The parity chosen, as the list shows it ("None", "Even", "Odd",
    // "Mark", "Space").
    QString getParityText() const;
    // Position in "1", "2".
    int getStopBitsIndex() const;

private:
    std::unique_ptr<Ui::NewVictronEdSourceDialog> m_ui;
};

#endif // KYNEWVICTRONEDSOURCEDIALOG_H
