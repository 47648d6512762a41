#ifndef KYSEARCHMATCH_H
#define KYSEARCHMATCH_H

#include "kylib_global.h"

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QString>

// One point of the search-result curve that a search hands to a graph
// presenter: from `timeInUs` on, the curve has the value `level`.
struct KYLIB_EXPORT KySearchMatch
{
    quint64 sourceId = 0;  // object id of the source that matched
    qint64 timeInUs = 0;   // time in the session, microseconds
    bool level = false;    // the curve's value from this point on
    QString text;          // the match text

    KySearchMatch() = default;
    KySearchMatch(quint64 source, qint64 time, bool on, const QString& matchText)
        : sourceId(source), timeInUs(time), level(on), text(matchText) {}

    bool operator==(const KySearchMatch& other) const
    {
        return sourceId == other.sourceId && timeInUs == other.timeInUs && level == other.level
            && text == other.text;
    }
};

Q_DECLARE_METATYPE(KySearchMatch)
Q_DECLARE_METATYPE(QList<KySearchMatch>)

#endif // KYSEARCHMATCH_H
