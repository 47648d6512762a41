#ifndef KYXMLDOCUMENT_H
#define KYXMLDOCUMENT_H

#include "kylib_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtXml/QDomDocument>

// The depth of nesting the readers of outside XML allow unless they say
// otherwise: no description, list or metadata file comes near it.
constexpr int kyMaxXmlDepth = 256;

// Parses XML that comes from outside (a database file, a camera's
// description) into document, with namespace processing unless told
// otherwise, after a first pass that refuses what the document parser should
// never see:
// - a document type declaration that declares entities, before any of it
//   is expanded (no external entity is ever fetched, nested internal ones
//   cannot blow up);
// - elements nested more than maxDepth levels deep (the document element
//   is level 1): the document parser recurses per level, every node it adds
//   walks up to the document (the square of the depth in all), and the
//   document frees its nodes recursively, so a few tens of thousands of
//   levels overflow the stack.
// The bytes are decoded by their XML declaration (UTF-8 without one); an
// encoding Qt has no codec for is refused ("unsupported encoding <name>",
// line 1). The pass and the document parser read the same characters, so
// whatever the parser accepts the pass has read to its end.
// On failure the document is empty and errorMessage, errorLine and
// errorColumn describe the trouble. Any thread.
KYLIB_EXPORT bool kyReadXmlDocument(const QByteArray& bytes, int maxDepth, QDomDocument& document,
                                    QString& errorMessage, int& errorLine, int& errorColumn,
                                    bool namespaceProcessing = true);

// The same for a text decoded already (a peer's UTF-8 text): the encoding
// its declaration names is not looked at.
KYLIB_EXPORT bool kyReadXmlDocument(const QString& text, int maxDepth, QDomDocument& document,
                                    QString& errorMessage, int& errorLine, int& errorColumn,
                                    bool namespaceProcessing = true);

// The same for a file this program saved (a project, a session's metadata,
// settings), here or on Windows, where Qt declares its locale codec as
// "System", which no other machine knows: bytes declaring an encoding Qt has
// no codec for are read as UTF-8 when they are valid UTF-8, else as the
// Western Windows code page.
KYLIB_EXPORT bool kyReadSavedXmlDocument(const QByteArray& bytes, int maxDepth, QDomDocument& document,
                                         QString& errorMessage, int& errorLine, int& errorColumn,
                                         bool namespaceProcessing = true);

#endif // KYXMLDOCUMENT_H
