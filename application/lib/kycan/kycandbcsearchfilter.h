#ifndef KYCANDBCSEARCHFILTER_H
#define KYCANDBCSEARCHFILTER_H

#include "kycan_global.h"
#include "kycandbc.h"
#include "kydbcmessage.h"
#include "kydbcsignalvalue.h"
#include "kyreference.h"
#include "kysourcesearchfilter.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QVector>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <memory>

class KyProject;
class KySearchExpression;

// Searches CAN frames through a signal database. A free-text search matches
// the text against the lines "Message.Signal value unit" of each decoded
// frame. An expression search evaluates the user's JavaScript expression
// once per decodable frame in a bare engine (KySearchExpression) in which
// every message of the project's CAN databases is an object whose
// properties are the latest decoded signal values, beside the time globals
// (`time` in us, `secInUs`, `minInUs`, `hourInUs`); a match reports the
// values of the signals the expression names.
//
// A trace presenter adds one to the CAN source it shows and calls setDBC
// when its database changes. startSearch, evaluate and stopSearch run on
// the searching source's worker thread; the constructor and setDBC on the
// GUI thread. setDBC during a search is safe: the new database applies from
// a following frame. Each search builds a new engine, so a state-change
// search always starts with the condition Off.
class KYCAN_EXPORT KyCANDBCSearchFilter : public KySourceSearchFilter
{
    Q_OBJECT
public:
    // dbc may be null (nothing matches until setDBC).
    KyCANDBCSearchFilter(KyProject* project, KyCANDBC* dbc);

    void setDBC(KyReference<KyCANDBC> dbc);
    KyReference<KyCANDBC> getDBC() const;

    const QString getObjectText() override;
    void startSearch(SearchType type, bool triggerOnConditionStateChange, KySource* source) override;
    bool evaluate(KyData* data, const QString& text, Qt::CaseSensitivity cs, QString& matchText,
                  bool& abort) override;
    void stopSearch() override;

protected:
    ~KyCANDBCSearchFilter() override;

private:
    // Builds the engine for expression with one object per message of the
    // project's CAN databases.
    void initializeExpression(const QString& expression);
    void report(const QString& text);

    // Per message seen in this search: its value list (reused frame after
    // frame), its signal names and, for an expression, which of its
    // "Message.Signal" names the expression mentions. The reference keeps
    // the message (and so the key) alive while a new database replaces it.
    struct MessageCache
    {
        KyReference<KyDBCMessage> message;
        KyDBCSignalValueList values;
        QStringList signalNames;
        QStringList linePrefixes; // "Message.Signal "
        QVector<int> namedSignals; // indexes; expression searches only
    };
    MessageCache& cacheFor(const KyReference<KyDBCMessage>& message, const QString& text);

    QPointer<KyProject> m_project;
    mutable QMutex m_dbcMutex; // guards m_dbc (GUI thread writes, worker reads)
    KyReference<KyCANDBC> m_dbc;
    // Worker thread only, from startSearch to stopSearch.
    std::unique_ptr<KySearchExpression> m_expression;
    QString m_expressionText;
    QHash<const KyDBCMessage*, MessageCache> m_cache;
    QString m_line; // the free-text line being matched
    SearchType m_type = FreeTextSearch;
    bool m_triggerOnStateChange = false;
    bool m_searching = false;
    bool m_failed = false; // an evaluation failed: reported once, nothing more matches
    KySource* m_source = nullptr;
};

#endif // KYCANDBCSEARCHFILTER_H
