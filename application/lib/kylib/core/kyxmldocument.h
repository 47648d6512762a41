#ifndef KYXMLDOCUMENT_H
#define KYXMLDOCUMENT_H

#include "kylib_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtXml/QDomDocument>

// Parses XML that comes from outside (a database file, a camera's
// description) into document, with namespace processing, after a first
// pass that refuses what the document parser should never see:
// - a document type declaration that declares entities, before any of it
//   is expanded (no external entity is ever fetched, nested internal ones
//   cannot blow up);
// - elements nested more than maxDepth levels deep (the document element
//   is level 1): the document parser recurses per level, every node it adds
//   walks up to the document (the square of the depth in all), and the
//   document frees its nodes recursively, so a few tens of thousands of
//   levels overflow the stack.
// On failure errorMessage, errorLine and errorColumn describe the trouble.
// Any thread.
KYLIB_EXPORT bool kyReadXmlDocument(const QByteArray& bytes, int maxDepth, QDomDocument& document,
                                    QString& errorMessage, int& errorLine, int& errorColumn);

#endif // KYXMLDOCUMENT_H
