#include "kyxmldocument.h"

#include <QtCore/QTextCodec>
#include <QtCore/QXmlStreamReader>

#include <cstring>
#include <memory>

namespace {

// The encoding named by the XML declaration, as written there (blanks
// around it trimmed); empty without one. offset and size, when given,
// receive where the name lies in bytes between its quotes.
QByteArray declaredEncoding(const QByteArray& bytes, int* offset = nullptr, int* size = nullptr)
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
    if (close < 0)
        return QByteArray();
    if (offset)
        *offset = start + quote + 1;
    if (size)
        *size = close - quote - 1;
    return declaration.mid(quote + 1, close - quote - 1).trimmed();
}

// The UTF-8 bytes of a text decoded already, their declaration naming
// UTF-8: the stream reader refuses a name Qt has no codec for even where it
// does not decode by it.
QByteArray utf8DeclaredAsUtf8(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    int offset = 0;
    int size = 0;
    const QByteArray encoding = declaredEncoding(bytes, &offset, &size);
    if (!encoding.isEmpty() && encoding.toLower() != "utf-8")
        bytes.replace(offset, size, "UTF-8");
    return bytes;
}

// Whether the bytes are read as UTF-8: declared so (ASCII, its subset,
// too), or not declared at all, and no UTF-16 byte order mark.
bool readAsUtf8(const QByteArray& bytes)
{
    const QByteArray encoding = declaredEncoding(bytes).toLower();
    return (encoding.isEmpty() || encoding == "utf-8" || encoding == "ascii" || encoding == "us-ascii")
        && !bytes.startsWith("\xFE\xFF") && !bytes.startsWith("\xFF\xFE");
}

// A stream reader over bytes taken as UTF-8 whatever their declaration
// names. Made from a string, the reader fixes its decoder to UTF-8 and does
// not decode by the declared encoding (it still refuses a name it has no
// codec for); bytes added later are decoded by it once (a reader made from
// the decoded file encodes it to UTF-8 again first). Other bytes are decoded
// by their declaration.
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

// The pass and the parse over bytes read as UTF-8 (utf8) or decoded by
// their declaration.
bool readXml(const QByteArray& bytes, bool utf8, int maxDepth, QDomDocument& document, QString& errorMessage,
             int& errorLine, int& errorColumn, bool namespaceProcessing)
{
    // The first pass, with a stream reader: a DTD shows in the prolog with
    // its entity declarations, which the stream reader reports without
    // expanding or fetching anything; the depth is counted as the elements
    // open. The reader gets the bytes in pieces: it decodes all it is given
    // at once, and a document refused in its prolog need not be decoded
    // further. A document that is not well-formed ends this pass where its
    // fault is; the document parser stops there as well and reports it.
    // UTF-8 bytes skip the pass when a scan of their markup finds nothing it
    // could refuse: the pass costs a fifth of the parse.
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
                    document = QDomDocument();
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
                document = QDomDocument();
                errorMessage = QStringLiteral("entity declarations are not accepted");
                errorLine = int(pass.lineNumber());
                errorColumn = int(pass.columnNumber());
                return false;
            } else if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument) {
                break;
            }
        }
    }
    // The document parser reads through a stream reader made as the pass's
    // was: both see the same characters, and trouble that ended the pass
    // ends the parse at the same place.
    errorLine = 0;
    errorColumn = 0;
    if (document.setContent(streamReader(bytes, utf8).get(), namespaceProcessing, &errorMessage, &errorLine,
                            &errorColumn))
        return true;
    document = QDomDocument(); // not the part read before the fault
    return false;
}

} // namespace

bool kyReadXmlDocument(const QByteArray& bytes, int maxDepth, QDomDocument& document, QString& errorMessage,
                       int& errorLine, int& errorColumn, bool namespaceProcessing)
{
    // UTF-8 and its subset ASCII are decoded as UTF-8 by Qt's own decoder;
    // the readers' decoding by declared name goes through a codec (ICU for
    // "ASCII", which generated files often declare) that costs as much as
    // the parse.
    const bool utf8 = readAsUtf8(bytes);
    if (!utf8) {
        int offset = 0;
        const QByteArray encoding = declaredEncoding(bytes, &offset);
        if (!encoding.isEmpty() && !QTextCodec::codecForName(encoding)) {
            document = QDomDocument();
            errorMessage = QStringLiteral("unsupported encoding %1").arg(QString::fromLatin1(encoding));
            errorLine = 1;
            errorColumn = offset + 1;
            return false;
        }
    }
    return readXml(bytes, utf8, maxDepth, document, errorMessage, errorLine, errorColumn, namespaceProcessing);
}

bool kyReadXmlDocument(const QString& text, int maxDepth, QDomDocument& document, QString& errorMessage,
                       int& errorLine, int& errorColumn, bool namespaceProcessing)
{
    return readXml(utf8DeclaredAsUtf8(text), true, maxDepth, document, errorMessage, errorLine, errorColumn,
                   namespaceProcessing);
}

bool kyReadSavedXmlDocument(const QByteArray& bytes, int maxDepth, QDomDocument& document, QString& errorMessage,
                            int& errorLine, int& errorColumn, bool namespaceProcessing)
{
    const QByteArray encoding = declaredEncoding(bytes);
    if (readAsUtf8(bytes) || encoding.isEmpty() || QTextCodec::codecForName(encoding))
        return kyReadXmlDocument(bytes, maxDepth, document, errorMessage, errorLine, errorColumn,
                                 namespaceProcessing);
    QTextCodec::ConverterState state;
    QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0)
        text = QTextCodec::codecForName("windows-1252")->toUnicode(bytes);
    return kyReadXmlDocument(text, maxDepth, document, errorMessage, errorLine, errorColumn, namespaceProcessing);
}
