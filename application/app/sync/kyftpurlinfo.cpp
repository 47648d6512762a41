// Reading of FTP LIST lines in the two forms servers send: Unix "ls -l"
// (pyftpdlib, vsftpd, ProFTPD) and DOS (IIS).
#include "kyftpurlinfo.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>

namespace {

// Index just past the next run of non-blank characters starting at or after
// `pos` (blanks before it skipped); -1 when the line ends first.
int skipField(const QString& line, int pos)
{
    while (pos < line.size() && line.at(pos) == QLatin1Char(' '))
        ++pos;
    if (pos >= line.size())
        return -1;
    while (pos < line.size() && line.at(pos) != QLatin1Char(' '))
        ++pos;
    return pos;
}

int monthOf(const QString& text)
{
    static const char* const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    const QString lower = text.toLower();
    for (int i = 0; i < 12; ++i) {
        if (lower == QLatin1String(names[i]))
            return i + 1;
    }
    return 0;
}

bool parseUnix(const QString& line, KyFTPUrlInfo* info)
{
    // perms links owner group size month day time-or-year name
    const QChar kind = line.at(0);
    if (QStringLiteral("-dlcbps").indexOf(kind) < 0 || line.size() < 10)
        return false;
    int ends[8];
    int starts[8];
    int pos = 0;
    for (int i = 0; i < 8; ++i) {
        int s = pos;
        while (s < line.size() && line.at(s) == QLatin1Char(' '))
            ++s;
        const int e = skipField(line, pos);
        if (e < 0)
            return false;
        starts[i] = s;
        ends[i] = e;
        pos = e;
    }
    // Some servers leave out the group: then field 3 is the size and field 4
    // the month. Find the month field to tell.
    int monthField = 5;
    if (monthOf(line.mid(starts[5], ends[5] - starts[5])) == 0) {
        if (monthOf(line.mid(starts[4], ends[4] - starts[4])) == 0)
            return false;
        monthField = 4;
    }
    const int sizeField = monthField - 1;
    int nameStart;
    if (monthField == 5) {
        // After the time-or-year field exactly one blank separates the name,
        // which may itself start with blanks.
        nameStart = ends[7] + 1;
    } else {
        nameStart = ends[6] + 1;
    }
    if (nameStart > line.size())
        return false;
    bool ok = false;
    const qint64 size = line.mid(starts[sizeField], ends[sizeField] - starts[sizeField]).toLongLong(&ok);
    if (!ok || size < 0)
        return false; // no size a file can have
    QString name = line.mid(nameStart);
    info->isSymLink = kind == QLatin1Char('l');
    if (info->isSymLink) {
        const int arrow = name.indexOf(QLatin1String(" -> "));
        if (arrow >= 0)
            name.truncate(arrow);
    }
    if (name.isEmpty())
        return false;
    info->name = name;
    info->size = size;
    info->isDir = kind == QLatin1Char('d');
    info->isFile = kind == QLatin1Char('-');

    const int month = monthOf(line.mid(starts[monthField], ends[monthField] - starts[monthField]));
    const int day = line.mid(starts[monthField + 1], ends[monthField + 1] - starts[monthField + 1]).toInt();
    const QString last = line.mid(starts[monthField + 2], ends[monthField + 2] - starts[monthField + 2]);
    QDate date;
    QTime time(0, 0);
    if (last.contains(QLatin1Char(':'))) {
        time = QTime::fromString(last, QStringLiteral("H:mm"));
        const QDate today = QDate::currentDate();
        date = QDate(today.year(), month, day);
        if (date > today.addDays(1))
            date = date.addYears(-1);
    } else {
        date = QDate(last.toInt(), month, day);
    }
    info->lastModified = QDateTime(date, time);
    return true;
}

bool parseDos(const QString& line, KyFTPUrlInfo* info)
{
    // 01-31-20  11:59PM       <DIR>          name
    // 01-31-2020  11:59PM            1234 name
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{2})-(\\d{2})-(\\d{2}|\\d{4})\\s+(\\d{1,2}):(\\d{2})([AaPp][Mm])?\\s+(<DIR>|\\d+) (.+)$"));
    // IIS puts the name at column 39 (after a 20 wide size column); names
    // may start with blanks there. Other servers: one blank after the size.
    const int NameColumn = 39;
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return false;
    int year = m.captured(3).toInt();
    if (m.captured(3).size() == 2)
        year += year < 70 ? 2000 : 1900;
    int hour = m.captured(4).toInt();
    const QString ampm = m.captured(6).toUpper();
    if (ampm == QLatin1String("PM") && hour < 12)
        hour += 12;
    else if (ampm == QLatin1String("AM") && hour == 12)
        hour = 0;
    info->lastModified = QDateTime(QDate(year, m.captured(1).toInt(), m.captured(2).toInt()),
                                   QTime(hour, m.captured(5).toInt()));
    info->isDir = m.captured(7) == QLatin1String("<DIR>");
    info->isFile = !info->isDir;
    info->isSymLink = false;
    bool sizeOk = true;
    info->size = info->isDir ? 0 : m.captured(7).toLongLong(&sizeOk);
    if (!sizeOk)
        return false; // more digits than any size
    const int fieldEnd = m.capturedEnd(7);
    if (fieldEnd < NameColumn && line.size() > NameColumn
        && line.mid(fieldEnd, NameColumn - fieldEnd).trimmed().isEmpty())
        info->name = line.mid(NameColumn);
    else
        info->name = line.mid(fieldEnd + 1);
    return !info->name.isEmpty();
}

} // namespace

bool KyFTPUrlInfo::parseListLine(const QString& line, KyFTPUrlInfo* info)
{
    if (line.isEmpty() || line.startsWith(QLatin1String("total ")))
        return false;
    KyFTPUrlInfo entry;
    const bool ok = line.at(0).isDigit() ? parseDos(line, &entry) : parseUnix(line, &entry);
    if (ok)
        *info = entry;
    return ok;
}
