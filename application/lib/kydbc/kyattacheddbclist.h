#ifndef KYATTACHEDDBCLIST_H
#define KYATTACHEDDBCLIST_H

#include "kycandbc.h"
#include "kydbc_global.h"
#include "kyreference.h"

#include <QtCore/QList>

class KyProject;
class QDomDocument;
class QDomElement;

// The databases a bus source has attached, as its project-file element keeps
// them: a child <attached_dbc_list> with one <dbc name="..."/> per database,
// named by its database component. GUI thread.
namespace KyAttachedDBCList {

// Appends the list element to element; nothing for an empty list.
KYDBC_EXPORT void save(QDomDocument& document, QDomElement& element, const QList<KyReference<KyCANDBC>>& dbcs);
// The databases element's list names, in its order and each once. A name no
// database component of project has, or whose component holds no KyCANDBC,
// is skipped; empty without project.
KYDBC_EXPORT QList<KyReference<KyCANDBC>> load(KyProject* project, const QDomElement& element);

} // namespace KyAttachedDBCList

#endif // KYATTACHEDDBCLIST_H
