// One parsed A2L FORMAT string ("%Length.Layout") and the text of a typed
// value printed by it. Plain value, any thread.
#ifndef A2LFORMAT_H
#define A2LFORMAT_H

#include "kyxcp_global.h"

#include <QtCore/QChar>
#include <QtCore/QString>

class A2lVariant;

class KYXCP_EXPORT A2lFormat
{
public:
    A2lFormat();

    // Width and precision are kept at most this large.
    static constexpr qint32 MaxWidth = 64;

    // Reads a FORMAT string: '%', width digits, optionally '.' and at least
    // one precision digit, optionally one trailing letter. Without a '.' a
    // width digit is required. On failure the format is invalid and a width
    // or precision read so far stays. A width or precision above MaxWidth
    // becomes MaxWidth and sets *bounded.
    bool parse(const QString& text, bool* bounded = nullptr);

    // The value printed by width and precision (printf style, padded left
    // with spaces); the letter and the valid flag play no part.
    QString toString(const A2lVariant& value) const;

    bool isValid() const { return m_valid; }
    int width() const { return m_width; }
    int precision() const { return m_precision; }
    // The trailing conversion letter, a null QChar when there was none.
    QChar letter() const { return m_letter; }

private:
    bool m_valid;
    qint32 m_width;
    qint32 m_precision;
    QChar m_letter;
};

#endif // A2LFORMAT_H
