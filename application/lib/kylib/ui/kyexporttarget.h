#ifndef KYEXPORTTARGET_H
#define KYEXPORTTARGET_H

// The target file of an export as the user chose it, and the message box of
// an export that wrote nothing. GUI thread; every dialog goes through
// KyDialogProvider.

#include "kylib_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

class QWidget;

class KYLIB_EXPORT KyExportTarget
{
public:
    // The extension of the first "*.ext" pattern of a file dialog filter,
    // with its dot: "ASC files (*.asc)" gives ".asc". Empty when none.
    static QString suffixOfFilter(const QString& filter);

    // path with suffix appended when its file name has no dot ("s7" gives
    // "s7.asc"); other names are kept as typed.
    static QString withSuffix(const QString& path, const QString& suffix);

    // Whether path may be written: true when no file is there or the user
    // agrees to replace it (the save dialog confirmed only the name as it
    // was typed, not one with an appended extension).
    static bool mayReplace(QWidget* parent, const QString& path);

    // The save dialog (KyFileDialog), then the filter's extension appended
    // to a name without one; a file of that appended name is replaced only
    // when the user agrees. Empty when the user cancelled or declined.
    static QString chooseSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter);

    // Taken right before an export of path: the file there (device, inode,
    // size, modification time in ns, none when it is no regular file) and
    // the time. wroteSince then tells whether the export wrote the file, or
    // only a file of an earlier run is there. Any thread.
    static QByteArray beforeExport(const QString& path);
    static bool wroteSince(const QString& path, const QByteArray& before);

    // The message box (Warning, "Export failed") of an export of what
    // ("Export to Vector BLF") that did not write path; reason says why, or
    // the box points to the project log when it is empty.
    static void reportNotWritten(QWidget* parent, const QString& what, const QString& path,
                                 const QString& reason = QString());
};

#endif // KYEXPORTTARGET_H
