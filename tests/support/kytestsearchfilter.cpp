/*
 * Matches records either with a text function from the test or with a script expression over
 * values read from each record. startSearch() sets the mode and the source for the evaluate()
 * calls that follow; the expression is built at the first record that has values and dropped by
 * stopSearch() or the next start.
 */
#include "kytestsearchfilter.h"

#include "kycanframedata.h"
#include "kysource.h"
#include "kytypeids.h"

// An empty values function is replaced by frameValues(), so evaluate() calls m_values unchecked;
// m_textMatch may stay empty, and then no text matches.
KyTestSearchFilter::KyTestSearchFilter(const QString& name, TextMatch textMatch, Values values)
    : m_name(name), m_textMatch(std::move(textMatch)), m_values(values ? std::move(values) : Values(&frameValues))
{
}

KyTestSearchFilter::~KyTestSearchFilter() = default;

QVariantMap KyTestSearchFilter::frameValues(KyData* data)
{
    if (!data || data->getTypeID() != KyTypeId::CANFrame)
        return QVariantMap();
    auto* frame = static_cast<KyCANFrameData*>(data);
    const QByteArray payload = frame->toByteArray();
    qint64 index = 0;
    // Big-endian over the first four bytes: 00 00 01 02 gives 258, an empty payload 0.
    for (int i = 0; i < qMin(4, payload.size()); ++i)
        index = (index << 8) | quint8(payload.at(i));
    return {{QStringLiteral("id"), double(frame->getId())}, {QStringLiteral("index"), double(index)}};
}

void KyTestSearchFilter::startSearch(SearchType type, bool triggerOnConditionStateChange, KySource* source)
{
    m_type = type;
    m_stateChange = triggerOnConditionStateChange;
    m_source = source;
    m_expression.reset();
    ++m_starts;
}

bool KyTestSearchFilter::evaluate(KyData* data, const QString& text, Qt::CaseSensitivity cs, QString& matchText,
                                  bool& abort)
{
    Q_UNUSED(cs)
    if (m_type == FreeTextSearch) {
        if (!m_textMatch || !m_textMatch(data, text))
            return false;
        matchText = m_name + QStringLiteral(": ") + text;
        return true;
    }
    const QVariantMap values = m_values(data);
    // A record without values is no match and leaves the expression and its state alone.
    if (values.isEmpty())
        return false;
    // The text and the value names of this first record stay in use until the expression is reset.
    if (!m_expression) {
        m_expression.reset(new KySearchExpression(text));
        m_expression->defineObject(QStringLiteral("Frame"), values.keys());
    }
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        m_expression->setValue(QStringLiteral("Frame"), it.key(), QJSValue(it.value().toDouble()));
    const KySearchExpression::Result result = m_expression->evaluate(data->getTimeStampInUs());
    if (result == KySearchExpression::Timeout || result == KySearchExpression::Error) {
        if (KyComponent* component = qobject_cast<KyComponent*>(m_source))
            component->logMessage(result == KySearchExpression::Timeout
                                      ? QStringLiteral("ERROR: search expression evaluation timeout")
                                      : QStringLiteral("ERROR: exception evaluating search expression '")
                                            + m_expression->errorText() + QStringLiteral("'"));
        abort = true;
        return false;
    }
    const bool truth = result == KySearchExpression::True;
    // False results are passed on as well, since a change can go either way.
    if (m_stateChange)
        return m_expression->stateChanged(truth, matchText);
    if (truth)
        matchText = m_name;
    return truth;
}

void KyTestSearchFilter::stopSearch()
{
    m_expression.reset();
    ++m_stops;
}
