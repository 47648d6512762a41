// KyTCPSocketTextIOHandler: line framing. Worker thread.
#include "kytcpsockettextiohandler.h"

#include "kyabstracttcpsocketwrapper.h"
#include "kydata.h"
#include "kytimerbase.h"

namespace {

// Length of the complete line at the front of input, its terminator
// included; 0 while the line is incomplete. A line of MaxLineLength bytes
// is complete only once the byte after it is known: a terminator there still
// belongs to it.
int completeLineLength(const QByteArray& input)
{
    const int scan = qMin(input.size(), KyTCPSocketTextIOHandler::MaxLineLength + 1);
    for (int i = 0; i < scan; ++i) {
        const char c = input.at(i);
        if (c == '\n' || c == '\0')
            return i + 1;
    }
    return input.size() > KyTCPSocketTextIOHandler::MaxLineLength ? KyTCPSocketTextIOHandler::MaxLineLength : 0;
}

} // namespace

KyTCPSocketTextIOHandler::KyTCPSocketTextIOHandler() = default;

KyTCPSocketTextIOHandler::~KyTCPSocketTextIOHandler() = default;

KyReference<KyData> KyTCPSocketTextIOHandler::extractPacket(KyTimerBase* clock, QByteArray& input, int& flags)
{
    int taken = 0;
    int lines = 0;
    while (lines < MaxLinesPerRecord) {
        const int length = completeLineLength(QByteArray::fromRawData(input.constData() + taken, input.size() - taken));
        if (length == 0)
            break;
        m_pending.append(input.constData() + taken, length);
        taken += length;
        ++lines;
    }
    input.remove(0, taken);
    if (lines == 0)
        return {};
    m_lineCount += lines;
    flags |= TextLines;
    return createPacketData(clock, flags);
}

KyReference<KyData> KyTCPSocketTextIOHandler::readPacket(KyAbstractTCPSocketWrapper* socket, int timeoutMs,
                                                         KyTimerBase* clock, bool& error)
{
    const qint64 deadline = KyTimerBase::getCurrentTimeInMs() + timeoutMs;
    // Lines left over from the last read (more than one record's worth
    // arrived at once) go out before waiting for more bytes.
    int heldFlags = Received;
    if (KyReference<KyData> record = extractPacket(clock, m_input, heldFlags))
        return record;
    for (;;) {
        if (!waitForBytes(socket, deadline))
            return {};
        const qint64 available = qMax<qint64>(socket->bytesAvailable(), 1);
        const int old = m_input.size();
        m_input.resize(old + int(available));
        const qint64 n = socket->read(m_input.data() + old, available);
        m_input.resize(old + int(qMax<qint64>(n, 0)));
        if (n < 0) {
            if (isClosed(socket)) {
                m_pending.append(m_input);
                m_input.clear();
                return createPacketData(clock, Received | StreamEnd | Disconnection);
            }
            takeSocketFailure(socket, error);
            return createPacketData(clock, Received | StreamEnd | Message);
        }
        int flags = Received;
        KyReference<KyData> record = extractPacket(clock, m_input, flags);
        if (record)
            return record;
    }
}
