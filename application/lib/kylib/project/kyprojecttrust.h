#ifndef KYPROJECTTRUST_H
#define KYPROJECTTRUST_H

// Whether a project's own scripts may run without asking: the hash of the
// script texts a project holds and the trust list of the global settings.
// GUI thread only.

#include "kylib_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

class KyGlobalSettings;
class KyProject;

// A project made by someone else may carry scripts that read and write files
// and start programs. The main program lets a project's scripts run
// (KyProject::setScriptsAllowed) when it holds no script text, comes from the
// program's resources, or its folder is listed in the settings with the hash
// of the script texts it holds now; any change of a text changes the hash and
// the user is asked again.
class KYLIB_EXPORT KyProjectTrust
{
public:
    KyProjectTrust() = delete;

    // SHA-256 over the script texts of the project, in project order: the
    // init script, body and reset condition of each expression trigger that
    // has any of them, the program of each scriptlet that loaded one, and the
    // content of the local QML file each QML presenter names (a file that
    // cannot be read counts as empty). Texts only, not the places they are
    // kept, so a copy of the project has the hash of its original. Empty for
    // a project without script text.
    static QByteArray scriptHash(KyProject* project);

    // The project folder as the trust list names it: canonical and absolute
    // (clean and absolute when it does not exist).
    static QString folderKey(const QString& directory);

    // True when the project needs no trust (no script text, or a project of
    // the program's resources) or the settings list its folder with its
    // current hash. Without settings only a project that needs no trust is.
    static bool isTrusted(KyProject* project, const KyGlobalSettings* settings);

    // Lists the project's folder with its current hash in the settings
    // (saved when the entry changed). Nothing for a project that needs no
    // trust, or without settings.
    static void remember(KyProject* project, KyGlobalSettings* settings);
};

#endif // KYPROJECTTRUST_H
