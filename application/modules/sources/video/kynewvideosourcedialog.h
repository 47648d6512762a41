#ifndef KYNEWVIDEOSOURCEDIALOG_H
#define KYNEWVIDEOSOURCEDIALOG_H

// The "New video source" dialog: a device (playback only, an enumerated
// camera or a network camera with its URL), the frame rate and the sync
// delay. The list is enumerated afresh when the dialog opens and again on
// every device arrival or removal and every GigE Vision answer. GUI thread.

#include "kydialog.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace Ui {
class NewVideoSourceDialog;
}

class KyNewVideoSourceDialog : public KyDialog
{
    Q_OBJECT
public:
    explicit KyNewVideoSourceDialog(QWidget* parent = nullptr);
    ~KyNewVideoSourceDialog() override;

    // -1 playback only, -2 network camera, else the enumerated position.
    int getDeviceIndex() const;
    // The raw entry as enumerated, or the URL as typed.
    QString getDeviceName() const;
    int getFrameRate() const;
    // Milliseconds.
    int getSyncDelay() const;

public slots:
    void updateVideoDeviceList();
    void onCurrentDeviceIndexChanged(int index);
    void onNetworkTextChanged(QString text);

private:
    bool isNetworkEntrySelected() const;
    void updateOkButton();

    Ui::NewVideoSourceDialog* ui;
    // One entry per combo-box item: "Video playback only", the raw entries,
    // "Network camera".
    QStringList m_entries;
};

#endif // KYNEWVIDEOSOURCEDIALOG_H
