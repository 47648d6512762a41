/*
 * Colours JavaScript source one text block at a time, as QSyntaxHighlighter requests it. The
 * constructor fills the word sets and the colour table, and highlightBlock() runs a character
 * state machine over the line that looks words up in them. A second pass then lays the search mark
 * over the token colours. What has to outlive a line is kept with its block: the brace depth and
 * an open comment in the block state, which the next block starts from, and the brace positions in
 * the block's user data.
 */
#include "jshighlighter.h"

#include <QtGui/QTextCharFormat>

JSHighlighter::JSHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document)
{
    for (const char* word : {"break", "case", "catch", "continue", "default", "delete", "do", "else", "finally",
                             "for", "function", "if", "in", "instanceof", "new", "return", "switch", "this",
                             "throw", "try", "typeof", "var", "void", "while", "with", "true", "false", "null"})
        m_keywords.insert(QLatin1String(word));
    // Matched as bare words wherever they stand, so a script's own variable called name or index
    // gets this colour too.
    for (const char* word :
         {"Object", "prototype", "create", "defineProperty", "defineProperties", "getOwnPropertyDescriptor", "keys",
          "getOwnPropertyNames", "constructor", "__parent__", "__proto__", "__defineGetter__", "__defineSetter__",
          "eval", "hasOwnProperty", "isPrototypeOf", "__lookupGetter__", "__lookupSetter__", "__noSuchMethod__",
          "propertyIsEnumerable", "toSource", "toLocaleString", "toString", "unwatch", "valueOf", "watch",
          "Function", "arguments", "arity", "caller", "length", "name", "apply", "bind", "call", "String",
          "fromCharCode", "charAt", "charCodeAt", "concat", "indexOf", "lastIndexOf", "localCompare", "match",
          "quote", "replace", "search", "slice", "split", "substr", "substring", "toLocaleLowerCase",
          "toLocaleUpperCase", "toLowerCase", "toUpperCase", "trim", "trimLeft", "trimRight", "Array", "isArray",
          "index", "input", "pop", "push", "reverse", "shift", "sort", "splice", "unshift", "join", "filter",
          "forEach", "every", "map", "some", "reduce", "reduceRight", "RegExp", "global", "ignoreCase",
          "lastIndex", "multiline", "source", "exec", "test", "JSON", "parse", "stringify", "decodeURI",
          "decodeURIComponent", "encodeURI", "encodeURIComponent", "isFinite", "isNaN", "parseFloat", "parseInt",
          "Infinity", "NaN", "undefined", "Math", "E", "LN2", "LN10", "LOG2E", "LOG10E", "PI", "SQRT1_2", "SQRT2",
          "abs", "acos", "asin", "atan", "atan2", "ceil", "cos", "exp", "floor", "log", "max", "min", "pow",
          "random", "round", "sin", "sqrt", "tan", "document", "window", "navigator", "userAgent"})
        m_builtIns.insert(QLatin1String(word));
    // One default per role; highlightBlock() reads them with value(), which yields an invalid
    // colour for a role that has no entry.
    m_colors.insert(Comment, QColor(QStringLiteral("#808080")));
    m_colors.insert(Number, QColor(QStringLiteral("#008000")));
    m_colors.insert(String, QColor(QStringLiteral("#800000")));
    m_colors.insert(Operator, QColor(QStringLiteral("#808000")));
    m_colors.insert(Keyword, QColor(QStringLiteral("#000080")));
    m_colors.insert(BuiltIn, QColor(QStringLiteral("#008080")));
    m_colors.insert(MarkText, QColor(QStringLiteral("#000000")));
    m_colors.insert(MarkBackground, QColor(QStringLiteral("#ffff00")));
}

JSHighlighter::~JSHighlighter() = default;

