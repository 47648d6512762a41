// KyAndroidSessionData: the three fillers of a session record.
#include "kyandroidsessiondata.h"

#include "kysessionimportlog.h"
#include "kyxmldocument.h"

#include <QtCore/QDebug>
#include <QtCore/QRegularExpression>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

const QRegularExpression& directoryPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\w+)_([0-9]{4})([0-9]{2})([0-9]{2})_([0-9]{2})([0-9]{2})([0-9]{2})"));
    return pattern;
}

qint64 number(const QDomElement& e, const QString& name, qint64 absent)
{
    return e.hasAttribute(name) ? e.attribute(name).toLongLong() : absent;
}

} // namespace

KyAndroidSessionData::KyAndroidSessionData(const QString& loc) : location(loc) {}

KyAndroidSessionData::~KyAndroidSessionData() = default;

const QString KyAndroidSessionData::getObjectText()
{
    return name.isEmpty() ? QStringLiteral("<un-named session>") : name;
}

QDateTime KyAndroidSessionData::dateTimeFromDirectoryName(const QString& dirName)
{
    const QRegularExpressionMatch m = directoryPattern().match(dirName);
    if (!m.hasMatch() || m.lastCapturedIndex() != 7)
        return QDateTime();
    return QDateTime(QDate(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()),
                     QTime(m.captured(5).toInt(), m.captured(6).toInt(), m.captured(7).toInt()), Qt::LocalTime);
}

void KyAndroidSessionData::parseSessionListEntry(const QDomElement& e)
{
    name = e.attribute(QStringLiteral("name"));
    comment = e.attribute(QStringLiteral("comment"));
    dirName = e.attribute(QStringLiteral("dirname"));
    size = number(e, QStringLiteral("size"), 0);
    timeLengthInUs = number(e, QStringLiteral("time-length"), -1);
    videoStartOffsetInUs = number(e, QStringLiteral("video-start-offset"), 0);
    dateTime = dateTimeFromDirectoryName(dirName);
    if (!dateTime.isValid()) {
        qCDebug(lcSessionImport) << "Could not parse session date/time from:" << dirName;
        dateTime = QDateTime::currentDateTime();
    }
    const QDomNodeList files = e.elementsByTagName(QStringLiteral("File"));
    for (int i = 0; i < files.size(); ++i)
        fileList << files.at(i).toElement().attribute(QStringLiteral("name"));
    listed = true;
}

bool KyAndroidSessionData::parse(const QString& dir, const QString& text)
{
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    // The text of a phone or of another desktop (whose metadata starts with
    // a document type declaration): refused when it declares entities or
    // nests elements too deep.
    if (!kyReadXmlDocument(text, kyMaxXmlDepth, document, error, line, column, false))
        qCDebug(lcSessionImport).noquote() << "Session metadata refused at line" << line << ":" << error;
    dirName = dir;
    const QDomNodeList roots = document.elementsByTagName(QStringLiteral("PelkoraSession"));
    if (roots.isEmpty())
        return false;
    const QDomElement root = roots.at(0).toElement();
    const QDomNodeList data = root.elementsByTagName(QStringLiteral("SessionData"));
    if (data.isEmpty())
        return false;
    const QDomElement s = data.at(0).toElement();
    name = s.attribute(QStringLiteral("name"));
    comment = s.attribute(QStringLiteral("comment"));
    timeLengthInUs = number(s, QStringLiteral("time_length_in_us"), -1);
    startTimeOffsetInUs = number(s, QStringLiteral("start_time_offset_in_us"), 0);
    formatVersion = int(number(s, QStringLiteral("session_format_version"), 0));
    videoStartOffsetInUs = number(s, QStringLiteral("video_start_offset_in_us"), 0);
    const bool desktop = s.hasAttribute(QStringLiteral("pelkora_version"));
    if (desktop) {
        version = s.attribute(QStringLiteral("pelkora_version")) + QLatin1Char('.')
            + s.attribute(QStringLiteral("pelkora_build_number"));
        qCDebug(lcSessionImport) << "Session logged with pelkora: " << version;
    }
    qCDebug(lcSessionImport) << " video_start_offset: " << videoStartOffsetInUs;

    const QDomNodeList dates = root.elementsByTagName(QStringLiteral("DateTime"));
    if (dates.isEmpty())
        return false;
    const QDomElement d = dates.at(0).toElement();
    auto field = [&d](const char* n) { return d.attribute(QLatin1String(n)).toInt(); };
    // Phones count the month from 0.
    const int month = field("month") + (desktop ? 0 : 1);
    dateTime = QDateTime(QDate(field("year"), month, field("day")),
                         QTime(field("hour"), field("minute"), field("second"), 0), Qt::LocalTime);

    const QDomNodeList logs = root.elementsByTagName(QStringLiteral("LogFile"));
    for (int i = 0; i < logs.size(); ++i) {
        const QDomElement l = logs.at(i).toElement();
        KyAndroidLogFileInfo info;
        info.fileName = l.attribute(QStringLiteral("file_name"));
        info.suffix = l.attribute(QStringLiteral("suffix"));
        info.syncStartDelay = number(l, QStringLiteral("sync_start_delay"), 0);
        info.sourceText = l.attribute(QStringLiteral("source_text"));
        info.sourceType = l.attribute(QStringLiteral("source_type"));
        info.sensorType = int(number(l, QStringLiteral("sensor_type"), -1));
        logFileList << info;
    }

    bookmarkList.clear();
    const QDomNodeList marks = root.elementsByTagName(QStringLiteral("Bookmark"));
    for (int i = 0; i < marks.size(); ++i) {
        KyReference<KyBookmark> mark(new KyBookmark(0, QString()));
        mark->load(marks.at(i).toElement());
        const qint64 position = mark->getPositionInUs() - startTimeOffsetInUs;
        mark->setPositionInUs(position);
        if (position >= 0 && position <= timeLengthInUs)
            bookmarkList << mark;
    }
    return true;
}

KyAndroidSessionData* KyAndroidSessionData::createFromDirectoryName(const QString& loc, const QString& dir)
{
    const QDateTime time = dateTimeFromDirectoryName(dir);
    if (!time.isValid()) {
        qCDebug(lcSessionImport) << "Could not parse session date/time from:" << dir;
        return nullptr;
    }
    auto* data = new KyAndroidSessionData(loc);
    data->dateTime = time;
    data->dirName = dir;
    data->name = QStringLiteral("<un-named>");
    data->comment = QStringLiteral("Meta-data missing for session");
    return data;
}
