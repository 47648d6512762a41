#ifndef JSHIGHLIGHTER_H
#define JSHIGHLIGHTER_H

#include "kylib_global.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QSyntaxHighlighter>
#include <QtGui/QTextBlockUserData>

// Per-block record of the highlighter: offsets within the block of the "{"
// and "}" met outside strings, comments and regular expressions, in text
// order. Owned by the block; the editor reads it for folding and brace
// matching.
class KYLIB_EXPORT JSBlockData : public QTextBlockUserData
{
public:
    QList<int> braces;
};

// Colours JavaScript one block at a time with a small lexer (keywords,
// built-in names, numbers, strings, regular expressions, comments and
// operators), paints every occurrence of a marked string, and records the
// braces of each block in its JSBlockData.
//
// Block state: brace depth at the end of the block times 16, plus 4 when the
// block ends inside a block comment; a negative previous state counts as
// depth 0 outside a comment. GUI thread only.
class KYLIB_EXPORT JSHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    enum ColorRole { Comment, Number, String, Operator, Keyword, BuiltIn, MarkText, MarkBackground };

    explicit JSHighlighter(QTextDocument* document);
    ~JSHighlighter() override;

    // The editor sets these and calls rehighlight(); empty marks nothing.
    QString markString;
    Qt::CaseSensitivity markCaseSensitivity = Qt::CaseInsensitive;

    QColor color(ColorRole role) const { return m_colors.value(role); }

protected:
    void highlightBlock(const QString& text) override;

private:
    QSet<QString> m_keywords;
    QSet<QString> m_builtIns;
    QHash<int, QColor> m_colors;
};

#endif // JSHIGHLIGHTER_H
