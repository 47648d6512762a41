/*
 * Checks and parses session metadata files and replaces them on disk while keeping the previous
 * usable one as a backup. The functions share no state: write asks isUsable, which runs the full
 * read, and then passes through writeAtomically up to twice, first for the backup and then for the
 * new content.
 */
#include "kysessionmetadatafile.h"

#include "kyxmldocument.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

bool KySessionMetadataFile::read(const QString& path, QDomDocument& document, QString* errorText)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (errorText)
            *errorText = QStringLiteral("ERROR: failed to open  ") + path + QStringLiteral(" to load session meta-data: ")
                + file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    QString message;
    int line = 0;
    int column = 0;
    // A session directory may come from anyone: through the bounded pass.
    if (!kyReadSavedXmlDocument(bytes, kyMaxXmlDepth, document, message, line, column, false)) {
        if (errorText)
            *errorText = QStringLiteral("Failed to load session meta-data, parse error at line %1, column %2:\n%3")
                             .arg(line)
                             .arg(column)
                             .arg(message);
        return false;
    }
    // The tag is searched at any depth, and an empty result list yields a null element. The
    // document is already filled at this point, so after a false return its content must not be
    // used.
    const QDomElement root = document.elementsByTagName(QStringLiteral("PelkoraSession")).item(0).toElement();
    if (root.isNull()) {
        if (errorText)
            *errorText = QStringLiteral("Failed to load session meta-data, missing PelkoraSession tag");
        return false;
    }
    if (root.elementsByTagName(QStringLiteral("SessionData")).item(0).toElement().isNull()) {
        if (errorText)
            *errorText = QStringLiteral("Failed to load session meta-data, missing SessionData tag");
        return false;
    }
    return true;
}

bool KySessionMetadataFile::isUsable(const QString& path)
{
    QDomDocument document;
    return read(path, document, nullptr);
}

bool KySessionMetadataFile::writeAtomically(const QString& path, const QByteArray& content, QString* errorText)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (errorText)
            *errorText = file.errorString();
        return false;
    }
    // A short write skips commit, so the temporary content never replaces the file at path.
    if (file.write(content) != content.size() || !file.commit()) {
        // Read before cancelWriting, which sets an error text of its own.
        if (errorText)
            *errorText = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

bool KySessionMetadataFile::write(const QString& path, const QByteArray& content, QString* errorText)
{
    // A copy, not a rename: the metadata file is never missing, even when
    // the program dies between the two steps.
    if (isUsable(path)) {
        // Opened without Text mode, so the backup is a byte-for-byte copy. On a first write there
        // is no usable file and this step is skipped.
        QFile current(path);
        if (current.open(QIODevice::ReadOnly)) {
            const QByteArray previous = current.readAll();
            current.close();
            // A failed backup does not stop the save: its message is dropped, the older backup
            // stays, and the result reports the main write alone.
            QString ignored;
            writeAtomically(path + backupSuffix(), previous, &ignored);
        }
    }
    return writeAtomically(path, content, errorText);
}
