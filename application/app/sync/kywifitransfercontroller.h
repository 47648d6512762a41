#ifndef KYWIFITRANSFERCONTROLLER_H
#define KYWIFITRANSFERCONTROLLER_H

#include "kyandroidtransfer.h"
#include "kytransfercontroller.h"

// Sessions of a phone over the phone transfer protocol, and the project's
// trigger definitions sent to it (after the user agreed). Locations are the
// phone's address text. GUI thread only.
class KyWiFiTransferController : public KyTransferController
{
    Q_OBJECT
public:
    explicit KyWiFiTransferController(const SessionImporter& importer);

    const QString getObjectText() override;

    void requestSessionList(const QString& location) override;
    QList<KyReference<KySyncSessionRecord>> getSessionList() override;
    void synchronizeDevice(const QString& location) override;

    KyAndroidTransfer* transfer() const { return m_transfer.data(); }

public slots:
    void transferProgress(qlonglong recieved, qlonglong total);
    void fileTransfered(int transfer_result_code);

protected:
    ~KyWiFiTransferController() override;

    void beginJob(KySyncSessionRecord* job) override;
    void fetchFile(const QString& name) override;

private:
    KyReference<KyAndroidTransfer> m_transfer;
};

#endif // KYWIFITRANSFERCONTROLLER_H
