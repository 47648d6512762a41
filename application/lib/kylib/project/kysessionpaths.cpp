#include "kysessionpaths.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

QString KySessionPaths::toDirectoryNamePart(const QString& name)
{
    QString out;
    out.reserve(qMin(name.size(), MaxNamePartLength));
    for (const QChar c : name) {
        if (out.size() >= MaxNamePartLength)
            break;
        if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-'))
            out.append(c);
        else
            out.append(QLatin1Char('_'));
    }
    return out;
}

bool KySessionPaths::isSafeSubDirectory(const QString& subDirectory)
{
    if (subDirectory.isEmpty() || subDirectory.startsWith(QLatin1Char('/')))
        return false;
    for (const QChar c : subDirectory) {
        if (c.category() == QChar::Other_Control || c == QLatin1Char('\\') || c == QLatin1Char(':'))
            return false;
    }
    const QStringList parts = subDirectory.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

bool KySessionPaths::isSafeSuffix(const QString& suffix)
{
    if (suffix.isEmpty())
        return false;
    for (const QChar c : suffix) {
        const ushort u = c.unicode();
        const bool ok = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
        if (!ok)
            return false;
    }
    return true;
}

bool KySessionPaths::isInside(const QString& baseDirectory, const QString& path)
{
    if (baseDirectory.isEmpty() || path.isEmpty())
        return false;
    const QString base = QDir::cleanPath(QDir(baseDirectory).absolutePath());
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    if (!target.startsWith(prefix) || target.size() == prefix.size())
        return false;
    // A symbolic link below the base may point anywhere: compare the
    // resolved paths of what exists (the target itself, or else its parent).
    const QString canonicalBase = QFileInfo(base).canonicalFilePath();
    if (canonicalBase.isEmpty())
        return true; // nothing of the base exists yet, so nothing links out of it
    const QFileInfo targetInfo(target);
    QString resolved = targetInfo.canonicalFilePath();
    if (resolved.isEmpty()) {
        const QString parent = QFileInfo(targetInfo.absolutePath()).canonicalFilePath();
        if (parent.isEmpty())
            return true;
        resolved = parent + QLatin1Char('/') + targetInfo.fileName();
    }
    const QString canonicalPrefix =
        canonicalBase.endsWith(QLatin1Char('/')) ? canonicalBase : canonicalBase + QLatin1Char('/');
    return resolved.startsWith(canonicalPrefix) && resolved.size() > canonicalPrefix.size();
}
