#ifndef KYTESTSEARCHFILTER_H
#define KYTESTSEARCHFILTER_H

// A search filter for tests, as a component would attach one to a source.
//
// Free-text search: `textMatch` (when given) decides and the match text is
// "<name>: <text>". Expression search: the expression runs in a
// KySearchExpression where the global object "Frame" holds the values that
// `values` reads from each record (CAN frames of KyTestPacketSource: "id"
// and "index", the payload's big-endian number, by default). In
// trigger-on-state-change mode only the changes of the expression's truth
// match. An error or time-out logs "ERROR: ... '<error>'" on the source
// once and aborts.
//
//     KyReference<KyTestSearchFilter> f(new KyTestSearchFilter("A"));
//     source->addSearchFilter(f.data());

#include "kyreference.h"
#include "kysearchexpression.h"
#include "kysourcesearchfilter.h"

#include <QtCore/QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class KyTestSearchFilter : public KySourceSearchFilter
{
    Q_OBJECT
public:
    using Values = std::function<QVariantMap(KyData*)>;
    using TextMatch = std::function<bool(KyData*, const QString&)>;

    explicit KyTestSearchFilter(const QString& name, TextMatch textMatch = TextMatch(), Values values = Values());

    const QString getObjectText() override { return m_name; }
    void startSearch(SearchType type, bool triggerOnConditionStateChange, KySource* source) override;
    bool evaluate(KyData* data, const QString& text, Qt::CaseSensitivity cs, QString& matchText,
                  bool& abort) override;
    void stopSearch() override;

    int starts() const { return m_starts.load(); }
    int stops() const { return m_stops.load(); }

    // "id" and "index" of a CAN frame of KyTestPacketSource.
    static QVariantMap frameValues(KyData* data);

protected:
    ~KyTestSearchFilter() override;

private:
    QString m_name;
    TextMatch m_textMatch;
    Values m_values;
    SearchType m_type = FreeTextSearch;
    bool m_stateChange = false;
    KySource* m_source = nullptr;
    std::unique_ptr<KySearchExpression> m_expression;
    std::atomic<int> m_starts{0};
    std::atomic<int> m_stops{0};
};

#endif // KYTESTSEARCHFILTER_H
