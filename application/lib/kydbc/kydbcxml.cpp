#include "kydbcxml.h"

#include <QtCore/QRunnable>
#include <QtCore/QThreadPool>
#include <QtCore/QXmlStreamReader>

#include <limits>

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

void kyReleaseDocumentLater(QDomDocument& document)
{
    QDomDocument taken = document;
    document = QDomDocument();
    QThreadPool::globalInstance()->start([taken]() mutable { taken = QDomDocument(); });
}

bool kyReadDatabaseXml(const QByteArray& bytes, QDomDocument& document, QString& errorMessage, int& errorLine,
                       int& errorColumn)
{
    // UTF-8 and its subset ASCII are decoded here at once; the readers' own
    // decoding goes through a codec per block (ICU for "ASCII", which
    // generated files often declare) and costs as much as the parse.
    const QByteArray encoding = declaredEncoding(bytes);
    const bool decodeHere = (encoding.isEmpty() || encoding == "utf-8" || encoding == "ascii" || encoding == "us-ascii")
        && !bytes.startsWith("\xFE\xFF") && !bytes.startsWith("\xFF\xFE");
    const QString text = decodeHere ? QString::fromUtf8(bytes) : QString();

    // The prolog is read with a stream reader up to the first element: a
    // DTD shows there with its entity declarations, which the stream reader
    // reports without expanding or fetching anything.
    {
        QXmlStreamReader prolog;
        if (decodeHere)
            prolog.addData(text);
        else
            prolog.addData(bytes);
        while (!prolog.atEnd()) {
            const QXmlStreamReader::TokenType token = prolog.readNext();
            if (token == QXmlStreamReader::DTD
                && (!prolog.entityDeclarations().isEmpty() || prolog.text().contains(QLatin1String("<!ENTITY")))) {
                errorMessage = QStringLiteral("entity declarations are not accepted");
                errorLine = int(prolog.lineNumber());
                errorColumn = int(prolog.columnNumber());
                return false;
            }
            if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::Invalid)
                break;
        }
    }
    errorLine = 0;
    errorColumn = 0;
    if (decodeHere) {
        QXmlStreamReader reader(text);
        return document.setContent(&reader, true, &errorMessage, &errorLine, &errorColumn);
    }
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
    int exponentAt = token.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
    if (exponentAt < 0)
        exponentAt = token.size();
    qint64 exponent = 0;
    if (exponentAt < token.size()) {
        bool ok = false;
        exponent = token.mid(exponentAt + 1).toInt(&ok);
        if (!ok)
            exponent = 0;
    }
    const int point = token.left(exponentAt).indexOf(QLatin1Char('.'));
    const int fraction = point < 0 ? 0 : exponentAt - point - 1; // digits after the point
    int significant = 0;
    for (int i = 0; i < exponentAt; ++i) {
        const QChar c = token.at(i);
        if (c.isDigit() && (significant > 0 || c != QLatin1Char('0')))
            ++significant;
    }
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

