#ifndef KYFTPLOCATIONEDITDIALOG_H
#define KYFTPLOCATIONEDITDIALOG_H

#include "kydialog.h"

#include <QtCore/QUrl>

#include <memory>

namespace Ui {
class FTPLocationEditDialog;
}

// Defines a new FTP location: display name, server address ("host" or
// "host:port"), remote directory, user and password. OK is enabled once the
// first three are not blank. GUI thread only.
class KyFTPLocationEditDialog : public KyDialog
{
    Q_OBJECT
public:
    explicit KyFTPLocationEditDialog(QWidget* parent = nullptr);
    ~KyFTPLocationEditDialog() override;

    QString getDisplayName() const;
    // ftp://user:password@host[:port]/directory, all trimmed.
    QUrl getURL() const;

public slots:
    void onTextChanged(const QString& text);

private:
    std::unique_ptr<Ui::FTPLocationEditDialog> m_ui;
};

#endif // KYFTPLOCATIONEDITDIALOG_H
