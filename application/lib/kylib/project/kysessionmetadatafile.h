#ifndef KYSESSIONMETADATAFILE_H
#define KYSESSIONMETADATAFILE_H

#include "kylib_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

class QDomDocument;

// File handling of a session's metadata file "Pelkora.session" and its
// previous copy "Pelkora.session.backup".
//
// Every write replaces the file atomically (QSaveFile: a crash leaves either
// the old or the new file, never a torn one). Before the write the current
// file becomes the backup, but only when it is usable: a damaged file never
// overwrites a good backup. GUI thread.
class KYLIB_EXPORT KySessionMetadataFile
{
public:
    KySessionMetadataFile() = delete;

    static QString fileName() { return QStringLiteral("Pelkora.session"); }
    static QString backupSuffix() { return QStringLiteral(".backup"); }
    static QString recordStateFileName() { return QStringLiteral("Session.recording"); }

    // Parses the file into document; false when it cannot be opened, is
    // empty, is not XML, declares entities, nests elements more than
    // kyMaxXmlDepth levels deep or lacks "PelkoraSession" / "SessionData".
    // errorText receives a message for the log when not null.
    static bool read(const QString& path, QDomDocument& document, QString* errorText = nullptr);
    // read() without keeping the document.
    static bool isUsable(const QString& path);

    // Keeps the usable current file at path as path + ".backup", then writes
    // content to path atomically. False with errorText set when the file
    // cannot be written (the previous file is then left as it was).
    static bool write(const QString& path, const QByteArray& content, QString* errorText);

    // Writes content to path atomically; false with errorText on failure.
    static bool writeAtomically(const QString& path, const QByteArray& content, QString* errorText);
};

#endif // KYSESSIONMETADATAFILE_H
