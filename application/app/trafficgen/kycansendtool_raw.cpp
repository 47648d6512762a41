// Raw frames of the traffic generator: the ID and DATA fields sent once or
// at a period to the chosen source. GUI thread (the period timer too).
#include "kycansendtool.h"

#include "kycaninterface.h"
#include "kysource.h"
#include "kytrafficgencodec.h"

#include <QtCore/QTimer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace {
constexpr quint32 FlagStandard = 0x2, FlagExtended = 0x4, FlagCANFD = 0x80000, FlagBitRateSwitch = 0x100000;
} // namespace

void KyCANSendTool::stopRawTransmit()
{
    m_rawTimer->stop();
    m_txButton->setText(QStringLiteral("Tx"));
}

void KyCANSendTool::txFrame()
{
    using namespace KyTrafficGenCodec;
    const QString idText = m_idEdit->text().trimmed();
    const QString dataText = m_dataEdit->text().trimmed();
    if (idText.isEmpty()) {
        log(QStringLiteral("ERROR: ID field is empty"));
        return;
    }
    if (dataText.isEmpty()) {
        log(QStringLiteral("ERROR: DATA field is empty"));
        return;
    }
    const int index = m_txSourceBox->currentIndex();
    if (index < 0 || index >= m_txSources.size()) {
        log(QStringLiteral("ERROR: No TX source available"));
        return;
    }
    KySource* source = m_txSources.at(index).data();
    RawFrame frame;
    if (!parseId(idText, frame)) {
        log(QStringLiteral("ERROR: failed to parse ID"));
        return;
    }
    QString badPiece;
    if (!parseData(dataText, frame.data, badPiece)) {
        log(QStringLiteral("ERROR: failed to parse DATA - '%1'").arg(badPiece));
        return;
    }

    if (auto* can = qobject_cast<KyCANInterface*>(source)) {
        quint32 id = frame.id;
        quint32 flags = FlagStandard;
        if (frame.extended || (id & 0x80000000u)) {
            id &= 0x7FFFFFFFu;
            flags = FlagExtended;
        }
        if (frame.fd) {
            // A source without CAN FD gets nothing rather than a frame it
            // cannot carry.
            if (!(can->canGetCapabilites() & FlagCANFD)) {
                log(QStringLiteral("ERROR: CAN FD is not supported on ") + source->getDisplayText());
                return;
            }
            if (!isCANFDLength(frame.data.size())) {
                log(QStringLiteral("ERROR: Incorrect data length. CAN FD dlc can be one of the following 0-8,12, "
                                   "16, 20, 24, 32, 48, 64"));
                return;
            }
            flags |= FlagCANFD;
            if (frame.bitRateSwitch)
                flags |= FlagBitRateSwitch;
        } else if (frame.data.size() > 8) {
            log(QStringLiteral("ERROR: Incorrect data length. Must be <= 8"));
            return;
        }
        const int result = can->canSend(id, frame.data, flags, 50);
        if (result == 0)
            return;
        QString text;
        switch (result) {
        case -1:
            text = QStringLiteral("ERROR: TX timeout: ");
            break;
        case -2:
            text = QStringLiteral("ERROR: TX buffer overflow: ");
            break;
        case -3:
            text = QStringLiteral("ERROR: Invalid parameter: ");
            break;
        default:
            text = QStringLiteral("ERROR: Unknown error trying to transmit on: ");
            break;
        }
        log(text + source->getDisplayText());
        stopRawTransmit();
        return;
    }

    QList<int> bytes;
    for (char c : frame.data)
        bytes << int(quint8(c));
    if (source->inherits("KyLINSource"))
        QMetaObject::invokeMethod(source, "send", Q_ARG(uint, frame.id), Q_ARG(QList<int>, bytes), Q_ARG(int, 50));
    else if (source->inherits("KyJ1939Source"))
        QMetaObject::invokeMethod(source, "sendRawFrame", Q_ARG(uint, frame.id), Q_ARG(QList<int>, bytes),
                                  Q_ARG(int, 50));
}

void KyCANSendTool::onTxButtonClicked()
{
    if (m_rawTimer->isActive()) {
        stopRawTransmit();
        return;
    }
    const QString text = m_periodEdit->text().trimmed();
    if (text.isEmpty()) {
        txFrame();
        return;
    }
    bool ok = false;
    const int period = text.toInt(&ok, 10);
    if (!ok) {
        log(QStringLiteral("ERROR: failed to parse intervall(ms)"));
        return;
    }
    // A period of 0 would send at every turn of the event loop and flood
    // the bus.
    if (period < 1) {
        log(QStringLiteral("ERROR: period must be at least 1 ms"));
        return;
    }
    m_rawTimer->setInterval(period);
    m_rawTimer->start();
    m_txButton->setText(QStringLiteral("Stop all"));
    m_periodEdit->setText(QString::number(period));
}
