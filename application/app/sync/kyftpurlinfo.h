#ifndef KYFTPURLINFO_H
#define KYFTPURLINFO_H

#include <QtCore/QDateTime>
#include <QtCore/QMetaType>
#include <QtCore/QString>

// One entry of an FTP directory listing as KyFTPClient reads it from a LIST
// reply (Unix "ls -l" form or DOS/IIS form). `name` is the server's text as
// given (never trusted as a path); `size` in bytes, 0 for directories in DOS
// form; `lastModified` invalid when the line gives no date the reader knows.
struct KyFTPUrlInfo
{
    QString name;
    qint64 size = 0;
    bool isDir = false;
    bool isFile = false;
    bool isSymLink = false;
    QDateTime lastModified;

    // Reads one line of a LIST reply (without its line end). False for lines
    // that are no entry ("total 12", blank) or that neither form matches.
    static bool parseListLine(const QString& line, KyFTPUrlInfo* info);
};

Q_DECLARE_METATYPE(KyFTPUrlInfo)

#endif // KYFTPURLINFO_H
