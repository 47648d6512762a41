// Reading of phone session-list entries, session metadata texts and session
// directory names into sync session records.
#include "kysyncsessionrecord.h"

#include "kyxmldocument.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>
#include <QtXml/QDomNodeList>

Q_LOGGING_CATEGORY(lcSyncRecord, "pelkora.app.sync.record", QtWarningMsg)

namespace {
qint64 number(const QDomElement& e, const QString& name, qint64 absent)
{
    if (!e.hasAttribute(name))
        return absent;
    return e.attribute(name).toLongLong(); // not a number: 0
}

QDomElement firstBelow(const QDomElement& root, const QString& tag)
{
    const QDomNodeList list = root.elementsByTagName(tag);
    return list.isEmpty() ? QDomElement() : list.at(0).toElement();
}
} // namespace

KySyncSessionRecord::KySyncSessionRecord(const QString& location) : location(location) {}

KySyncSessionRecord::~KySyncSessionRecord() = default;

const QString KySyncSessionRecord::getObjectText()
{
    return name.isEmpty() ? QStringLiteral("<un-named session>") : name;
}

QDateTime KySyncSessionRecord::dateTimeFromDirectoryName(const QString& dirName)
{
    static const QRegularExpression re(
        QStringLiteral("^(\\w+)_([0-9]{4})([0-9]{2})([0-9]{2})_([0-9]{2})([0-9]{2})([0-9]{2})"));
    const QRegularExpressionMatch m = re.match(dirName);
    if (!m.hasMatch() || m.lastCapturedIndex() != 7) {
        qCDebug(lcSyncRecord) << "Could not parse session date/time from:" << dirName;
        return QDateTime();
    }
    return QDateTime(QDate(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()),
                     QTime(m.captured(5).toInt(), m.captured(6).toInt(), m.captured(7).toInt()), Qt::LocalTime);
}

void KySyncSessionRecord::parseSessionListEntry(const QDomElement& element)
{
    name = element.attribute(QStringLiteral("name"));
    comment = element.attribute(QStringLiteral("comment"));
    dirName = element.attribute(QStringLiteral("dirname"));
    size = number(element, QStringLiteral("size"), 0);
    timeLengthInUs = number(element, QStringLiteral("time-length"), -1);
    videoStartOffsetInUs = number(element, QStringLiteral("video-start-offset"), 0);
    dateTime = dateTimeFromDirectoryName(dirName);
    if (!dateTime.isValid())
        dateTime = QDateTime::currentDateTime();
    const QDomNodeList files = element.elementsByTagName(QStringLiteral("File"));
    for (int i = 0; i < files.size(); ++i)
        fileList << files.at(i).toElement().attribute(QStringLiteral("name"));
    listed = true;
}

bool KySyncSessionRecord::parse(const QString& dirName_, const QString& text, QString* refusal)
{
    QDomDocument doc;
    QString error;
    int line = 0;
    int column = 0;
    // The server's text: refused when nested too deep or declaring entities.
    if (!kyReadXmlDocument(text, kyMaxXmlDepth, doc, error, line, column, false)) {
        qCDebug(lcSyncRecord).noquote() << "Session metadata refused at line" << line << ":" << error;
        if (refusal)
            *refusal = QStringLiteral("%1 (line %2)").arg(error).arg(line);
    }
    dirName = dirName_;
    const QDomNodeList roots = doc.elementsByTagName(QStringLiteral("PelkoraSession"));
    if (roots.isEmpty())
        return false;
    const QDomElement root = roots.at(0).toElement();
    const QDomElement data = firstBelow(root, QStringLiteral("SessionData"));
    if (data.isNull())
        return false;
    name = data.attribute(QStringLiteral("name"));
    comment = data.attribute(QStringLiteral("comment"));
    timeLengthInUs = number(data, QStringLiteral("time_length_in_us"), -1);
    startTimeOffsetInUs = number(data, QStringLiteral("start_time_offset_in_us"), 0);
    formatVersion = int(number(data, QStringLiteral("session_format_version"), 0));
    videoStartOffsetInUs = number(data, QStringLiteral("video_start_offset_in_us"), 0);
    const bool desktop = data.hasAttribute(QStringLiteral("pelkora_version"));
    if (desktop) {
        version = data.attribute(QStringLiteral("pelkora_version")) + QLatin1Char('.')
                  + data.attribute(QStringLiteral("pelkora_build_number"));
        qCDebug(lcSyncRecord) << "Session logged with pelkora: " << version;
    }
    qCDebug(lcSyncRecord) << " video_start_offset: " << videoStartOffsetInUs;
    const QDomElement dt = firstBelow(root, QStringLiteral("DateTime"));
    if (dt.isNull())
        return false;
    auto field = [&dt](const char* n) { return int(number(dt, QLatin1String(n), 0)); };
    // Phones count the month from 0.
    const int month = field("month") + (desktop ? 0 : 1);
    dateTime = QDateTime(QDate(field("year"), month, field("day")),
                         QTime(field("hour"), field("minute"), field("second"), 0), Qt::LocalTime);
    return true;
}

KySyncSessionRecord* KySyncSessionRecord::createFromDirectoryName(const QString& location, const QString& dirName)
{
    const QDateTime when = dateTimeFromDirectoryName(dirName);
    if (!when.isValid())
        return nullptr;
    auto* record = new KySyncSessionRecord(location);
    record->dateTime = when;
    record->dirName = dirName;
    record->name = QStringLiteral("<un-named>");
    record->comment = QStringLiteral("Meta-data missing for session");
    return record;
}
