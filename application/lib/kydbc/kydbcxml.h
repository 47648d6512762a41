#ifndef KYDBCXML_H
#define KYDBCXML_H

#include "kydbc_global.h"

#include <QtCore/QString>
#include <QtCore/QStringRef>
#include <QtXml/QDomDocument>

// XML namespaces the database readers match element names against
// (by URI, never by prefix).
namespace KyDBCXmlNamespace {
// ASAM FIBEX: the FIBEX elements proper.
KYDBC_EXPORT extern const QString Fibex;
// ASAM common elements (names, descriptions, compu methods, units).
KYDBC_EXPORT extern const QString Asam;
// ASAM FIBEX FlexRay elements.
KYDBC_EXPORT extern const QString FibexFlexRay;
// W3C XML Schema instance.
KYDBC_EXPORT extern const QString XmlSchemaInstance;
// AUTOSAR schema release 4.
KYDBC_EXPORT extern const QString Autosar4;
} // namespace KyDBCXmlNamespace

// Reads an XML database file into document with namespace processing. A
// document type declaration that declares entities is refused before any
// of it is expanded (no external entity is ever fetched and nested internal
// ones cannot blow up): those files are not network descriptions. So is a
// document with elements nested more than kyMaxDatabaseXmlDepth levels
// deep (the document element is level 1), refused before it is parsed. On
// failure errorMessage, errorLine and errorColumn describe the trouble.
// Deepest nesting of elements kyReadDatabaseXml accepts: far beyond any
// FIBEX or AUTOSAR database (a dozen or two levels).
constexpr int kyMaxDatabaseXmlDepth = 256;

KYDBC_EXPORT bool kyReadDatabaseXml(const QByteArray& bytes, QDomDocument& document, QString& errorMessage,
                                    int& errorLine, int& errorColumn);

// Releases a document that nobody else holds on another thread: a large
// document takes a tenth of its parse to free, which the loading (GUI)
// thread need not wait for. The next kyReadDatabaseXml waits until it is
// freed rather than compete with it for the allocator.
KYDBC_EXPORT void kyReleaseDocumentLater(QDomDocument& document);

// Decimals that print the number a decimal text stands for in full, as the
// DBC reader counts them for a factor or offset: the digits after the point
// plus one for the point (0.25 gives 3, 1 gives 0), moved by an exponent
// (1e-3 gives 3), at most up to the 14th significant digit.
KYDBC_EXPORT int kyDecimalCount(const QStringRef& text);
inline int kyDecimalCount(const QString& text) { return kyDecimalCount(QStringRef(&text)); }

#endif // KYDBCXML_H
