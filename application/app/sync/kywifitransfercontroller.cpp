// The WiFi transfer controller: session lists, files and trigger sync of a
// phone. GUI thread only.
#include "kywifitransfercontroller.h"

#include "kydialogprovider.h"
#include "kyproject.h"
#include "kytrigger.h"

#include <QtCore/QLoggingCategory>
#include <QtXml/QDomDocument>

Q_LOGGING_CATEGORY(lcWiFiController, "pelkora.app.sync.wifi", QtWarningMsg)

KyWiFiTransferController::KyWiFiTransferController(const SessionImporter& importer)
    : KyTransferController(importer), m_transfer(new KyAndroidTransfer())
{
    connect(m_transfer.data(), &KyAndroidTransfer::transferProgress, this, &KyWiFiTransferController::transferProgress);
    connect(m_transfer.data(), &KyAndroidTransfer::fileTransfered, this, &KyWiFiTransferController::fileTransfered);
    connect(m_transfer.data(), &KyAndroidTransfer::statusMessage, this, &KyTransferController::newStatusMessage);
    connect(m_transfer.data(), &KyAndroidTransfer::newSessionListLoaded, this,
            &KyTransferController::newSessionListLoaded);
}

KyWiFiTransferController::~KyWiFiTransferController()
{
    m_transfer->disconnect(this);
}

const QString KyWiFiTransferController::getObjectText()
{
    return QStringLiteral("kySync");
}

void KyWiFiTransferController::requestSessionList(const QString& location)
{
    if (m_transfer->getTransferState() != KyAndroidTransfer::Idle || !acceptListRequest())
        return;
    qCDebug(lcWiFiController) << " request addrress " << location;
    m_transfer->requestSessionList(QHostAddress(location));
}

QList<KyReference<KySyncSessionRecord>> KyWiFiTransferController::getSessionList()
{
    return m_transfer->getSessionList();
}

void KyWiFiTransferController::synchronizeDevice(const QString& location)
{
    KyProject* p = project();
    if (!p)
        return;
    const QList<KyReference<KyTrigger>> triggers = p->getTriggerList();
    const QString phone = m_locationLabel.isEmpty() ? location : m_locationLabel + QStringLiteral(" (") + location + ')';
    // The definitions hold the triggers' scripts: the phone runs them.
    const QString question = QStringLiteral("Send %1 trigger definition(s) of the project, scripts included, to the "
                                            "phone %2?")
                                 .arg(triggers.size())
                                 .arg(phone);
    if (!KyDialogProvider::current()->askYesNo(nullptr, QStringLiteral("Synchronize with Android device"), question))
        return;
    QDomDocument doc(QStringLiteral("Pelkora"));
    QDomElement root = doc.createElement(QStringLiteral("KySyncData"));
    doc.appendChild(root);
    for (const KyReference<KyTrigger>& trigger : triggers) {
        QDomElement def = doc.createElement(QStringLiteral("TriggerDef"));
        trigger->exportDefinition(doc, def);
        root.appendChild(def);
    }
    m_transfer->sendSyncData(QHostAddress(location), doc);
}

void KyWiFiTransferController::transferProgress(qlonglong recieved, qlonglong total)
{
    if (total != 0)
        m_progress = float(double(recieved) / double(total) * 100.0);
}

void KyWiFiTransferController::fileTransfered(int transfer_result_code)
{
    // A failure was reported by the transfer object already.
    fileDone(transfer_result_code == 0);
}

void KyWiFiTransferController::beginJob(KySyncSessionRecord*) {}

void KyWiFiTransferController::fetchFile(const QString& name)
{
    m_transfer->requestFile(QHostAddress(m_currentJob->location), m_currentJob->dirName + QLatin1Char('/') + name,
                            m_tempDir.path());
}
