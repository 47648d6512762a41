#ifndef KYSOURCESEARCHFILTER_H
#define KYSOURCESEARCHFILTER_H

#include "kylib_global.h"
#include "kyobject.h"

#include <QtCore/QString>

class KyData;
class KySource;

// A condition that a component attaches to a source (KySource::addSearchFilter)
// so that the source's search also evaluates it for every record it reads.
//
// All operations are called in the search thread of the source: startSearch
// once before the first record, evaluate once per record, stopSearch at the end.
class KYLIB_EXPORT KySourceSearchFilter : public KyObject
{
    Q_OBJECT
public:
    // The kind of search; also the tab index of the search dialog.
    enum SearchType {
        FreeTextSearch = 0,   // plain text match
        ExpressionSearch = 1, // JavaScript expression over decoded signals
    };
    Q_ENUM(SearchType)

    KySourceSearchFilter();

    // A search of source begins. With triggerOnConditionStateChange the filter
    // reports only changes of its condition: a match when it becomes true and
    // again when it becomes false.
    virtual void startSearch(SearchType type, bool triggerOnConditionStateChange, KySource* source) = 0;

    // True when data matches; matchText then receives the text shown for the
    // match. Setting abort to true reports an error that ends the evaluation
    // of this record (the caller starts it false).
    virtual bool evaluate(KyData* data, const QString& text, Qt::CaseSensitivity cs, QString& matchText,
                          bool& abort) = 0;

    // The search ended.
    virtual void stopSearch() = 0;

protected:
    ~KySourceSearchFilter() override;
};

#endif // KYSOURCESEARCHFILTER_H
