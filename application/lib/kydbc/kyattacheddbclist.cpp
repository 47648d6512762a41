#include "kyattacheddbclist.h"

#include "kydbccomponent.h"
#include "kyproject.h"

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

void KyAttachedDBCList::save(QDomDocument& document, QDomElement& element, const QList<KyReference<KyCANDBC>>& dbcs)
{
    if (dbcs.isEmpty())
        return;
    QDomElement list = document.createElement(QStringLiteral("attached_dbc_list"));
    for (const KyReference<KyCANDBC>& dbc : dbcs) {
        QDomElement e = document.createElement(QStringLiteral("dbc"));
        e.setAttribute(QStringLiteral("name"), dbc->getObjectText());
        list.appendChild(e);
    }
    element.appendChild(list);
}

QList<KyReference<KyCANDBC>> KyAttachedDBCList::load(KyProject* project, const QDomElement& element)
{
    QList<KyReference<KyCANDBC>> dbcs;
    if (!project)
        return dbcs;
    const QDomElement list = element.firstChildElement(QStringLiteral("attached_dbc_list"));
    for (QDomElement e = list.firstChildElement(QStringLiteral("dbc")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("dbc"))) {
        const KyReference<KyDBCComponent> component =
            project->getDBCComponentByName(e.attribute(QStringLiteral("name")));
        if (!component)
            continue;
        KyReference<KyCANDBC> dbc(qobject_cast<KyCANDBC*>(component->getDBC()));
        if (dbc && !dbcs.contains(dbc))
            dbcs.append(dbc);
    }
    return dbcs;
}
