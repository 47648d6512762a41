#ifndef KYFUZZXML_H
#define KYFUZZXML_H

// Oracles of the entries whose readers parse XML through the bounded pass
// (kyReadXmlDocument): the depth of a document, measured without recursion,
// and whether its document type declares entities; for readers that keep
// their document to themselves, the same measured on the text by a stream
// reader. Fuzzer thread only.

#include <QtCore/QString>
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

// Traps when a document the pass let through breaks its promise: nested
// deeper than maxDepth, or with entities declared.
inline void checkAcceptedDocument(const QDomDocument& document, int maxDepth)
{
    if (domDepth(document) > maxDepth)
        __builtin_trap();
    if (!document.doctype().entities().isEmpty())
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

inline TextShape textShape(const QString& text)
{
    TextShape shape;
    QXmlStreamReader reader(text);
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

// Traps when a reader accepted a text whose shape the pass refuses.
inline void checkAcceptedText(const QString& text, int maxDepth)
{
    const TextShape shape = textShape(text);
    if (shape.depth > maxDepth || shape.entities)
        __builtin_trap();
}

} // namespace KyFuzz

#endif // KYFUZZXML_H
