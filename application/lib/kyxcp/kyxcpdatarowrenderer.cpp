// KyXCPDataRowRenderer: draws an XCP record's trace row. GUI thread.
#include "kyxcpdatarowrenderer.h"

#include "kydatarowwidget.h"
#include "kypresenter.h"
#include "kysource.h"
#include "kytimerbase.h"
#include "kyxcpdata.h"

#include <QtGui/QPainter>
#include <QtGui/QPixmap>

namespace {

// Name of a command packet by its first byte (the command code); every name
// ends with one blank.
QString commandName(const QByteArray& packet)
{
    if (packet.isEmpty())
        return QStringLiteral("UNKNOWN-CMD ");
    switch (quint8(packet.at(0))) {
    case 0xFF: return QStringLiteral("CONNECT ");
    case 0xFE: return QStringLiteral("DISCONNECT ");
    case 0xFD: return QStringLiteral("GET_STATUS ");
    case 0xFC: return QStringLiteral("SYNCH ");
    case 0xFB: return QStringLiteral("GET_COMM_MODE_INFO ");
    case 0xFA: return QStringLiteral("GET_ID ");
    case 0xF9: return QStringLiteral("SET_REQUEST ");
    case 0xF8: return QStringLiteral("GET_SEED ");
    case 0xF7: return QStringLiteral("UNLOCK ");
    case 0xF6: return QStringLiteral("SET_MTA ");
    case 0xF5: return QStringLiteral("UPLOAD ");
    case 0xF4: return QStringLiteral("SHORT_UPLOAD ");
    case 0xF3: return QStringLiteral("BUILD_CHECKSUM ");
    case 0xF2: return QStringLiteral("TRANSPORT_LAYER_CMD ");
    case 0xF1: return QStringLiteral("USER_CMD ");
    case 0xF0: return QStringLiteral("DOWNLOAD ");
    case 0xE3: return QStringLiteral("CLEAR_DAQ_LIST ");
    case 0xE2: return QStringLiteral("SET_DAQ_PTR ");
    case 0xE1: return QStringLiteral("WRITE_DAQ ");
    case 0xE0: return QStringLiteral("SET_DAQ_LIST_MODE ");
    case 0xDF: return QStringLiteral("GET_DAQ_LIST_MODE ");
    case 0xDE: return QStringLiteral("START_STOP_DAQ_LIST ");
    case 0xDD: return QStringLiteral("START_STOP_SYNCH ");
    case 0xDC: return QStringLiteral("GET_DAQ_CLOCK ");
    case 0xDB: return QStringLiteral("READ_DAQ ");
    case 0xDA: return QStringLiteral("GET_DAQ_PROCESSOR_INFO ");
    case 0xD9: return QStringLiteral("GET_DAQ_RESOLUTION_INFO ");
    case 0xD8: return QStringLiteral("GET_DAQ_LIST_INFO ");
    case 0xD7: return QStringLiteral("GET_DAQ_EVENT_INFO ");
    case 0xD6: return QStringLiteral("FREE_DAQ ");
    case 0xD5: return QStringLiteral("ALLOC_DAQ ");
    case 0xD4: return QStringLiteral("ALLOC_ODT ");
    case 0xD3: return QStringLiteral("ALLOC_ODT_ENTRY ");
    case 0xC7: return QStringLiteral("WRITE_DAQ_MULTIPLE ");
    case 0xC5: return QStringLiteral("DTO_CTR_PROPERTIES ");
    default: return QStringLiteral("UNKNOWN-CMD ");
    }
}

// Event record names by id (EventBase plus the event code 0..12).
const char* const EventNames[] = {
    "EVENT(RESUME_MODE) ",  "EVENT(CLEAR_DAQ) ",  "EVENT(STORE_DAQ) ",          "EVENT(STORE_CAL) ",
    "EVENT(CMD_PENDING) ",  "EVENT(DAQ_OVERLOAD) ", "EVENT(SESSION_TERMINATED) ", "EVENT(TIME_SYNC) ",
    "EVENT(STIM_TIMEOUT) ", "EVENT(SLEEP) ",      "EVENT(WAKE_U) ",             "EVENT(USER) ",
    "EVENT(TRANSPORT) "};
constexpr qint64 EventCount = sizeof(EventNames) / sizeof(EventNames[0]);

// The bytes as two-digit lower-case hex, separated by blanks.
QString hexBytes(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

// The source's display text, cut to its first and last 3 characters around
// "..." when it does not fit the 9-character device column.
QString deviceText(KySource* source)
{
    if (!source)
        return QString();
    const QString text = source->getDisplayText();
    if (text.size() <= KyDataRowRenderer::getDeviceTextMaxLength())
        return text;
    return text.left(3) + QStringLiteral("...") + text.right(3);
}

} // namespace

QString KyXCPDataRowRenderer::rowText(const KyXCPData& record)
{
    const qint64 id = record.getId();
    const QByteArray& data = record.getData();
    if (id >= KyXCPData::MeasurementBase)
        return record.getSignalName() + QString::asprintf(" %5.5lf ", record.getValue());
    switch (id) {
    case KyXCPData::Command:
        return commandName(data) + hexBytes(data);
    case KyXCPData::ServiceText:
        return QStringLiteral("SERV(TEXT) - \"") + QString::fromLatin1(data) + QLatin1Char('"');
    case KyXCPData::ServiceReset:
        return QStringLiteral("SERV(RESET) - Slave reset request");
    case KyXCPData::Error:
        return QStringLiteral("ERROR ") + hexBytes(data);
    case KyXCPData::Response:
        return QString::fromUtf8(data);
    default:
        break;
    }
    if (id >= KyXCPData::EventBase && id < KyXCPData::EventBase + EventCount)
        return QLatin1String(EventNames[id - KyXCPData::EventBase]) + hexBytes(data);
    return QStringLiteral("EVENT(UNKNOWN) ") + hexBytes(data);
}

void KyXCPDataRowRenderer::renderRow(KyData* record, KySource* source, int& rowWidth, int& rowHeight,
                                     QPixmap& pixmap, bool selected, KyDataRowWidget* widget)
{
    const auto* xcp = static_cast<KyXCPData*>(record);
    const QFontMetrics* metrics = widget->getRowFontMetrics();
    const int cw = metrics->averageCharWidth();
    const int ascent = metrics->ascent();
    const int gap = cw + cw / 2;
    const bool us = KyTimerBase::isDefaultTimeFormatMicroSeconds();

    const QString text = rowText(*xcp);
    rowWidth = (text.size() + (us ? 46 : 42)) * cw + 7 * gap;
    rowHeight = metrics->height() + 6;
    pixmap = QPixmap(rowWidth, rowHeight);
    pixmap.fill(selected ? KyPresenter::VSelectedColor : QColor(Qt::transparent));

    QPainter painter(&pixmap);
    painter.setFont(widget->getRowFont());
    const QString& highlight = widget->getHighlightText();
    const Qt::CaseSensitivity cs = widget->getHighlightCaseSensitivity();

    const int x0 = gap / 2;
    const int x1 = x0 + 9 * cw + gap;
    const int x2 = x1 + 8 * cw + gap;
    const int x3 = x2 + (us ? 16 : 12) * cw + gap;
    const int x4 = x3 + 9 * cw + gap;
    const int x5 = x4 + 4 * cw + gap;
    const qint64 offset = source ? source->getPresentationTimeOffsetInUs() : 0;
    painter.drawText(x0, ascent, deviceText(source));
    KyPresenter::drawText(&painter, x1, ascent, QStringLiteral("----"), highlight, cs);
    KyPresenter::drawText(&painter, x2, ascent, KyTimerBase::formatTime(xcp->getTimeStampInUs() - offset), highlight,
                          cs);
    KyPresenter::drawText(&painter, x3, ascent, QString::asprintf("%08x", quint32(xcp->getId())), highlight, cs);
    KyPresenter::drawText(&painter, x4, ascent, QStringLiteral("---"), highlight, cs);
    KyPresenter::drawText(&painter, x5, ascent, text, highlight, cs);
}
