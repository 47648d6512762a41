#ifndef KYANDROIDSESSIONDATA_H
#define KYANDROIDSESSIONDATA_H

// KyAndroidSessionData: one recorded session outside the project (on a
// phone, an FTP location or a local directory), filled from a phone's
// session-list entry, from the session's "Pelkora.session" text or from the
// directory name alone. Shared by counted reference; not changed after
// filling. Any thread, one at a time.

#include "kyandroidlogfileinfo.h"
#include "kybookmark.h"
#include "kyobject.h"
#include "kyreference.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QStringList>

class QDomElement;

class KyAndroidSessionData : public KyObject
{
    Q_OBJECT
public:
    explicit KyAndroidSessionData(const QString& location);

    // The name, or "<un-named session>".
    const QString getObjectText() override;

    // Reads one "Session" element of a phone's session list; sets listed.
    void parseSessionListEntry(const QDomElement& element);
    // Reads a session metadata text; true when it held "PelkoraSession",
    // "SessionData" and "DateTime". A text that declares entities or nests
    // elements deeper than kyMaxXmlDepth is refused (false, nothing read):
    // no entity is ever expanded.
    bool parse(const QString& dirName, const QString& text);
    // A record from a session directory name alone, or null (with a log
    // line) when the name does not match the session pattern.
    static KyAndroidSessionData* createFromDirectoryName(const QString& location, const QString& dirName);
    // The local date-time of a session directory name
    // ("<word>_YYYYMMDD_hhmmss..."); invalid when it does not match.
    static QDateTime dateTimeFromDirectoryName(const QString& dirName);

    QString location;
    bool listed = false;
    QString name;
    QString comment;
    QString dirName;
    QString version;
    int formatVersion = 0;
    QDateTime dateTime;
    qint64 size = 0;
    qint64 timeLengthInUs = -1;
    qint64 startTimeOffsetInUs = 0;
    qint64 videoStartOffsetInUs = 0;
    QStringList fileList;
    QList<KyAndroidLogFileInfo> logFileList;
    QList<KyReference<KyBookmark>> bookmarkList;

protected:
    ~KyAndroidSessionData() override;
};

#endif // KYANDROIDSESSIONDATA_H
