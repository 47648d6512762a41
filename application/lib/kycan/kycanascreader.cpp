/*
 * Turns a Vector ASCII log into CAN and CAN FD frame objects, line by line, and hands each to a
 * callback. read() takes the date and number base from the header, then passes body lines to
 * readEventLine(), which splits them into tokens, works out time and channel and picks parseCAN()
 * or parseCANFD(). Tokens point into the line buffer and end with the line. m_base and
 * m_startOffset, set by earlier lines, steer how later ones are read. An unreadable event line is
 * passed over; only a bad date or a header without an end makes read() fail.
 */
#include "kycanascreader.h"

#include "kycanfdframedata.h"
#include "kycanframedata.h"
#include "kyreference.h"

#include <QtCore/QIODevice>
#include <QtCore/QLocale>
#include <QtCore/QStringList>
#include <QtCore/QTime>

#include <cstring>
#include <limits>

namespace {

// Frame flag bits, as the "can" script package names them.
constexpr uint FlagRemote = 0x1;
// parseIdentifier() sets exactly one of the standard and extended bits; error frames are made
// without an identifier and carry neither.
constexpr uint FlagStandard = 0x2;
constexpr uint FlagExtended = 0x4;
constexpr uint FlagErrorFrame = 0x20;
constexpr uint FlagTx = 0x40;
constexpr uint FlagCANFD = 0x80000;
constexpr uint FlagBitRateSwitch = 0x100000;
constexpr uint FlagErrorStateIndicator = 0x200000;

// ASC flags column of a CAN FD line (hexadecimal).
constexpr quint64 AscFlagRemote = 0x10;
// Tested as a bit of the column, so other bits set beside it do not matter.
constexpr quint64 AscFlagFD = 0x1000;

// A 64-byte CAN FD line has 80 after the channel; a CAN FD error-frame line
// has its error text and error details before the 64 data bytes as well.
constexpr int MaxTokens = 128;

// Bytes read of one line (its end included); the rest of a longer line is
// skipped.
constexpr int MaxLineLength = 64 * 1024;

// The largest whole seconds of a time stamp that, with a fraction, still fit
// in signed 64-bit microseconds.
constexpr quint64 MaxSeconds = quint64((std::numeric_limits<qint64>::max() - 999999) / 1000000);

bool isSpace(char c)
{
    // Carriage return and line feed count as space, so both kinds of line end fall away when a
    // line is trimmed.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reads exactly n characters as an unsigned number, with no sign, prefix or space allowed. On
// failure value is left as it was, and some callers rely on that to keep their default of 0.
bool parseNumber(const char* p, int n, int base, quint64& value)
{
    // 20 digits are enough for the largest 64-bit value in decimal; longer text is refused even if
    // it starts with zeros.
    if (n <= 0 || n > 20)
        return false;
    quint64 v = 0;
    for (int i = 0; i < n; ++i) {
        const char c = p[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        // A value above 64 bits is no number of this format.
        if (v > (std::numeric_limits<quint64>::max() - quint64(d)) / quint64(base))
            return false;
        v = v * quint64(base) + quint64(d);
    }
    value = v;
    return true;
}

bool startsWithNoCase(const char* p, int n, const char* prefix)
{
    const int m = int(std::strlen(prefix));
    // The text is not null-terminated at n, so its length has to be tested before the compare.
    if (n < m)
        return false;
    return qstrnicmp(p, prefix, uint(m)) == 0;
}

int indexIn(const char* const* list, const QString& word)
{
    // The month lists have 12 entries and no null at the end, so the count bounds them; the
    // weekday lists end at their null.
    for (int i = 0; i < 12 && list[i]; ++i) {
        if (word == QLatin1String(list[i]))
            return i;
    }
    return -1;
}

const char* const weekdaysEnglish[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun", nullptr};
const char* const weekdaysSwedish[] = {"mon", "tis", "ons", "tor", "fri", "lor", "son", nullptr};
const char* const weekdaysGerman[] = {"mon", "die", "mit", "don", "fre", "sam", "son", nullptr};
const char* const monthsEnglish[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                     "jul", "aug", "sep", "oct", "nov", "dec"};
const char* const monthsSwedish[] = {"jan", "feb", "mar", "apr", "maj", "jun",
                                     "jul", "aug", "sep", "okt", "nov", "dec"};
const char* const monthsGerman[] = {"jan", "feb", "mar", "apr", "mai", "jun",
                                    "jul", "aug", "sep", "okt", "nov", "dez"};

// The weekday word's language does not decide the month list: loggers mix
// them ("Son Dez 06"), so every list is tried.
int monthIndex(const QString& word)
{
    int i = indexIn(monthsEnglish, word);
    if (i < 0)
        i = indexIn(monthsGerman, word);
    if (i < 0)
        i = indexIn(monthsSwedish, word);
    return i;
}

// Without ok, text that is no number gives 0 unnoticed; parseDateWords() uses that for the time
// and the year.
int readInt(const QString& text, bool* ok = nullptr)
{
    return text.toInt(ok, 10);
}

QDateTime parseDateWords(const QString& text)
{
    // Words by position: weekday, month, day, time, an optional am or pm, year. "Mon Dec 12
    // 03:04:32.5 pm 2016" gives 12 December 2016, 15:04:32.500. Empty parts are dropped because a
    // one-digit day may be padded with a second space.
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 3)
        return {};
    // A first word that is no known weekday gives an invalid date, which sends parseDate() on to
    // its other formats.
    const QString weekday = words.at(0).toLower();
    if (indexIn(weekdaysEnglish, weekday) < 0 && indexIn(weekdaysSwedish, weekday) < 0
        && indexIn(weekdaysGerman, weekday) < 0)
        return {};
    const int month = monthIndex(words.at(1).toLower());
    if (month < 0)
        return {};
    bool dayOk = false;
    const int day = readInt(words.at(2), &dayOk);
    if (!dayOk)
        return {};
    int hour = 0, minute = 0, second = 0, msec = 0;
    bool timeSet = false;
    if (words.size() > 3) {
        const QStringList parts = words.at(3).split(QLatin1Char(':'));
        if (parts.size() == 3) {
            timeSet = true;
            hour = readInt(parts.at(0));
            minute = readInt(parts.at(1));
            // Seconds may carry milliseconds: "32.123".
            const QStringList sec = parts.at(2).split(QLatin1Char('.'));
            second = readInt(sec.at(0));
            if (sec.size() == 2) {
                // The digits are a decimal fraction, so they are cut or filled to three: "5"
                // becomes "500" (500 ms) and "1234" becomes "123".
                QString fraction = sec.at(1).left(3);
                while (fraction.size() < 3)
                    fraction += QLatin1Char('0');
                msec = readInt(fraction);
            }
        }
    }
    int year = 0;
    // The year is word 4, or word 5 when am or pm stands before it.
    int next = 4;
    if (words.size() > 4) {
        const QString marker = words.at(4).toLower();
        if (marker == QLatin1String("am") || marker == QLatin1String("pm")) {
            // 12-hour clock: 12 am is midnight, 12 pm is noon.
            if (timeSet && hour >= 1 && hour <= 12) {
                if (marker == QLatin1String("pm") && hour < 12)
                    hour += 12;
                else if (marker == QLatin1String("am") && hour == 12)
                    hour = 0;
            }
            next = 5;
        }
    }
    if (words.size() > next)
        year = readInt(words.at(next));
    // A missing year stays 0, which QDate holds invalid, so the caller sees an invalid result.
    // monthIndex() counts from 0, QDate from 1.
    return QDateTime(QDate(year, month + 1, day), QTime(hour, minute, second, msec), Qt::LocalTime);
}

// DLC code of a CAN FD line: one lower-case character.
int fdLengthFromDlc(char c)
{
    // Up to 8 the code is the length itself; above that the lengths go in steps, so '9' means 12
    // bytes. Capital letters and other characters give -1.
    if (c >= '0' && c <= '8')
        return c - '0';
    switch (c) {
    case '9': return 12;
    case 'a': return 16;
    case 'b': return 20;
    case 'c': return 24;
    case 'd': return 32;
    case 'e': return 48;
    case 'f': return 64;
    default: return -1;
    }
}

} // namespace

bool KyCANAscReader::Token::is(const char* s) const
{
    const int m = int(std::strlen(s));
    // The whole token must match, in the same case: "CANFD" does not match "CANFDx" or "canfd".
    return n == m && std::memcmp(p, s, size_t(m)) == 0;
}

KyCANAscReader::KyCANAscReader(LogFunction log)
    : m_log(std::move(log))
{
}

QDateTime KyCANAscReader::parseDate(const QString& text)
{
    // The worded form is tried first, then the US form with slashes, then ISO. If none fits, the
    // result is invalid and read() gives up.
    QDateTime result = parseDateWords(text);
    if (result.isValid())
        return result;
    result = QLocale(QLocale::English, QLocale::UnitedStates)
                 .toDateTime(text.trimmed(), QStringLiteral("MM/dd/yyyy hh:mm:ss"));
    if (result.isValid())
        return result;
    return QDateTime::fromString(text.trimmed(), Qt::ISODate);
}

bool KyCANAscReader::read(QIODevice& device, qint64 size, const std::atomic<bool>& running,
                          const FrameFunction& frames, const ProgressFunction& progress)
{
    QByteArray buffer(MaxLineLength, Qt::Uninitialized);
    int lineNumber = 0;
    int lastProgress = 0;
    // The offset and last time belong to one log, so each run starts them anew.
    m_startOffset = 0;
    m_lastRelativeTime = -1;
    auto readLine = [&](QByteArray& line) {
        for (;;) {
            // QIODevice::readLine() stores at most one byte less than the size given, as it ends
            // the text with a null. A full buffer without a line feed therefore means a cut line,
            // unless the device is at its end.
            const qint64 n = device.readLine(buffer.data(), buffer.size());
            if (n < 0)
                return false;
            ++lineNumber;
            if (n < buffer.size() - 1 || buffer.at(int(n) - 1) == '\n' || device.atEnd()) {
                // Shares the buffer without a copy: the line, and every token made from it, is
                // valid only until the next readLine() call.
                line = QByteArray::fromRawData(buffer.constData(), int(n));
                return true;
            }
            // The line goes on: none of it is read (its tail must not pass
            // for a line of its own).
            m_log(QStringLiteral("Line %1 longer than %2 bytes skipped").arg(lineNumber).arg(MaxLineLength));
            // Reads the rest of the long line in pieces and throws it away. The outer loop then
            // goes on with the next line, and the long one counts as one line number.
            for (;;) {
                const qint64 m = device.readLine(buffer.data(), buffer.size());
                if (m <= 0 || buffer.at(int(m) - 1) == '\n')
                    break;
            }
        }
    };

    // Header.
    QByteArray line;
    bool body = false;
    while (running.load(std::memory_order_relaxed) && readLine(line)) {
        const QByteArray trimmed = line.trimmed();
        // Either of these lines ends the header, as does "Begin Triggerblock" below. What follows
        // is read as events.
        if (startsWithNoCase(trimmed.constData(), trimmed.size(), "no internal events logged")
            || startsWithNoCase(trimmed.constData(), trimmed.size(), "internal events logged")) {
            body = true;
            break;
        }
        if (trimmed.startsWith("date")) {
            // Cuts "date" and the one character after it.
            const QString text = QString::fromLatin1(trimmed.mid(5));
            m_logDate = parseDate(text);
            if (!m_logDate.isValid()) {
                m_log(QStringLiteral("Failed to parse date '%1' at line %2").arg(text).arg(lineNumber));
                return false;
            }
        } else if (trimmed.startsWith("base hex")) {
            // The base holds for identifiers and data bytes. Channel, DLC and data length are read
            // as decimal whatever it is.
            m_base = 16;
        }
        if (startsWithNoCase(trimmed.constData(), trimmed.size(), "begin triggerblock")) {
            body = true;
            break;
        }
    }
    if (!body) {
        // A header cut short by a cancelled run is no error, so only a log read to its end without
        // a body gives false.
        if (running.load(std::memory_order_relaxed)) {
            m_log(QStringLiteral("No \"Begin Triggerblock\" or \"internal events logged\" line ends the header "
                                 "after %1 lines: no event read").arg(lineNumber));
            return false;
        }
        return true;
    }

    while (running.load(std::memory_order_relaxed) && readLine(line)) {
        // False means "End Triggerblock": lines after it are not read.
        if (!readEventLine(line, lineNumber, frames))
            break;
        // A size of 0 would divide by zero. Progress is told only when the whole percent changes,
        // so not for every line.
        if (size > 0 && progress) {
            const int percent = int(device.pos() * 100 / size);
            if (percent != lastProgress) {
                lastProgress = percent;
                progress(percent);
            }
        }
    }
    return true;
}

bool KyCANAscReader::readEventLine(const QByteArray& rawLine, int lineNumber, const FrameFunction& frames)
{
    const char* p = rawLine.constData();
    int n = rawLine.size();
    while (n > 0 && isSpace(*p)) {
        ++p;
        --n;
    }
    while (n > 0 && isSpace(p[n - 1]))
        --n;
    if (n == 0)
        return true;
    if (*p == ';' || (n >= 2 && p[0] == '/' && p[1] == '/'))
        return true;
    // Comes up in the body when the "internal events logged" line has already ended the header.
    if (startsWithNoCase(p, n, "begin triggerblock"))
        return true;
    if (startsWithNoCase(p, n, "end triggerblock"))
        return false;

    // A fixed array on the stack, so no memory is allocated per line; tokens beyond MaxTokens are
    // dropped.
    Token tokens[MaxTokens];
    int count = 0;
    for (int i = 0; i < n && count < MaxTokens;) {
        while (i < n && isSpace(p[i]))
            ++i;
        const int start = i;
        while (i < n && !isSpace(p[i]))
            ++i;
        if (i > start)
            tokens[count++] = Token{p + start, i - start};
    }
    if (count < 2) {
        m_log(QStringLiteral("Malformed line: %1").arg(lineNumber));
        return true;
    }

    // Time stamp: seconds[.fraction], the fraction scaled to µs.
    const Token& stamp = tokens[0];
    const char* dot = static_cast<const char*>(std::memchr(stamp.p, '.', size_t(stamp.n)));
    quint64 seconds = 0, fraction = 0;
    bool timeOk;
    if (!dot) {
        timeOk = parseNumber(stamp.p, stamp.n, 10, seconds);
    } else {
        const int secondsLength = int(dot - stamp.p);
        int fractionLength = stamp.n - secondsLength - 1;
        // An empty seconds part (".5") fails in parseNumber(), while "12." passes as 12 seconds. A
        // second dot is refused.
        timeOk = parseNumber(stamp.p, secondsLength, 10, seconds)
            && !std::memchr(dot + 1, '.', size_t(fractionLength));
        if (timeOk && fractionLength > 0) {
            // Digits past the microsecond are cut.
            const int used = qMin(fractionLength, 6);
            // All digits are parsed first, so that a wrong character among those cut off still
            // fails the stamp. Then the first six count: "0.1234567" gives 123456 µs, and "12.5"
            // gives 5, scaled to 500000.
            timeOk = parseNumber(dot + 1, fractionLength, 10, fraction);
            if (timeOk) {
                parseNumber(dot + 1, used, 10, fraction);
                for (int i = used; i < 6; ++i)
                    fraction *= 10;
            }
        }
    }
    // Keeps the multiplication below from overflowing the signed 64-bit value.
    if (seconds > MaxSeconds)
        timeOk = false;
    if (!timeOk) {
        m_log(QStringLiteral("Failed to parse time stamp '%1' at line %2").arg(stamp.text()).arg(lineNumber));
        return true;
    }
    const qint64 absolute = qint64(seconds) * 1000000 + qint64(fraction);
    // The length tests turn the prefix compares into whole-word compares. The stamp of this line
    // becomes the zero point: with a start at 0.005 a frame at 1.205 gets the time 1200000 µs.
    // Once the offset is not 0, a further such line falls through and is passed over, as "Start"
    // is no channel number.
    if (m_startOffset == 0 && count == 4 && startsWithNoCase(tokens[1].p, tokens[1].n, "start")
        && tokens[1].n == 5 && tokens[2].n == 2 && startsWithNoCase(tokens[2].p, 2, "of") && tokens[3].n == 11
        && startsWithNoCase(tokens[3].p, 11, "measurement")) {
        m_startOffset = absolute;
        return true;
    }
    int first = 1;
    bool fd = false;
    // A CAN FD line has this word between time stamp and channel, which moves the channel from
    // token 1 to token 2.
    if (tokens[1].is("CANFD")) {
        if (count < 3) {
            m_log(QStringLiteral("Malformed line: %1").arg(lineNumber));
            return true;
        }
        fd = true;
        first = 2;
    }
    quint64 channel = 0;
    if (!parseNumber(tokens[first].p, tokens[first].n, 10, channel))
        return true; // system variables, other tools' event lines
    if (channel < 1 || channel > 16) {
        m_log(QStringLiteral("Invalid CAN channel index '%1' at line %2").arg(tokens[first].text()).arg(lineNumber));
        return true;
    }
    const qint64 time = absolute - m_startOffset;
    // Set before the frame is parsed, so a line whose frame is then refused counts as well.
    m_lastRelativeTime = time;
    // The count tests above make sure that the remaining count is not negative. Channels are 1 to
    // 16 in the log and 0 to 15 for the callback.
    if (fd)
        parseCANFD(tokens + 3, count - 3, lineNumber, time, int(channel) - 1, frames);
    else
        parseCAN(tokens + 2, count - 2, lineNumber, time, int(channel) - 1, frames);
    return true;
}

bool KyCANAscReader::parseIdentifier(const Token& token, uint& id, uint& flags) const
{
    Token t = token;
    uint kind = FlagStandard;
    // A trailing 'x' marks an extended identifier: with base 16, "18FF00FEx" gives 0x18FF00FE. A
    // lone "x" is not cut and fails as a number.
    if (t.n > 1 && t.p[t.n - 1] == 'x') {
        --t.n;
        kind = FlagExtended;
    }
    quint64 value = 0;
    // 0x1FFFFFFF is the largest 29-bit identifier. On failure id and flags stay untouched.
    if (!parseNumber(t.p, t.n, m_base, value) || value > 0x1FFFFFFF)
        return false;
    id = uint(value);
    // Added with "or", since parseCANFD() has already put the Tx bit into flags.
    flags |= kind;
    return true;
}

void KyCANAscReader::failed(const Token& token, int lineNumber)
{
    m_log(QStringLiteral("Failed to parse '%1' at line %2").arg(token.text()).arg(lineNumber));
}

// t[0] is the line's token 2 (after time stamp and channel). Tokens after
// the data (Length, BitCount, ID comments) are not read.
void KyCANAscReader::parseCAN(const Token* t, int count, int lineNumber, qint64 time, int channel,
                              const FrameFunction& frames)
{
    if (count < 1)
        return;
    if (t[0].is("ErrorFrame")) {
        // An error frame has no identifier or data. The local reference holds the frame while the
        // callback runs.
        KyReference<KyCANFrameData> frame(new KyCANFrameData(0, nullptr, 0, FlagErrorFrame, time, time));
        frames(channel, false, frame.data());
        return;
    }
    if (t[0].is("Marker"))
        return; // written by this system's own export
    uint id = 0, flags = 0;
    if (!parseIdentifier(t[0], id, flags)) {
        failed(t[0], lineNumber);
        return;
    }
    if (count < 3)
        return;
    if (t[1].is("Tx")) {
        flags |= FlagTx;
    } else if (!t[1].is("Rx")) {
        m_log(QStringLiteral("Unknown message type '%1' at line %2").arg(t[1].text()).arg(lineNumber));
        failed(t[1], lineNumber);
        return;
    }
    quint64 dlc = 0;
    if (t[2].is("r")) {
        // Remote frame; the DLC is optional.
        if (count < 4 || !parseNumber(t[3].p, t[3].n, 10, dlc) || dlc > 8)
            dlc = 0;
        KyReference<KyCANFrameData> frame(
            new KyCANFrameData(id, nullptr, uint(dlc), flags | FlagRemote, time, time));
        frames(channel, false, frame.data());
        return;
    }
    if (!t[2].is("d")) {
        failed(t[2], lineNumber);
        return;
    }
    if (count < 4)
        return;
    if (!parseNumber(t[3].p, t[3].n, 10, dlc)) {
        failed(t[3], lineNumber);
        return;
    }
    // This limit also keeps the loop below inside data.
    if (dlc > KyCANFrameData::MaxLength) {
        m_log(QStringLiteral("CAN DLC '%1' above 8 at line %2").arg(t[3].text()).arg(lineNumber));
        return;
    }
    // Tokens 0 to 3 are identifier, direction, "d" and DLC, so "123 Rx d 2 11 22" needs 4 + 2 = 6.
    // A shorter line is dropped whole.
    if (count < 4 + int(dlc))
        return;
    uchar data[8] = {};
    for (int i = 0; i < int(dlc); ++i) {
        quint64 byte = 0;
        const Token& b = t[4 + i];
        if (!parseNumber(b.p, b.n, m_base, byte) || byte > 0xFF) {
            m_log(QStringLiteral("Failed to parse CAN data[%3] '%1' at line %2")
                      .arg(b.text())
                      .arg(lineNumber)
                      .arg(6 + i));
            // The number logged is the token's index in the whole line: two tokens before t and
            // four before the data. One bad byte drops the frame.
            return;
        }
        data[i] = uchar(byte);
    }
    KyReference<KyCANFrameData> frame(new KyCANFrameData(id, data, uint(dlc), flags, time, time));
    frames(channel, false, frame.data());
}

// t[0] is the line's token 3 (after time stamp, "CANFD" and channel).
void KyCANAscReader::parseCANFD(const Token* t, int count, int lineNumber, qint64 time, int channel,
                                const FrameFunction& frames)
{
    if (count < 2)
        return;
    uint flags = 0;
    if (t[0].is("Tx")) {
        flags |= FlagTx;
    } else if (!t[0].is("Rx")) {
        m_log(QStringLiteral("Unknown message type '%1' at line %2").arg(t[0].text()).arg(lineNumber));
        failed(t[0], lineNumber);
        return;
    }
    if (t[1].is("ErrorFrame")) {
        flags |= FlagErrorFrame;
        // Only the FD bit is taken from the flags column; when the column is not found the result
        // is 0 and the frame stays without FlagCANFD.
        if (errorFrameFlags(t + 2, count - 2) & AscFlagFD)
            flags |= FlagCANFD;
        KyReference<KyCANFDFrameData> frame(new KyCANFDFrameData(0, nullptr, 0, flags, time, time));
        frames(channel, true, frame.data());
        return;
    }
    if (t[1].is("Marker"))
        return;
    uint id = 0;
    if (!parseIdentifier(t[1], id, flags)) {
        failed(t[1], lineNumber);
        return;
    }
    int k = 2;
    // An optional symbolic message name stands before the bit-rate switch.
    if (k < count) {
        quint64 dummy;
        // The bit-rate switch is a number, so a token that is none must be the name. For "Rx 123
        // Msg 1 0 9 12" k becomes 3, and the data starts at token 7.
        if (!parseNumber(t[k].p, t[k].n, 10, dummy))
            ++k;
    }
    if (count < k + 4)
        return;
    const Token& brs = t[k];
    const Token& esi = t[k + 1];
    const Token& dlcToken = t[k + 2];
    const Token& lengthToken = t[k + 3];
    if (brs.is("1"))
        flags |= FlagBitRateSwitch;
    else if (!brs.is("0")) {
        failed(brs, lineNumber);
        return;
    }
    if (esi.is("1"))
        flags |= FlagErrorStateIndicator;
    else if (!esi.is("0")) {
        failed(esi, lineNumber);
        return;
    }
    // The DLC gives a length by its code, and the next token gives the length in bytes; both are
    // needed for the check further down.
    const int dlcLength = dlcToken.n == 1 ? fdLengthFromDlc(dlcToken.p[0]) : -1;
    if (dlcLength < 0) {
        failed(dlcToken, lineNumber);
        return;
    }
    quint64 length = 0;
    if (!parseNumber(lengthToken.p, lengthToken.n, 10, length) || length > 64) {
        failed(lengthToken, lineNumber);
        return;
    }
    const int dataStart = k + 4;
    if (count < dataStart + int(length))
        return;
    // ASC flags column (hexadecimal): third field after the data.
    quint64 ascFlags = 0;
    const int flagsIndex = dataStart + int(length) + 2;
    // The column may be missing or unreadable; ascFlags then stays 0.
    if (flagsIndex < count)
        parseNumber(t[flagsIndex].p, t[flagsIndex].n, 16, ascFlags);
    // Has to come before the length compare: a remote frame may ask for 8 bytes while its line
    // holds none. The frame gets the length that the DLC stands for.
    if (length == 0 && (ascFlags & AscFlagRemote)) {
        KyReference<KyCANFDFrameData> frame(
            new KyCANFDFrameData(id, nullptr, uint(dlcLength), flags | FlagRemote, time, time));
        frames(channel, true, frame.data());
        return;
    }
    // For a data frame both must agree, as code 9 with 12 bytes. This also limits the length to
    // those CAN FD knows.
    if (int(length) != dlcLength) {
        m_log(QStringLiteral("Mismatch between DLC and data length at line %1").arg(lineNumber));
        failed(lengthToken, lineNumber);
        return;
    }
    uchar data[64] = {};
    for (int i = 0; i < int(length); ++i) {
        quint64 byte = 0;
        const Token& b = t[dataStart + i];
        if (!parseNumber(b.p, b.n, m_base, byte) || byte > 0xFF) {
            m_log(QStringLiteral("Failed to parse CAN data[%3] '%1' at line %2")
                      .arg(b.text())
                      .arg(lineNumber)
                      .arg(3 + dataStart + i));
            return;
        }
        data[i] = uchar(byte);
    }
    // More than 8 bytes can only be a CAN FD frame, whatever the column says.
    if ((ascFlags & AscFlagFD) || length > 8)
        flags |= FlagCANFD;
    KyReference<KyCANFDFrameData> frame(new KyCANFDFrameData(id, data, uint(length), flags, time, time));
    frames(channel, true, frame.data());
}

// t: the tokens after "ErrorFrame" of a CAN FD line: error text, error
// details, then BRS, ESI, DLC, data length, the data bytes, frame length,
// bit count, flags and four bit-timing fields. The error text has no fixed
// number of words, so BRS is where that run of fields ends the line exactly.
// 0 when no such run is found.
quint64 KyCANAscReader::errorFrameFlags(const Token* t, int count)
{
    // The fields after the data: frame length, bit count, flags and four of bit timing.
    constexpr int Trailing = 7;
    // The bound keeps t[i + 3] within the line, even for a run without data bytes.
    for (int i = 0; i + 4 + Trailing <= count; ++i) {
        if (!(t[i].is("0") || t[i].is("1")) || !(t[i + 1].is("0") || t[i + 1].is("1")))
            continue;
        const int dlcLength = t[i + 2].n == 1 ? fdLengthFromDlc(t[i + 2].p[0]) : -1;
        quint64 length = 0;
        if (dlcLength < 0 || !parseNumber(t[i + 3].p, t[i + 3].n, 10, length) || length > 64)
            continue;
        // A "0" or "1" within the error text can look like the start of the run; the exact end
        // rules it out. With 13 tokens and no data bytes only i = 2 fits: 2 + 4 + 0 + 7 = 13. The
        // flags are then token 8.
        if (i + 4 + int(length) + Trailing != count)
            continue;
        quint64 flags = 0;
        const Token& f = t[i + 4 + int(length) + 2];
        return parseNumber(f.p, f.n, 16, flags) ? flags : 0;
    }
    return 0;
}
