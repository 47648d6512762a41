/*
 * Decodes each frame through the current CAN database and matches it by text or by expression.
 * startSearch clears the state, evaluate is then called per frame, and stopSearch drops the engine
 * and the cache. What a message needs for decoding and reporting is cached at its first frame, and
 * the expression engine is built at the first decodable one. A timeout or error in the engine sets
 * m_failed, which blocks all further matches until the next startSearch.
 */
#include "kycandbcsearchfilter.h"

#include "kydbccomponent.h"
#include "kydbcmessage.h"
#include "kydbcsignal.h"
#include "kydbcsignalvalue.h"
#include "kyproject.h"
#include "kysaedata.h"
#include "kysearchexpression.h"
#include "kysource.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QtGlobal>

KyCANDBCSearchFilter::KyCANDBCSearchFilter(KyProject* project, KyCANDBC* dbc)
    : m_project(project)
    , m_dbc(dbc)
{
}

KyCANDBCSearchFilter::~KyCANDBCSearchFilter()
{
    // An engine exists only between the first decodable frame of an expression search and
    // stopSearch, so finding one here means that stopSearch was not called. The pointer still
    // frees it.
    if (m_expression)
        qCritical("ERROR: search filter has not been stopped by source");
}

void KyCANDBCSearchFilter::setDBC(KyReference<KyCANDBC> dbc)
{
    // Locals are destroyed in reverse order, so this must stay declared before the lock.
    KyReference<KyCANDBC> old;
    QMutexLocker lock(&m_dbcMutex);
    old = m_dbc; // released after the lock, outside the worker's way
    m_dbc = dbc;
}

KyReference<KyCANDBC> KyCANDBCSearchFilter::getDBC() const
{
    // The copy is made under the lock, and its reference keeps the database alive after setDBC has
    // replaced it.
    QMutexLocker lock(&m_dbcMutex);
    return m_dbc;
}

const QString KyCANDBCSearchFilter::getObjectText()
{
    return QStringLiteral("CAN DBC search filter");
}

void KyCANDBCSearchFilter::startSearch(SearchType type, bool triggerOnConditionStateChange, KySource* source)
{
    m_type = type;
    m_triggerOnStateChange = triggerOnConditionStateChange;
    // Kept as a plain pointer until stopSearch, so the source must outlive the search.
    m_source = source;
    m_searching = true;
    m_failed = false;
    // The engine needs the expression text, which comes with the first
    // frame; a new one is made for every search.
    m_expression.reset();
    m_expressionText.clear();
    m_cache.clear();
}

void KyCANDBCSearchFilter::stopSearch()
{
    m_expression.reset();
    m_expressionText.clear();
    m_cache.clear();
    // A new string gives the buffer back, unlike the resize in evaluate, which is meant to keep
    // it.
    m_line = QString();
    m_searching = false;
    m_source = nullptr;
}

void KyCANDBCSearchFilter::report(const QString& text)
{
    if (m_source)
        m_source->logMessage(text);
}

void KyCANDBCSearchFilter::initializeExpression(const QString& expression)
{
    m_expression.reset(new KySearchExpression(expression));
    // evaluate calls itself again after this function and compares this text, so it must be set
    // before the early return below. Otherwise a missing project would make it rebuild the engine
    // without end.
    m_expressionText = expression;
    if (!m_project)
        return;
    // A message name that repeats in a later database is one object; the
    // database registered last provides its properties.
    for (const KyReference<KyDBCComponent>& component : m_project->getNetworkDBCList()) {
        auto* dbc = component ? qobject_cast<KyCANDBC*>(component->getDBC()) : nullptr;
        // Empty entries and databases of other kinds are passed over.
        if (!dbc)
            continue;
        for (const KyReference<KyDBCMessage>& message : dbc->getMessageList()) {
            QStringList names;
            names.reserve(message->getSignalCount());
            for (const KyReference<KyDBCSignal>& signal : message->getSignalVector())
                names << signal->getName();
            // Every message is defined up front, so an expression can name one whose first frame
            // has not arrived yet.
            m_expression->defineObject(message->getName(), names);
        }
    }
}

