#include "kysyncnames.h"

#include <QtCore/QDir>

bool KySyncNames::isPlainName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString KySyncNames::joinInside(const QString& directory, const QString& name)
{
    if (!isPlainName(name))
        return QString();
    const QString base = QDir::cleanPath(QDir(directory).absolutePath());
    const QString joined = QDir::cleanPath(base + QLatin1Char('/') + name);
    if (!joined.startsWith(base + QLatin1Char('/')))
        return QString();
    return joined;
}

QString KySyncNames::invalidNameMessage(const QString& name)
{
    // Shown escaped: the name may hold control characters.
    QString shown;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return QStringLiteral("ERROR: invalid file name from device: ") + shown;
}
