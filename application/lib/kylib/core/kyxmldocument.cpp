#include "kyxmldocument.h"

#include <QtCore/QXmlStreamReader>

#include <cstring>
#include <memory>

namespace {

// The encoding named by the XML declaration, in lower case; empty without
// one.
QByteArray declaredEncoding(const QByteArray& bytes)
{
    int start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (bytes.mid(start, 5) != "<?xml")
        return QByteArray();
    const int end = bytes.indexOf("?>", start);
    if (end < 0)
        return QByteArray();
    const QByteArray declaration = bytes.mid(start, end - start);
    const int at = declaration.indexOf("encoding");
    if (at < 0)
        return QByteArray();
    int quote = at + 8;
    while (quote < declaration.size() && declaration.at(quote) != '"' && declaration.at(quote) != '\'')
        ++quote;
    if (quote >= declaration.size())
        return QByteArray();
    const int close = declaration.indexOf(declaration.at(quote), quote + 1);
    return close < 0 ? QByteArray() : declaration.mid(quote + 1, close - quote - 1).trimmed().toLower();
}

// A stream reader over bytes taken as UTF-8 whatever their declaration
// names. Made from a string, the reader fixes its decoder to UTF-8 and
// ignores the declared encoding; bytes added later are decoded by it once
// (a reader made from the decoded file encodes it to UTF-8 again first).
// Other bytes are decoded by their declaration.
std::unique_ptr<QXmlStreamReader> streamReader(const QByteArray& bytes, bool utf8)
{
    std::unique_ptr<QXmlStreamReader> reader(utf8 ? new QXmlStreamReader(QString()) : new QXmlStreamReader());
    reader->addData(bytes);
    return reader;
}

// The end of the first occurrence of marker (of size n) at or after p, or
// null.
const char* pastMarker(const char* p, const char* end, const char* marker, size_t n)
{
    for (;;) {
        const auto* at = static_cast<const char*>(std::memchr(p, marker[0], size_t(end - p)));
        if (!at || size_t(end - at) < n)
            return nullptr;
        if (std::memcmp(at, marker, n) == 0)
            return at + n;
        p = at + 1;
    }
}

// Whether the first pass of kyReadXmlDocument has nothing to refuse in
// these bytes (an ASCII-compatible encoding): read as markup, they declare
// nothing (no "<!" but comments and CDATA sections, so no document type)
// and nest elements at most maxDepth deep, an empty element counting as a
// level (the stream reader reports it as a start and an end). Exact
// wherever the text is well-formed, which is as far as the pass and the
// document parser read; past the first fault the answer may go either way,
// and false only sends the bytes through the pass, which decides as
// before. A fraction of the pass's cost: no decoding, no tokens.
bool withinStructureBounds(const char* p, const char* end, int maxDepth)
{
    int depth = 0;
    for (;;) {
        p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        if (!p || ++p == end)
            return true;
        if (*p == '/') { // an end tag
            --depth;
            continue;
        }
        if (*p == '?') { // a processing instruction, the declaration too
            p = pastMarker(p + 1, end, "?>", 2);
        } else if (*p == '!') {
            if (end - p >= 3 && std::memcmp(p, "!--", 3) == 0)
                p = pastMarker(p + 3, end, "-->", 3);
            else if (end - p >= 8 && std::memcmp(p, "![CDATA[", 8) == 0)
                p = pastMarker(p + 8, end, "]]>", 3);
            else
                return false; // a document type or another declaration
        } else {
            // A start tag, to its ">" outside quoted attribute values.
            if (++depth > maxDepth)
                return false;
            char last = 0;
            while (p != end && *p != '>') {
                if (*p == '"' || *p == '\'') {
                    const char* close = static_cast<const char*>(std::memchr(p + 1, *p, size_t(end - p - 1)));
                    if (!close)
                        return true;
                    p = close;
                }
                last = *p++;
            }
            if (last == '/')
                --depth;
        }
        if (!p || p == end)
            return true;
    }
}

} // namespace

bool kyReadXmlDocument(const QByteArray& bytes, int maxDepth, QDomDocument& document, QString& errorMessage,
                       int& errorLine, int& errorColumn)
{
    // UTF-8 and its subset ASCII are decoded as UTF-8 by Qt's own decoder;
    // the readers' decoding by declared name goes through a codec (ICU for
    // "ASCII", which generated files often declare) that costs as much as
    // the parse.
    const QByteArray encoding = declaredEncoding(bytes);
    const bool utf8 = (encoding.isEmpty() || encoding == "utf-8" || encoding == "ascii" || encoding == "us-ascii")
        && !bytes.startsWith("\xFE\xFF") && !bytes.startsWith("\xFF\xFE");

    // The first pass, with a stream reader: a DTD shows in the prolog with
    // its entity declarations, which the stream reader reports without
    // expanding or fetching anything; the depth is counted as the elements
    // open. The reader gets the bytes in pieces: it decodes all it is given
    // at once, and a document refused in its prolog need not be decoded
    // further. Trouble the document parser reports better (a document that
    // is not well-formed) ends this pass without a verdict. UTF-8 bytes
    // skip the pass when a scan of their markup finds nothing it could
    // refuse: the pass costs a fifth of the parse.
    if (!utf8 || !withinStructureBounds(bytes.constData(), bytes.constData() + bytes.size(), maxDepth)) {
        constexpr int firstPiece = 4096;
        constexpr int piece = 1 << 20;
        const std::unique_ptr<QXmlStreamReader> reader = streamReader(bytes.left(firstPiece), utf8);
        QXmlStreamReader& pass = *reader;
        // Nothing decided here depends on namespaces.
        pass.setNamespaceProcessing(false);
        int given = qMin(firstPiece, bytes.size());
        int depth = 0;
        for (;;) {
            const QXmlStreamReader::TokenType token = pass.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (++depth > maxDepth) {
                    errorMessage = QStringLiteral("elements are nested more than %1 levels deep").arg(maxDepth);
                    errorLine = int(pass.lineNumber());
                    errorColumn = int(pass.columnNumber());
                    return false;
                }
            } else if (token == QXmlStreamReader::EndElement) {
                --depth;
            } else if (token == QXmlStreamReader::Invalid
                       && pass.error() == QXmlStreamReader::PrematureEndOfDocumentError && given < bytes.size()) {
                pass.addData(bytes.mid(given, piece));
                given += piece;
            } else if (token == QXmlStreamReader::DTD
                       && (!pass.entityDeclarations().isEmpty() || pass.text().contains(QLatin1String("<!ENTITY")))) {
                errorMessage = QStringLiteral("entity declarations are not accepted");
                errorLine = int(pass.lineNumber());
                errorColumn = int(pass.columnNumber());
                return false;
            } else if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument) {
                break;
            }
        }
    }
    errorLine = 0;
    errorColumn = 0;
    if (utf8)
        return document.setContent(streamReader(bytes, true).get(), true, &errorMessage, &errorLine, &errorColumn);
    return document.setContent(bytes, true, &errorMessage, &errorLine, &errorColumn);
}
