#ifndef KYTESTSOURCEDIALOG_H
#define KYTESTSOURCEDIALOG_H

// Creates a data source through the source factory as the "New ... source"
// menu does, its dialog answered offscreen by a test function. Main thread
// only.
//
//     QMap<QString, QStringList> lists;
//     KyReference<KyLINSource> s = kyTestCreateSource<KyLINSource>(project, "lin-device", accept, &lists);

#include "kydatasource.h"
#include "kyproject.h"
#include "kyreference.h"
#include "kysourcefactory.h"
#include "kytestdialogrunner.h"

#include <QtCore/QMap>
#include <QtCore/QStringList>
#include <QtWidgets/QComboBox>

#include <functional>

// The source of type S the factory made, null when it made none or
// another kind. The items of the dialog's combo boxes, by object name, go
// to *lists; the titles, then the object names, of the dialogs run go to
// *titles.
template <class S>
KyReference<S> kyTestCreateSource(KyProject* project, const char* typeName, std::function<int(QDialog*)> answer,
                                  QMap<QString, QStringList>* lists = nullptr, QStringList* titles = nullptr)
{
    KyTestDialogRunner runner;
    runner.answers << [&](QDialog* d) {
        if (lists) {
            for (QComboBox* box : d->findChildren<QComboBox*>()) {
                QStringList items;
                for (int i = 0; i < box->count(); ++i)
                    items << box->itemText(i);
                lists->insert(box->objectName(), items);
            }
        }
        return answer(d);
    };
    KyReference<KyDataSource> s(KySourceFactory::instance()->create(project, QLatin1String(typeName), nullptr));
    if (titles)
        *titles = runner.titles + runner.objectNames;
    return KyReference<S>(qobject_cast<S*>(s.data()));
}

#endif // KYTESTSOURCEDIALOG_H
