#ifndef KYTESTPATHS_H
#define KYTESTPATHS_H

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QString>

// Folders the tests read fixtures from. CTest passes them in the environment
// (not as compile-time defines, so test objects stay the same in every clone
// and the shared compiler cache serves them). Run by hand from a build tree
// inside the repository, the paths are found relative to the program.

// The repository's tests/ folder.
inline QString kyTestSourceDir()
{
    const QString fromEnv = qEnvironmentVariable("KY_TEST_SOURCE_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    // <repo>/<build>/out/bin/<test>
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../../../tests"));
}

// The sample files (DBC, BLF, ASC) in the repository, tests/data.
inline QString kyTestDataDir()
{
    const QString fromEnv = qEnvironmentVariable("KY_TESTDATA_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QDir::cleanPath(kyTestSourceDir() + QStringLiteral("/data"));
}

#endif // KYTESTPATHS_H
