#ifndef KYTCPSOCKETTEXTIOHANDLER_H
#define KYTCPSOCKETTEXTIOHANDLER_H

// Data mode 1 of the TCP socket source: text lines. A line ends with a line
// feed or a NUL byte, which stays in the line, so that the records joined
// give the stream back and readers (NMEA and the like) can split them again;
// a line without terminator is cut after MaxLineLength bytes. Worker thread
// (regeneration thread in spy mode).

#include "kytcpsocketiohandler.h"

class KYETHERNET_EXPORT KyTCPSocketTextIOHandler : public KyTCPSocketIOHandler
{
public:
    static constexpr int MaxLineLength = 1024; // bytes before the terminator
    static constexpr int MaxLinesPerRecord = 10;

    KyTCPSocketTextIOHandler();

    // Reads until at least one line is complete (0x4 | 0x200000); a close
    // gives the unterminated rest with 0x16, a failure the error text with
    // 0x1C.
    KyReference<KyData> readPacket(KyAbstractTCPSocketWrapper* socket, int timeoutMs, KyTimerBase* clock,
                                   bool& error) override;
    // Takes up to MaxLinesPerRecord complete lines from input into one
    // record with flags | 0x200000; none without a complete line.
    KyReference<KyData> extractPacket(KyTimerBase* clock, QByteArray& input, int& flags) override;

protected:
    ~KyTCPSocketTextIOHandler() override;

private:
    QByteArray m_input;
    int m_lineCount = 0;
};

#endif // KYTCPSOCKETTEXTIOHANDLER_H
