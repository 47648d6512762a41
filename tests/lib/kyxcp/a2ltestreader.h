#ifndef A2LTESTREADER_H
#define A2LTESTREADER_H

// An A2L parser that reads a description given as text or as a file of
// tests/data/a2l and records every error and warning it sends, as
// "E<line>: <text>" and "W<line>: <text>", in the order sent.

#include "a2lparser.h"
#include "kytestpaths.h"

#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

struct A2lTestReader
{
    A2lParser parser;
    QStringList messages;
    QTemporaryDir dir;

    A2lTestReader()
    {
        QObject::connect(&parser, &A2lParser::error, [this](const QString& m, int line) {
            messages << QStringLiteral("E%1: %2").arg(line).arg(m);
        });
        QObject::connect(&parser, &A2lParser::warning, [this](const QString& m, int line) {
            messages << QStringLiteral("W%1: %2").arg(line).arg(m);
        });
    }

    // Writes the bytes to a file of its own and reads it; the parser's result.
    int readText(const QByteArray& text)
    {
        const QString path = dir.filePath(QStringLiteral("test.a2l"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
            return -100;
        file.close();
        messages.clear();
        return parser.read(path);
    }

    // A file of tests/data/a2l.
    int readDataFile(const QString& name)
    {
        messages.clear();
        return parser.read(kyTestDataDir() + QStringLiteral("/a2l/") + name);
    }

    // The text wrapped into a PROJECT with one MODULE "M", which starts on line 3.
    static QByteArray inModule(const QByteArray& body)
    {
        return "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n" + body
            + "\n/end MODULE\n/end PROJECT\n";
    }
};

#endif // A2LTESTREADER_H
