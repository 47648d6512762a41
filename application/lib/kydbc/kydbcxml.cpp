#include "kydbcxml.h"

#include <QtCore/QXmlStreamReader>

#include <limits>

namespace KyDBCXmlNamespace {
const QString Fibex = QStringLiteral("http://www.asam.net/xml/fbx");
const QString Asam = QStringLiteral("http://www.asam.net/xml");
const QString FibexFlexRay = QStringLiteral("http://www.asam.net/xml/fbx/flexray");
const QString XmlSchemaInstance = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
const QString Autosar4 = QStringLiteral("http://autosar.org/schema/r4.0");
} // namespace KyDBCXmlNamespace

bool kyReadDatabaseXml(const QByteArray& bytes, QDomDocument& document, QString& errorMessage, int& errorLine,
                       int& errorColumn)
{
    // The prolog is read with a stream reader up to the first element: a
    // DTD shows there with its entity declarations, which the stream reader
    // reports without expanding or fetching anything.
    {
        QXmlStreamReader prolog(bytes);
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