KyCANDBCSearchFilter::MessageCache& KyCANDBCSearchFilter::cacheFor(const KyReference<KyDBCMessage>& message,
                                                                  const QString& text)
{
    // The text is used only when an entry is made, so the cache must be emptied when the text
    // changes. The returned reference holds until the next insertion or clearing.
    auto it = m_cache.find(message.data());
    if (it != m_cache.end())
        return it.value();
    MessageCache entry;
    entry.message = message;
    entry.values = message->createValueList();
    const QString prefix = message->getName() + QLatin1Char('.');
    for (const KyReference<KyDBCSignal>& signal : message->getSignalVector()) {
        entry.signalNames << signal->getName();
        entry.linePrefixes << prefix + signal->getName() + QLatin1Char(' ');
        if (m_type == ExpressionSearch && text.contains(prefix + signal->getName()))
            entry.namedSignals << entry.signalNames.size() - 1;
    }
    return m_cache.insert(message.data(), entry).value();
}

bool KyCANDBCSearchFilter::evaluate(KyData* data, const QString& text, Qt::CaseSensitivity cs, QString& matchText,
                                    bool& abort)
{
    // The type check must come before the static cast below.
    if (!m_searching || m_failed || !data || !KySAEData::isSAEData(data))
        return false;
    // A copy: setDBC may replace the database meanwhile; this frame finishes
    // with the one it started with.
    const KyReference<KyCANDBC> dbc = getDBC();
    if (!dbc)
        return false;
    auto* frame = static_cast<KySAEData*>(data);
    const KyReference<KyDBCMessage> message = dbc->getMessage(frame);
    // A frame the database does not describe is no match and leaves the engine's values as they
    // were.
    if (!message)
        return false;
    MessageCache& cache = cacheFor(message, text);
    KyDBCSignalValueList& values = message->createValueList(cache.values);
    message->parse(values, frame);

    // A missing value leaves just the name part of the line, which can still match. The first
    // matching signal is the one reported.
    if (m_type == FreeTextSearch) {
        // The lines of KyDBCMessage::formatValueList, made one at a time in
        // one reused buffer so that the first match ends the work and a line
        // that does not match costs no allocation.
        const int count = qMin(cache.signalNames.size(), values.size());
        for (int i = 0; i < count; ++i) {
            const KyDBCSignalValue* value = values.at(i).data();
            m_line.resize(0); // keeps the buffer unless a match shares it
            m_line += cache.linePrefixes.at(i);
            if (value) {
                m_line += value->getFormatedValueNoUnit();
                m_line += value->getUnitSuffix();
            }
            if (m_line.contains(text, cs)) {
                matchText = m_line;
                return true;
            }
        }
        return false;
    }
    if (m_type != ExpressionSearch)
        return false;

    // Clearing the cache ends the life of the entry that cache and values refer to, so the frame
    // is started afresh instead of continued. The second call finds the text equal and does not
    // come here again.
    if (!m_expression || m_expressionText != text) {
        initializeExpression(text);
        m_cache.clear(); // the named signals depend on the text
        return evaluate(data, text, cs, matchText, abort);
    }
    const QString& messageName = message->getName();
    // Names and values are paired by index, so only the part both lists have is used.
    const int count = qMin(cache.signalNames.size(), values.size());
    for (int i = 0; i < count; ++i)
        m_expression->setValue(messageName, cache.signalNames.at(i), values.at(i)->getValue());

    // Only this frame's message was updated above. Signals of other messages keep their last
    // values, so a condition can combine several messages.
    const KySearchExpression::Result result = m_expression->evaluate(frame->getTimeStampInUs());
    // Abort tells the caller to end the search, and m_failed makes later calls return at once, so
    // the error is logged a single time.
    if (result == KySearchExpression::Timeout) {
        m_failed = true;
        report(QStringLiteral("ERROR: search expression evaluation timeout"));
        abort = true;
        return false;
    }
    if (result == KySearchExpression::Error) {
        m_failed = true;
        report(QStringLiteral("ERROR: exception evaluating search expression '") + m_expression->errorText() +
               QStringLiteral("'"));
        abort = true;
        return false;
    }
    const bool truth = result == KySearchExpression::True;
    QString text2;
    if (m_triggerOnStateChange) {
        // This is called for false results too, since the engine needs each one to notice a
        // change. Turning false can therefore match as well.
        if (!m_expression->stateChanged(truth, text2))
            return false;
    } else if (!truth) {
        return false;
    }
    // Only signals of this frame's message are listed: for "A.x > 1 && B.y < 2", a frame of A
    // reports A.x and not B.y.
    for (int i : qAsConst(cache.namedSignals)) {
        if (i < count)
            text2 += messageName + QLatin1Char('.') + cache.signalNames.at(i) + QLatin1Char('=') +
                     values.at(i)->getFormatedValue() + QLatin1Char(' ');
    }
    // A condition that stays true would otherwise match on frames of messages it does not name,
    // with nothing to show for them.
    if (text2.isEmpty())
        return false;
    matchText = text2;
    return true;
}
