// The bounded pass in front of the document parser: depth and entity
// declarations refused whatever the encoding, an encoding Qt cannot decode
// refused as such, texts decoded already and the files the program saved
// on Windows ("System").
#include <QtTest/QtTest>

#include "kyxmldocument.h"

#include <QtCore/QTextCodec>

namespace {

// A document of `levels` nested elements after the prologue: "r", then "a"
// elements, the innermost holding text.
QByteArray nested(const QByteArray& prologue, int levels, const QByteArray& text = "x")
{
    return prologue + "<r>" + QByteArray("<a>").repeated(levels - 1) + text + QByteArray("</a>").repeated(levels - 1)
        + "</r>";
}

QByteArray declaration(const QByteArray& encoding)
{
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n";
}

const QByteArray Entities = "<!DOCTYPE r [<!ENTITY e \"boom\">]>\n";

QByteArray utf16(const QByteArray& latin1)
{
    const QString text = QString::fromLatin1(latin1);
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes;
}

} // namespace

class TestKyXmlDocument : public QObject
{
    Q_OBJECT

private slots:
    void pass_data()
    {
        QTest::addColumn<QString>("entry"); // bytes, text (decoded as UTF-8 first) or saved
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("refusal"); // a pattern; empty when accepted
        QTest::addColumn<int>("line");        // of the refusal, 0: any
        QTest::addColumn<QString>("text");    // of the document element when accepted

        const QString tooDeep = QStringLiteral("^elements are nested more than 256 levels deep$");
        const QString entities = QStringLiteral("^entity declarations are not accepted$");
        const QString unknown = QStringLiteral("^unsupported encoding utf-6$");
        const QByteArray utf6 = declaration("utf-6");
        const QByteArray latin1 = declaration("ISO-8859-1");

        QTest::newRow("UTF-8, 256 levels") << "bytes" << nested(declaration("UTF-8"), 256) << QString() << 0 << "x";
        QTest::newRow("UTF-8, 50,000 levels") << "bytes" << nested(declaration("UTF-8"), 50000) << tooDeep << 2 << "";
        QTest::newRow("UTF-8, entity declarations")
            << "bytes" << nested(declaration("UTF-8") + Entities, 3, "&e;") << entities << 2 << "";
        // Qt has no codec for these: the stream reader stopped at the
        // declaration and the document parser read the bytes as UTF-8.
        QTest::newRow("unknown encoding, 50,000 levels") << "bytes" << nested(utf6, 50000) << unknown << 1 << "";
        QTest::newRow("unknown encoding, 301 levels") << "bytes" << nested(utf6, 301) << unknown << 1 << "";
        QTest::newRow("unknown encoding, entity declarations")
            << "bytes" << nested(utf6 + Entities, 3, "&e;") << unknown << 1 << "";
        QTest::newRow("unknown encoding, one level") << "bytes" << nested(declaration("UTF8x"), 1) << "^unsupported encoding UTF8x$"
                                                 << 1 << "";
        // Decoded by a codec: the same limits.
        QTest::newRow("ISO-8859-1, 256 levels") << "bytes" << nested(latin1, 256, "gr\xFC\xDF") << QString() << 0
                                                << "gr\u00FC\u00DF";
        QTest::newRow("ISO-8859-1, 257 levels") << "bytes" << nested(latin1, 257) << tooDeep << 2 << "";
        QTest::newRow("ISO-8859-1, entity declarations")
            << "bytes" << nested(latin1 + Entities, 3, "&e;") << entities << 2 << "";
        QTest::newRow("UTF-16, 50,000 levels") << "bytes" << utf16(nested(declaration("UTF-16"), 50000)) << tooDeep
                                               << 2 << "";
        // A fault first: the document parser stops there as the pass did.
        QTest::newRow("ISO-8859-1, fault before 50,000 levels")
            << "bytes" << nested(latin1 + "<r></x>", 50000) << ".+" << 2 << "";
        // A text names an encoding it no longer has.
        QTest::newRow("text, unknown encoding, 256 levels") << "text" << nested(utf6, 256) << QString() << 0 << "x";
        QTest::newRow("text, unknown encoding, 50,000 levels") << "text" << nested(utf6, 50000) << tooDeep << 2 << "";
        QTest::newRow("text, entity declarations")
            << "text" << nested(utf6 + Entities, 3, "&e;") << entities << 2 << "";
        // Saved by Qt on Windows: the Western code page.
        const QByteArray system = declaration("System");
        QTest::newRow("saved on Windows, 256 levels")
            << "saved" << nested(system, 256, "Pr\xFC" "fstand") << QString() << 0 << "Pr\u00FC" "fstand";
        QTest::newRow("saved on Windows, 50,000 levels") << "saved" << nested(system, 50000) << tooDeep << 2 << "";
        QTest::newRow("saved as UTF-8, unknown encoding, 50,000 levels")
            << "saved" << nested(utf6, 50000, "\xC3\xBC") << tooDeep << 2 << "";
    }

    void pass()
    {
        QFETCH(QString, entry);
        QFETCH(QByteArray, content);
        QFETCH(QString, refusal);
        QFETCH(int, line);
        QFETCH(QString, text);

        QDomDocument document;
        QString message;
        int errorLine = -1;
        int errorColumn = -1;
        bool accepted = false;
        if (entry == QLatin1String("text"))
            accepted = kyReadXmlDocument(QString::fromUtf8(content), kyMaxXmlDepth, document, message, errorLine,
                                         errorColumn);
        else if (entry == QLatin1String("saved"))
            accepted = kyReadSavedXmlDocument(content, kyMaxXmlDepth, document, message, errorLine, errorColumn);
        else
            accepted = kyReadXmlDocument(content, kyMaxXmlDepth, document, message, errorLine, errorColumn);

        if (refusal.isEmpty()) {
            QVERIFY2(accepted, qPrintable(message));
            QCOMPARE(document.documentElement().text(), text);
            return;
        }
        QVERIFY(!accepted);
        QVERIFY2(QRegularExpression(refusal).match(message).hasMatch(), qPrintable(message));
        if (line > 0)
            QCOMPARE(errorLine, line);
        QVERIFY(errorColumn > 0);
        QVERIFY(document.documentElement().isNull());
    }
};

QTEST_GUILESS_MAIN(TestKyXmlDocument)
#include "tst_kyxmldocument.moc"