void JSHighlighter::highlightBlock(const QString& text)
{
    // Number and String hide the colour roles of the same name inside this function, hence the
    // JSHighlighter:: prefix further down. BlockComment has the value 4, the number used for it in
    // the block state.
    enum State { Start, Number, Identifier, String, BlockComment, RegExp };

    const int previous = previousBlockState();
    int depth = 0;
    State state = Start;
    // The state is -1 when there is no previous block or it has not been highlighted yet.
    // Otherwise the low four bits hold the comment flag and the rest the depth: 36 means depth 2
    // inside a comment.
    if (previous >= 0) {
        depth = previous >> 4;
        if ((previous & 15) == 4)
            state = BlockComment;
    }

    QList<int> braces;
    const int n = text.length();
    // Stays 0 for a comment continued from the previous block, so its colour begins at the start
    // of the line.
    int start = 0;
    int i = 0;
    auto at = [&text, n](int pos) { return pos < n ? text.at(pos) : QChar(); };

    // Runs one step past the last character. There at() gives a null character, which ends a
    // number or word reaching the end of the line so that it is still coloured.
    while (i <= n) {
        const QChar ch = at(i);
        const QChar next = (i + 1 < n) ? text.at(i + 1) : QChar();
        switch (state) {
        case Start:
            start = i;
            if (ch.isSpace()) {
                ++i;
            } else if (ch.isDigit()) {
                state = Number;
                ++i;
            } else if (ch.isLetter() || ch == QLatin1Char('_')) {
                state = Identifier;
                ++i;
            } else if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
                state = String;
                ++i;
            } else if (ch == QLatin1Char('/') && next == QLatin1Char('*')) {
                state = BlockComment;
                i += 2;
            } else if (ch == QLatin1Char('/') && next == QLatin1Char('/')) {
                setFormat(i, n - i, m_colors.value(Comment));
                // Ends the loop, since nothing after "//" needs scanning.
                i = n + 1;
            } else if (ch == QLatin1Char('/')) {
                state = RegExp;
                ++i;
            } else {
                // Everything not recognised above counts as an operator, including "." and ";".
                // Brackets of all three kinds keep the default colour.
                if (!QStringLiteral("(){}[]").contains(ch)) {
                    if (i < n)
                        setFormat(i, 1, m_colors.value(Operator));
                } else if (ch == QLatin1Char('{') || ch == QLatin1Char('}')) {
                    // Reached only in the Start state, so braces inside strings, comments and
                    // regular expressions are neither recorded nor counted.
                    braces.append(i);
                    depth += ch == QLatin1Char('{') ? 1 : -1;
                }
                ++i;
            }
            break;
        case Number:
            if (ch.isDigit()) {
                ++i;
            } else {
                // Position i is not advanced: the character that ended the number is examined
                // again in Start. Only digits belong to a number, so 1.5 is coloured as number,
                // operator, number.
                setFormat(start, i - start, m_colors.value(JSHighlighter::Number));
                state = Start;
            }
            break;
        case Identifier:
            if (ch.isLetter() || ch.isDigit() || ch == QLatin1Char('_')) {
                ++i;
            } else {
                const QString word = text.mid(start, i - start);
                if (m_keywords.contains(word))
                    setFormat(start, i - start, m_colors.value(Keyword));
                else if (m_builtIns.contains(word))
                    setFormat(start, i - start, m_colors.value(BuiltIn));
                state = Start;
            }
            break;
        case String:
            // Only the quote that opened the string closes it, so an apostrophe inside double
            // quotes does not. A string still open at the end of the line stays uncoloured and is
            // not carried into the next block.
            if (i < n && ch == text.at(start) && (i == 0 || text.at(i - 1) != QLatin1Char('\\'))) {
                setFormat(start, i - start + 1, m_colors.value(JSHighlighter::String));
                state = Start;
            }
            ++i;
            break;
        case BlockComment:
            if (ch == QLatin1Char('*') && next == QLatin1Char('/')) {
                setFormat(start, i + 2 - start, m_colors.value(Comment));
                state = Start;
                i += 2;
            } else {
                ++i;
            }
            break;
        case RegExp:
            if (i < n && ch == QLatin1Char('/') && (i == 0 || text.at(i - 1) != QLatin1Char('\\'))) {
                setFormat(start, i - start + 1, m_colors.value(JSHighlighter::String));
                state = Start;
            }
            ++i;
            break;
        }
    }

    const bool inComment = state == BlockComment;
    // The loop colours a comment only at its closing, so the part still open at the end of the
    // line is done here.
    if (inComment)
        setFormat(start, n - start, m_colors.value(Comment));

    // Must come after the scan, since a later setFormat() on the same characters would replace the
    // mark.
    if (!markString.isEmpty()) {
        QTextCharFormat mark;
        mark.setBackground(m_colors.value(MarkBackground));
        mark.setForeground(m_colors.value(MarkText));
        int pos = text.indexOf(markString, 0, markCaseSensitivity);
        while (pos >= 0) {
            QTextCharFormat combined = format(pos);
            for (int k = 0; k < markString.length() && pos + k < n; ++k) {
                // Merged one character at a time, because a match may span tokens with different
                // formats.
                combined = format(pos + k);
                combined.merge(mark);
                setFormat(pos + k, 1, combined);
            }
            // Advances by one, so overlapping matches are marked as well: "aa" is found twice in
            // "aaa".
            pos = text.indexOf(markString, pos + 1, markCaseSensitivity);
        }
    }

    // The cast is unchecked, so nothing else may attach user data of another type to this
    // document's blocks.
    auto* data = static_cast<JSBlockData*>(currentBlockUserData());
    if (!braces.isEmpty()) {
        if (!data) {
            data = new JSBlockData;
            // The text block takes ownership of the object and deletes it.
            setCurrentBlockUserData(data);
        }
        data->braces = braces;
    } else if (data) {
        // Without this, a line whose braces were deleted would keep their old positions.
        data->braces.clear();
    }

    setCurrentBlockState(depth * 16 + (inComment ? 4 : 0));
}
