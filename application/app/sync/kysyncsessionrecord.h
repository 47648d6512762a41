#ifndef KYSYNCSESSIONRECORD_H
#define KYSYNCSESSIONRECORD_H

#include "kyobject.h"
#include "kyreference.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QDomElement;

// One recorded session outside the project as the sync lists it: on a phone
// (an entry of its session list) or in a directory of an FTP location (its
// "Pelkora.session" or, failing that, its directory name). Only what the
// sync shows and downloads; the importer reads the downloaded metadata file
// itself (log files, bookmarks).
//
// Field and function names follow the phone session record of the session
// importer, so that the two can be joined. Filled once by its maker (the FTP
// controller adds file names and sizes while it lists the directory), then
// shared by reference. Any thread, one at a time.
class KySyncSessionRecord : public KyObject
{
    Q_OBJECT
public:
    explicit KySyncSessionRecord(const QString& location);

    // The name, or "<un-named session>".
    const QString getObjectText() override;

    // Reads one "Session" element of a phone's session list; sets `listed`.
    void parseSessionListEntry(const QDomElement& element);
    // Reads a "Pelkora.session" text; true when it held the root element,
    // "SessionData" and "DateTime". A text that is no well-formed XML, or is
    // nested deeper than kyMaxXmlDepth or declares entities, is refused
    // (false, nothing read; *refusal, when given, says why, with its line).
    bool parse(const QString& dirName, const QString& text, QString* refusal = nullptr);
    // A record from a session directory name alone, null when the name does
    // not follow the session-name pattern.
    static KySyncSessionRecord* createFromDirectoryName(const QString& location, const QString& dirName);
    // The start time a session directory name gives; invalid when the name
    // does not follow the pattern (a developer log line says so).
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
    // The size in bytes the FTP directory listing gave each file of
    // fileList; empty for a phone's session (its list gives none).
    QHash<QString, qint64> fileSizes;
    // The "Pelkora.session" text the record was read from (FTP), empty when
    // none; handed to the importer with the downloaded directory.
    QString metadataText;

protected:
    ~KySyncSessionRecord() override;
};

#endif // KYSYNCSESSIONRECORD_H
