#ifndef KYFUZZXML_H
#define KYFUZZXML_H

// Oracles of the entries whose readers parse XML through the bounded pass
// (kyReadXmlDocument): the depth of a document, measured without recursion;
// and, measured by a stream reader on what the reader read (a text, bytes
// decoded by their declaration, or a file of this program decoded as its
// readers decode them), the depth and whether a document type declares
// entities, which a parsed document no longer shows (the parser expands
// them). Fuzzer thread only.

#include <QtCore/QByteArray>
#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtCore/QTextCodec>
#include <QtCore/QXmlStreamReader>
#include <QtXml/QDomDocument>
#include <QtXml/QDomNamedNodeMap>
#include <QtXml/QDomNode>

namespace KyFuzz {

// The deepest element of the document, the document element being level 1.
inline int domDepth(const QDomDocument& document)
{
    int deepest = 0;
    int depth = 0;
    QDomNode node = document.firstChild();
    while (!node.isNull()) {
        if (node.isElement() && depth + 1 > deepest)
            deepest = depth + 1;
        if (node.isElement() && !node.firstChild().isNull()) {
            node = node.firstChild();
            ++depth;
            continue;
        }
        while (!node.isNull() && node.nextSibling().isNull()) {
            node = node.parentNode();
            --depth;
            if (node == document)
                return deepest;
        }
        if (!node.isNull())
            node = node.nextSibling();
    }
    return deepest;
}

// Traps when a document the pass let through is nested deeper than
// maxDepth.
inline void checkAcceptedDocument(const QDomDocument& document, int maxDepth)
{
    if (domDepth(document) > maxDepth)
        __builtin_trap();
}

// What a stream reader sees of the text up to its first fault (or its
// end): the deepest element and whether a document type declares entities.
// A reader that accepts the text has read at least that far.
struct TextShape
{
    int depth = 0;
    bool entities = false;
};

inline TextShape readerShape(QXmlStreamReader& reader)
{
    TextShape shape;
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > shape.depth)
                shape.depth = depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::DTD:
            if (!reader.entityDeclarations().isEmpty() || reader.text().contains(QLatin1String("<!ENTITY")))
                shape.entities = true;
            break;
        default:
            break;
        }
    }
    return shape;
}

inline TextShape textShape(const QString& text)
{
    QXmlStreamReader reader(text);
    return readerShape(reader);
}

// Traps when a reader accepted a text whose shape the pass refuses.
inline void checkAcceptedText(const QString& text, int maxDepth)
{
    const TextShape shape = textShape(text);
    if (shape.depth > maxDepth || shape.entities)
        __builtin_trap();
}

// The XML declaration's encoding name (group 2), read byte by byte or in a
// text: a declaration in UTF-16 bytes names none here.
inline const QRegularExpression& declarationPattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        "^((?:\\x{EF}\\x{BB}\\x{BF}|\\x{FEFF})?<\\?xml[^>]*?encoding\\s*=\\s*[\"'])([^\"']*)[\"']"));
    return pattern;
}

// The encoding the XML declaration of bytes names; empty without one.
inline QByteArray declaredEncoding(const QByteArray& bytes)
{
    const QRegularExpressionMatch match = declarationPattern().match(QString::fromLatin1(bytes.left(256)));
    return match.hasMatch() ? match.captured(2).trimmed().toLatin1() : QByteArray();
}

// Traps when a reader accepted bytes it decoded by their declaration (or
// byte order mark) that the pass refuses: an encoding Qt has no codec for
// (the names the pass reads as UTF-8 aside), or, decoded as a stream reader
// decodes such bytes, a shape past the bounds.
inline void checkAcceptedBytes(const QByteArray& bytes, int maxDepth)
{
    const QByteArray encoding = declaredEncoding(bytes);
    const QByteArray lower = encoding.toLower();
    if (!encoding.isEmpty() && lower != "utf-8" && lower != "ascii" && lower != "us-ascii"
        && !QTextCodec::codecForName(encoding))
        __builtin_trap();
    QXmlStreamReader reader(bytes);
    const TextShape shape = readerShape(reader);
    if (shape.depth > maxDepth || shape.entities)
        __builtin_trap();
}

// Traps when a reader of this program's own files (kyReadSavedXmlDocument)
// accepted bytes whose shape the pass refuses: decoded by their declaration
// or byte order mark, or, naming an encoding Qt has no codec for (Qt on
// Windows names "System"), as UTF-8 when they are valid UTF-8, else as the
// Western Windows code page.
inline void checkAcceptedSavedBytes(const QByteArray& bytes, int maxDepth)
{
    const QByteArray encoding = declaredEncoding(bytes);
    if (encoding.isEmpty() || QTextCodec::codecForName(encoding)) {
        QXmlStreamReader reader(bytes);
        const TextShape shape = readerShape(reader);
        if (shape.depth > maxDepth || shape.entities)
            __builtin_trap();
        return;
    }
    QTextCodec::ConverterState state;
    QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0)
        text = QTextCodec::codecForName("windows-1252")->toUnicode(bytes);
    // A stream reader made from a text still refuses a name it has no codec
    // for.
    const QRegularExpressionMatch match = declarationPattern().match(text);
    if (match.hasMatch())
        text.replace(match.capturedStart(2), match.capturedLength(2), QStringLiteral("UTF-8"));
    checkAcceptedText(text, maxDepth);
}

} // namespace KyFuzz

#endif // KYFUZZXML_H
