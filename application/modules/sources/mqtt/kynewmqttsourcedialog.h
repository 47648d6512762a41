#ifndef KYNEWMQTTSOURCEDIALOG_H
#define KYNEWMQTTSOURCEDIALOG_H

// The new MQTT source dialog: the broker URL, the transport (TCP or
// WebSocket, which only rewrites the URL's scheme) and the topic filter. The
// descriptor reads the two texts after the dialog was accepted; neither is
// checked. GUI thread.

#include "kydialog.h"

#include <QtCore/QString>

namespace Ui {
class NewMQTTSourceDialog;
}

class KyNewMQTTSourceDialog : public KyDialog
{
    Q_OBJECT
public:
    explicit KyNewMQTTSourceDialog(QWidget* parent = nullptr);
    ~KyNewMQTTSourceDialog() override;

    QString getBrokerURL() const;
    QString getTopics() const;

private:
    // Puts scheme in place of everything before the URL's first colon, or
    // "scheme://" in front of a URL without one.
    void setScheme(const QString& scheme);

    Ui::NewMQTTSourceDialog* ui;
};

#endif // KYNEWMQTTSOURCEDIALOG_H
