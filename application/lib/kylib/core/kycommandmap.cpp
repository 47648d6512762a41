#include "kycommandmap.h"

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>
#include <QtXml/QDomNodeList>

int KyCommandMap::CommandComparer::compare(KyRefCountingObjBase* a, KyRefCountingObjBase* b)
{
    return static_cast<KyCommand*>(a)->getCommand().compare(static_cast<KyCommand*>(b)->getCommand(),
                                                            Qt::CaseSensitive);
}

KyCommandMap::KyCommandMap() : m_tree(new KyBTree(&m_comparer)) {}

KyCommandMap::~KyCommandMap() = default;

void KyCommandMap::addCommand(KyReference<KyCommand> command)
{
    if (command)
        m_tree->insert(command.data());
}

KyReference<KyCommand> KyCommandMap::getCommand(const QString& name) const
{
    // A floating key: the tree adopts it for the search and deletes it.
    KyRefCountingObjBase* found = m_tree->_lookup(new KyCommand(name, QString(), QKeySequence()));
    return KyReference<KyCommand>(static_cast<KyCommand*>(found));
}

QList<KyReference<KyCommand>> KyCommandMap::getCommandList() const
{
    QList<KyReference<KyCommand>> list;
    list.reserve(m_tree->count());
    KyBTree::iterator it = m_tree->first(false);
    for (KyReference<KyRefCountingObjBase> o = it.object(); o; it.iterNext(), o = it.object())
        list.append(o.staticCast<KyCommand>());
    return list;
}

void KyCommandMap::load(const QDomElement& element)
{
    const QDomElement map =
        element.elementsByTagName(QStringLiteral("CommandMap")).item(0).toElement();
    if (map.isNull())
        return;
    const QDomNodeList commands = map.elementsByTagName(QStringLiteral("Command"));
    for (int i = 0; i < commands.count(); ++i) {
        const QDomElement entry = commands.item(i).toElement();
        KyReference<KyCommand> command = getCommand(entry.attribute(QStringLiteral("command")));
        if (command)
            command->load(entry);
    }
}

void KyCommandMap::save(QDomDocument& document, QDomElement& parent) const
{
    QDomElement map = document.createElement(QStringLiteral("CommandMap"));
    parent.appendChild(map);
    for (const KyReference<KyCommand>& command : getCommandList()) {
        QDomElement entry = document.createElement(QStringLiteral("Command"));
        command->save(entry);
        map.appendChild(entry);
    }
}
