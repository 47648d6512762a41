#ifndef KYDBCXMLTESTHELPERS_H
#define KYDBCXMLTESTHELPERS_H

// Small FIBEX and AUTOSAR XML documents for the reader tests (header only).

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

// text with every "{KEY}" replaced by its value (keys absent from values
// become empty).
inline QString kyFillTemplate(QString text, const QMap<QString, QString>& values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    int open = 0;
    while ((open = text.indexOf(QLatin1Char('{'), open)) >= 0) {
        const int close = text.indexOf(QLatin1Char('}'), open);
        if (close < 0)
            break;
        const QString key = text.mid(open + 1, close - open - 1);
        // Only upper-case keys are placeholders.
        if (!key.isEmpty() && key == key.toUpper() && !key.contains(QLatin1Char(' ')))
            text.remove(open, close - open + 1);
        else
            ++open;
    }
    return text;
}

// Writes text into a file of dir; its path.
inline QString kyWriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    return path;
}

// inner wrapped in levels copies of open and close (levels elements deep
// for an open tag of one element).
inline QByteArray kyNested(int levels, const QByteArray& open, const QByteArray& inner, const QByteArray& close)
{
    QByteArray out;
    out.reserve(levels * (open.size() + close.size()) + inner.size());
    for (int i = 0; i < levels; ++i)
        out += open;
    out += inner;
    for (int i = 0; i < levels; ++i)
        out += close;
    return out;
}

#endif // KYDBCXMLTESTHELPERS_H
