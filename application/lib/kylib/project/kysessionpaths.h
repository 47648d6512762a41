#ifndef KYSESSIONPATHS_H
#define KYSESSIONPATHS_H

#include "kylib_global.h"

#include <QtCore/QString>

// Checks and mappings for every path that sessions build from outside text
// (names scripts can set, values read from a project file) and for every
// file they delete, rename or truncate. All session files live below the
// project's record directory; nothing that comes from outside may lead a
// path out of it.
class KYLIB_EXPORT KySessionPaths
{
public:
    KySessionPaths() = delete;

    // Longest name part that a session name contributes to a directory name.
    static constexpr int MaxNamePartLength = 64;

    // The name as one directory-name part: letters, digits, "_" and "-" are
    // kept, everything else (spaces, separators, dots, control characters)
    // becomes "_"; cut to MaxNamePartLength characters.
    static QString toDirectoryNamePart(const QString& name);

    // A session sub-directory as read from a project file: a relative path of
    // "/"-separated parts, none empty, "." or "..", without backslashes or
    // control characters.
    static bool isSafeSubDirectory(const QString& subDirectory);
    // A log-data file suffix: [A-Za-z0-9]+.
    static bool isSafeSuffix(const QString& suffix);

    // True when `path` lies strictly below `baseDirectory` after cleaning
    // both (and, for paths that exist, after resolving symbolic links).
    static bool isInside(const QString& baseDirectory, const QString& path);
};

#endif // KYSESSIONPATHS_H
