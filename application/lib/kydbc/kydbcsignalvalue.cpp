#include "kydbcsignalvalue.h"

#include "kycandbc.h"
#include "kydbcmessage.h"
#include "kydbcsignal.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// "%.*f" of value as QString::asprintf prints it, through std::to_chars,
// which costs a fraction of it; false (text untouched) for the cases where
// the two may differ, left to asprintf: not finite; an exact half at the
// last decimal (asprintf rounds it away from zero, to_chars to even); a
// negative value printed as zeros (asprintf drops the sign).
bool printFixed(double value, int precision, QString& text)
{
    if (!std::isfinite(value) || precision > 40)
        return false;
    // An exact half at the last decimal needs a fraction of exactly one
    // half in value * 2^precision (scaling by a power of two is exact).
    const double scaled = std::ldexp(value, precision);
    if (std::fabs(scaled - std::trunc(scaled)) == 0.5)
        return false;
    char buffer[400]; // 309 integer digits at most, sign, point, 40 decimals
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    if (result.ec != std::errc())
        return false;
    const int length = int(result.ptr - buffer);
    if (buffer[0] == '-') {
        int i = 1;
        while (i < length && (buffer[i] == '0' || buffer[i] == '.'))
            ++i;
        if (i == length)
            return false;
    }
    // Reuses the text's buffer while no other holder shares it.
    text.resize(length);
    QChar* out = text.data();
    for (int i = 0; i < length; ++i)
        out[i] = QLatin1Char(buffer[i]);
    return true;
}

} // namespace

KyDBCSignalValue::KyDBCSignalValue() = default;

KyDBCSignalValue::~KyDBCSignalValue() = default;

const QString KyDBCSignalValue::getObjectText()
{
    return QStringLiteral("DBC Value %1").arg(m_value);
}

QString KyDBCSignalValue::getFormatedValue() const
{
    if (m_numberPending)
        printNumber();
    if (m_unitSuffix.isEmpty())
        return m_text;
    return m_text + m_unitSuffix;
}

void KyDBCSignalValue::reset()
{
    m_lastUpdateTime = -1;
    m_updated = false;
    m_lastRawValue = 0;
    m_value = 0.0;
    m_backtraceRawValue = 0;
    m_backtraceValue = 0.0;
    m_trackChangeCount = 0;
    m_backtraceValueHasChanged = 0;
    m_text.clear();
    m_numberPending = false;
    m_unitSuffix.clear();
}

bool KyDBCSignalValue::lookupValueText(KyDBCSignal* signal, quint64 raw)
{
    if (signal->m_valueDescriptions.isEmpty())
        return false;
    KyCANDBC* dbc = signal->getCANDBC();
    if (!dbc || dbc->getDisableSymbolTranslation())
        return false;
    auto it = signal->m_valueDescriptions.constFind(int(quint32(raw)));
    if (it == signal->m_valueDescriptions.constEnd() || it.value().isEmpty())
        return false;
    setText(it.value());
    m_unitSuffix.clear();
    return true;
}

void KyDBCSignalValue::printNumber() const
{
    m_numberPending = false;
    const int decimals = m_decimals;
    const qint64 steps = m_steps;
    // Fast path: a rounded value is a whole number of steps, printed with a
    // decimal point (the same text as "%.*f" of the value).
    if (steps != KyDBCSignal::NotRounded && decimals <= 9) {
        quint64 a = steps < 0 ? quint64(0) - quint64(steps) : quint64(steps);
        char16_t buffer[40];
        int pos = 40;
        for (int i = 0; i < decimals; ++i) {
            buffer[--pos] = char16_t(u'0' + a % 10);
            a /= 10;
        }
        if (decimals > 0)
            buffer[--pos] = u'.';
        do {
            buffer[--pos] = char16_t(u'0' + a % 10);
            a /= 10;
        } while (a);
        if (steps < 0)
            buffer[--pos] = u'-';
        const int length = 40 - pos;
        // Reuses the text's buffer while no other holder shares it.
        m_text.resize(length);
        std::memcpy(m_text.data(), buffer + pos, size_t(length) * sizeof(char16_t));
        return;
    }
    const int precision = decimals < 0 ? 6 : decimals;
    if (printFixed(m_value, precision, m_text))
        return;
    m_text = QString::asprintf("%.*f", precision, m_value);
}

bool KyDBCSignalValue::update(KyDBCSignal* signal, qint64 time, quint64 raw, const QString& text)
{
    if (!beginUpdate(time, raw))
        return false;
    setText(text);
    m_unitSuffix.clear();
    m_lastRawValue = raw;
    m_value = signal->calculateScaledValue(raw);
    return true;
}

bool KyDBCSignalValue::updateBacktrace(KyDBCSignal* signal, qint64 time, quint64 raw)
{
    bool result = m_continuousUpdate;
    if (!hasText()) {
        // First update of the pass: it gives the texts and the value.
        setNumeric(signal, raw);
        m_lastRawValue = raw;
    } else if (raw != m_lastRawValue && m_backtraceValueHasChanged == 0) {
        m_backtraceValueHasChanged = 1;
    }
    if (raw != m_backtraceRawValue || !m_updated) {
        m_backtraceRawValue = raw;
        m_backtraceValue = signal->calculateScaledValue(raw);
        result = true;
    }
    m_lastUpdateTime = time;
    m_updated = true;
    return result;
}

bool KyDBCSignalValue::updateBacktrace(KyDBCSignal* signal, qint64 time, quint64 raw, const QString& text)
{
    bool result = m_continuousUpdate;
    const double scaled = signal->calculateScaledValue(raw);
    if (!hasText()) {
        setText(text);
        m_unitSuffix.clear();
        m_lastRawValue = raw;
        m_value = scaled;
    } else if (raw != m_lastRawValue && m_backtraceValueHasChanged == 0) {
        m_backtraceValueHasChanged = 1;
    }
    if (raw != m_backtraceRawValue || !m_updated) {
        m_backtraceRawValue = raw;
        m_backtraceValue = scaled;
        result = true;
    }
    m_lastUpdateTime = time;
    m_updated = true;
    return result;
}
