#ifndef KYGENERICSQLDATASET_H
#define KYGENERICSQLDATASET_H

#include "kylib_global.h"
#include "kyobject.h"
#include "kyreference.h"

#include <QtCore/QString>
#include <QtCore/QVariantList>

class KyData;
class KyGenericSQLSource;
class KyGenericSQLDataSetPrivate;

// A filtered view of an SQL data source for random access: the rows that
// pass sqlFilter on top of the source's own filter condition, with two
// cursors on the source's connection that follow every seek of the source:
// the seek drops them, the first getData() after it opens them anew.
//
// sqlFilter is fixed SQL used after "AND", with "?" placeholders for values;
// filterValues are bound to them in order, so a value (a signal or frame
// name) never becomes SQL text:
//
//     KyGenericSQLDataSet set(source, "name = ?", {signalName});
//
// Must not outlive its source (kept as a plain pointer). GUI thread.
class KYLIB_EXPORT KyGenericSQLDataSet : public KyObject
{
    Q_OBJECT
public:
    KyGenericSQLDataSet(KyGenericSQLSource* source, QString sql_filter, QVariantList filterValues = {});

    QString getSQLFilter() const;
    QVariantList getFilterValues() const;
    KyGenericSQLSource* getSource() const;

    // "SQL data set(<filter>)"
    const QString getObjectText() override;

    // As KyGenericSQLSource::getData, on the data set's cursors.
    KyReference<KyData> getData(int index);

public slots:
    void onPostSeekToPosition(qlonglong time_position);
    void onDatabaseAboutToClose();

protected:
    ~KyGenericSQLDataSet() override;

private:
    // The cursor pair at the last seek's position (source's mutex held).
    void openCursors();

    KyGenericSQLDataSetPrivate* d;
};

#endif // KYGENERICSQLDATASET_H
