#include "kydbcxml.h"

#include "kyxmldocument.h"

#include <QtCore/QMutex>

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

    // Nesting past kyMaxDatabaseXmlDepth is refused: no network
    // description comes near that depth.
    return kyReadXmlDocument(bytes, kyMaxDatabaseXmlDepth, document, errorMessage, errorLine, errorColumn);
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

