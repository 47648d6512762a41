#ifndef KYCOMMANDMAP_H
#define KYCOMMANDMAP_H

#include "kylib_global.h"
#include "kybtree.h"
#include "kycommand.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QString>

class QDomDocument;
class QDomElement;

// Every user command of the program and its plug-ins, by unique name
// (case-sensitive). Owned by the global settings, which store the current
// shortcuts as the "CommandMap" element of the settings file:
//   <CommandMap>
//     <Command command="..." label="..." target_shortcut="Ctrl+S"/>  (name order)
//   </CommandMap>
// Default shortcuts are not stored; they come from the registering code.
//
// GUI thread only.
class KYLIB_EXPORT KyCommandMap : public KyRefCountingObjBase
{
public:
    // Orders KyCommand elements by name, case-sensitively.
    class KYLIB_EXPORT CommandComparer : public KyBTree::Comparer
    {
    public:
        int compare(KyRefCountingObjBase* a, KyRefCountingObjBase* b) override;
    };

    KyCommandMap();

    // Registers command; one registered before under the same name is
    // replaced.
    void addCommand(KyReference<KyCommand> command);
    // The command of that name, or null.
    KyReference<KyCommand> getCommand(const QString& name) const;
    // Every command in name order.
    QList<KyReference<KyCommand>> getCommandList() const;

    // Applies the stored shortcuts of the first "CommandMap" element below
    // element (document order) to the registered commands. Unknown names are
    // skipped; commands without a stored entry keep their shortcuts; no
    // "CommandMap" element changes nothing.
    void load(const QDomElement& element);
    // Appends a "CommandMap" element with one "Command" per registered
    // command, in name order, to parent.
    void save(QDomDocument& document, QDomElement& parent) const;

protected:
    ~KyCommandMap() override;

private:
    CommandComparer m_comparer; // outlives m_tree
    KyReference<KyBTree> m_tree;
};

#endif // KYCOMMANDMAP_H
