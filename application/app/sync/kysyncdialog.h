#ifndef KYSYNCDIALOG_H
#define KYSYNCDIALOG_H

#include "kybroadcastdiscoverer.h"
#include "kyreference.h"
#include "kytransfercontroller.h"

#include <QtWidgets/QDialog>

#include <memory>

class KyProject;
class QTimer;
class QTreeWidgetItem;

namespace Ui {
class KySyncDialog;
}

// "Synchronize with Android device": the phones discovery finds (WiFi) or
// the stored FTP locations (FTP), the sessions the chosen one offers, their
// download and import into the project, FTP locations added and removed
// (passwords in KyCredentialStore only), and the project's triggers sent to
// a phone. Run modally by the session tree's sync action. The protocol box
// is disabled while a download runs. The controller's status lines show in
// the status label; its errors and warnings also go to the project's log,
// where a line the next status replaced stays to be read. GUI thread only.
class KySyncDialog : public QDialog
{
    Q_OBJECT
public:
    explicit KySyncDialog(QWidget* parent = nullptr,
                          const KyTransferController::SessionImporter& importer = KyTransferController::SessionImporter());
    ~KySyncDialog() override;

    void setProject(KyProject* project);

    KyTransferController* controller() const { return m_controller.data(); }
    KyBroadcastDiscoverer* discoverer() const { return m_discoverer.data(); }

public slots:
    void updateDeviceList();
    void updateFTPLocations();
    void updateProgressBar();
    void downloadData();
    void synchronizeWithDevice();
    void updateDatasetList();
    void setProtocolType(int index);
    void onDeviceSelected(int index);
    void onImportFinished();
    void onItemChanged(QTreeWidgetItem* item, int column);
    void onAddFTPLocation();
    void onDeleteFTPLocation();
    void refreshList();
    void onStatusMessage(const QString& text);

private:
    bool ftpChosen() const;
    bool anyItemChecked() const;
    // The current item's location for the controller: a phone's address, or
    // an FTP URL joined with its stored password (run time only).
    QString locationOf(int index) const;

    std::unique_ptr<Ui::KySyncDialog> m_ui;
    KyReference<KyTransferController> m_controller;
    KyReference<KyBroadcastDiscoverer> m_discoverer;
    QTimer* m_progressTimer = nullptr;
    bool m_firstList = true;
    KyProject* m_project = nullptr; // not owned
    KyTransferController::SessionImporter m_importer;
};

#endif // KYSYNCDIALOG_H
