#include "kydbcxml.h"

#include <QtCore/QMutex>
#include <QtCore/QXmlStreamReader>

#include <cstring>
#include <future>
#include <limits>
#include <memory>

namespace KyDBCXmlNamespace {
const QString Fibex = QStringLiteral("http://www.asam.net/xml/fbx");
const QString Asam = QStringLiteral("http://www.asam.net/xml");
const QString FibexFlexRay = QStringLiteral("http://www.asam.net/xml/fbx/flexray");
const QString XmlSchemaInstance = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
const QString Autosar4 = QStringLiteral("http://autosar.org/schema/r4.0");
} // namespace KyDBCXmlNamespace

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

} // namespace

namespace {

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

// Whether the structure pass of kyReadDatabaseXml has nothing to refuse in
// these bytes (an ASCII-compatible encoding): read as markup, they declare
// nothing (no "<!" but comments and CDATA sections, so no document type)
// and nest elements at most kyMaxDatabaseXmlDepth deep, an empty element
// counting as a level (the stream reader reports it as a start and an end).
// Exact wherever the text is well-formed, which is as far as the pass and
// the document parser read; past the first fault the answer may go either
// way, and false only sends the bytes through the pass, which decides as
// before. A tenth of the pass's cost: no decoding, no tokens.
bool withinStructureBounds(const char* p, const char* end)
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
            if (++depth > kyMaxDatabaseXmlDepth)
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

QMutex releaseMutex;
// The freeing of the document released last; guarded by releaseMutex.
std::future<void> release;

// Waits until the document released last is freed. Called with
// releaseMutex held.
void waitForRelease()
{
    if (release.valid())
        release.wait();
}

} // namespace

void kyReleaseDocumentLater(QDomDocument& document)
{
    // The only reference left is the one the thread drops.
    const auto taken = std::make_shared<QDomDocument>(document);
    document = QDomDocument();
    QMutexLocker lock(&releaseMutex);
    waitForRelease();
    release = std::async(std::launch::async, [taken]() { *taken = QDomDocument(); });
}

bool kyReadDatabaseXml(const QByteArray& bytes, QDomDocument& document, QString& errorMessage, int& errorLine,
                       int& errorColumn)
{
    // A document still being freed would compete with this parse for the
    // allocator's lock, slowing both more than the wait does.
    {
        QMutexLocker lock(&releaseMutex);
        waitForRelease();
    }

    // UTF-8 and its subset ASCII are decoded as UTF-8 by Qt's own decoder;
    // the readers' decoding by declared name goes through a codec (ICU for
    // "ASCII", which generated files often declare) that costs as much as
    // the parse.
    const QByteArray encoding = declaredEncoding(bytes);
    const bool utf8 = (encoding.isEmpty() || encoding == "utf-8" || encoding == "ascii" || encoding == "us-ascii")
        && !bytes.startsWith("\xFE\xFF") && !bytes.startsWith("\xFF\xFE");

    // A first pass with a stream reader refuses what the document parser
    // should never see (UTF-8 bytes skip it when a scan of their markup
    // finds nothing it could refuse). A DTD shows in the prolog with its entity
    // declarations, which the stream reader reports without expanding or
    // fetching anything. Elements nested deeper than kyMaxDatabaseXmlDepth
    // are refused: every node the document parser adds walks up to the
    // document (the square of the depth in all: 20,000 levels take seconds),
    // the document's nodes free themselves recursively (a few hundred
    // thousand levels overflow the freeing thread's stack), and no network
    // description comes near that depth. The reader gets the file
    // in pieces: it decodes all it is given at once, and a file refused in
    // its prolog need not be decoded further. Trouble the document parser
    // reports better (a file that is not well-formed) ends this pass
    // without a verdict.
    if (!utf8 || !withinStructureBounds(bytes.constData(), bytes.constData() + bytes.size())) {
        constexpr int firstPiece = 4096;
        constexpr int piece = 1 << 20;
        const std::unique_ptr<QXmlStreamReader> reader = streamReader(bytes.left(firstPiece), utf8);
        QXmlStreamReader& pass = *reader;
        // Nothing the readers look at is decided by namespaces here.
        pass.setNamespaceProcessing(false);
        int given = qMin(firstPiece, bytes.size());
        int depth = 0;
        for (;;) {
            const QXmlStreamReader::TokenType token = pass.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (++depth > kyMaxDatabaseXmlDepth) {
                    errorMessage =
                        QStringLiteral("elements are nested more than %1 levels deep").arg(kyMaxDatabaseXmlDepth);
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

// Decimals that print the number a factor or offset text stands for in
// full: as many as the text shows after its point, one more for the point
// itself (0.25 gives 3, 1 gives 0), moved by its exponent (9.53E-007 gives
// 10, 1e-3 gives 3, 1.5e2 gives 0). A double keeps 15 significant digits of
// a decimal text, the last of them blurred by binary error once multiplied:
// the count stops at the 14th significant digit.
int kyDecimalCount(const QStringRef& token)
{
    // One pass up to the exponent: the point and the significant digits.
    const int size = token.size();
    int exponentAt = size;
    int point = -1;
    int significant = 0;
    for (int i = 0; i < size; ++i) {
        const QChar c = token.at(i);
        if (c == QLatin1Char('e') || c == QLatin1Char('E')) {
            exponentAt = i;
            break;
        }
        if (c == QLatin1Char('.')) {
            if (point < 0)
                point = i;
        } else if (c.isDigit() && (significant > 0 || c != QLatin1Char('0'))) {
            ++significant;
        }
    }
    qint64 exponent = 0;
    if (exponentAt < size) {
        bool ok = false;
        exponent = token.mid(exponentAt + 1).toInt(&ok);
        if (!ok)
            exponent = 0;
    }
    const int fraction = point < 0 ? 0 : exponentAt - point - 1; // digits after the point
    qint64 count = fraction + (point < 0 ? 0 : 1) - exponent;
    if (significant > 0) {
        // Position of the 14th significant digit.
        const qint64 lastKept = fraction - exponent - significant + std::numeric_limits<double>::digits10 - 1;
        count = qMin(count, lastKept);
    }
    // Even the smallest double has no digit after this position.
    constexpr int lastDigit = std::numeric_limits<double>::max_digits10 - std::numeric_limits<double>::min_exponent10;
    return int(qBound(qint64(0), count, qint64(lastDigit)));
}

