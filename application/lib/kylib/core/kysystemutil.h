#ifndef KYSYSTEMUTIL_H
#define KYSYSTEMUTIL_H

#include "kylib_global.h"

#include <QtCore/QString>

class QWidget;

// Small utilities shared by the whole system: file copies, version texts, the
// window to parent dialogs on and shortcuts to the global settings strings.
// GUI thread (the copies with progress show a dialog through
// KyDialogProvider; the settings object is not thread-safe).
class KYLIB_EXPORT KySystemUtil
{
public:
    KySystemUtil() = delete;

    // Copies `from` onto `to` (created or truncated) in 64 KiB blocks. False,
    // with one warning line, when a file cannot be opened, a read or write
    // fails (including the final flush), or both name the same file. A partly
    // written `to` stays.
    static bool copyFile(const QString& from, const QString& to);
    // copyFile, then removes `from`. On failure `from` stays and a `to` that
    // this call had started to write is removed.
    static bool moveFile(const QString& from, const QString& to);
    // copyFile under a progress dialog ("Abort Copy"); false when the user
    // cancelled, leaving the partly copied `to`.
    static bool visualCopyFile(const QString& from, const QString& to, QWidget* parent);
    // visualCopyFile of every plain, visible file directly inside `fromDir`
    // (no subdirectories); stops at the first failure. False when either
    // directory does not exist.
    static bool visualCopyDirectory(const QString& fromDir, const QString& toDir, QWidget* parent);

    // The first value set for each text wins. The texts are not copied and
    // must live as long as the process (string literals).
    static void setApplicationVersionInfo(const char* version, const char* buildNumber, const char* revision);
    // Null until set.
    static const char* getApplicationVersion();
    static const char* getApplicationBuildNumber();
    static const char* getApplicationGitRevision();

    // `widget` when not null, else the application's first top-level
    // QMainWindow, else null. The parent for dialogs and message boxes.
    static QWidget* getApplicationTopLevelWindow(QWidget* widget = nullptr);

    // A string of the global settings; empty when there is no settings object.
    static QString getGlobalSettingString(const QString& key);
    // Stores the string in the global settings and writes the settings file.
    static void setGlobalSettingString(const QString& key, const QString& value);
};

#endif // KYSYSTEMUTIL_H
