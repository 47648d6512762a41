/*
 * Keeps one folder of the session tree as two counted lists, sub-groups and sessions, and reports
 * changes through signals. Sessions arrive by a direct add, by a drop or from saved session ids;
 * loaded nested groups join through the project, or directly when there is none. The lists and the
 * parent pointer are separate state: moving a group means leaving the old list, entering the new
 * one and then calling setParentGroup, whose signal announces the move. Saving and loading recurse
 * through the nested groups, and loading needs the project's sessions to exist already.
 */
#include "kysessiongroup.h"
#include "kysessiongroup_p.h"

#include "kycomponentmimedata.h"
#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kysession.h"

#include <QtGui/QIcon>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

// Reads an unsigned 64-bit id attribute; false when it is missing or not a
// number (the writer always writes it).
static bool readId(const QDomElement& element, const QString& name, quint64* id)
{
    // A missing attribute reads as "-1", which toULongLong rejects because of its sign. Missing
    // and malformed ids therefore take the same path: ok is false and *id becomes 0, so callers
    // have to test the result before using the id.
    bool ok = false;
    *id = element.attribute(name, QStringLiteral("-1")).toULongLong(&ok);
    return ok;
}

// --- KySessionGroupPrivate ----------------------------------------------

KySessionGroupPrivate::KySessionGroupPrivate(KyProject* project) : project(project) {}

void KySessionGroupPrivate::onComponentRemoved(KyComponent* component)
{
    // The signal carries a plain KyComponent; anything that is not a session casts to null and is
    // ignored.
    auto* session = qobject_cast<KySession*>(component);
    if (!session)
        return;
    for (int i = 0; i < sessions.size(); ++i) {
        if (sessions.at(i) == session) {
            sessions.removeAt(i);
            return;
        }
    }
}

// --- KySessionGroup -------------------------------------------------------

KySessionGroup::KySessionGroup(KyProject* project) : d(new KySessionGroupPrivate(project))
{
    // dropMimeData refuses a group whose drag is disabled, so a group has to keep this on to be
    // movable in the tree.
    setDragEnabled(true);
    setDropEnabled(true);
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::TextEdit, QStringLiteral("commentText"),
                                         QStringLiteral("Comment")));
    if (project)
        connect(project, &KyProject::componentRemoved, d, &KySessionGroupPrivate::onComponentRemoved);
}

KySessionGroup::~KySessionGroup()
{
    // d was created without a QObject parent, so it has to be deleted here; its lists then give up
    // their references.
    delete d;
}

KyProject* KySessionGroup::getProject() const
{
    return d->project.data();
}

const QString KySessionGroup::getObjectText()
{
    if (d->displayIndex == -1)
        return d->name;
    return d->name + QStringLiteral(" #") + QString::number(d->displayIndex);
}

QIcon KySessionGroup::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/session-group.png"));
}

QString KySessionGroup::getName() const
{
    return d->name;
}

void KySessionGroup::setName(const QString& name)
{
    QString stored = name;
    // A name edited from the object text would otherwise carry the number
    // twice.
    if (d->displayIndex != -1) {
        // With display index 2, "Tests #2" is stored as "Tests", while "Tests #3" stays as it is.
        // One ending at most is cut.
        const QString ending = QStringLiteral(" #") + QString::number(d->displayIndex);
        if (stored.endsWith(ending))
            stored.chop(ending.size());
    }
    d->name = stored;
    emit update(this);
}

QString KySessionGroup::getCommentText() const
{
    return d->commentText;
}

void KySessionGroup::setCommentText(const QString& text)
{
    d->commentText = text;
}

int KySessionGroup::getDisplayIndex() const
{
    return d->displayIndex;
}

void KySessionGroup::setDisplayIndex(int index)
{
    if (index == d->displayIndex)
        return;
    d->displayIndex = index;
    emit update(this);
}

KySessionGroup* KySessionGroup::getParentGroup() const
{
    return d->parentGroup.data();
}

void KySessionGroup::setParentGroup(KySessionGroup* group, int index)
{
    // Read before the pointer is overwritten, because the signal reports both the old and the new
    // parent. Neither parent's sub-group list is touched here; the caller updates those.
    KySessionGroup* previous = d->parentGroup.data();
    d->parentGroup = group;
    emit parentGroupChanged(previous, group, index);
}

QList<KyReference<KySession>> KySessionGroup::getSessionList() const
{
    return d->sessions;
}

QList<KyReference<KySessionGroup>> KySessionGroup::getSubGroupList() const
{
    return d->subGroups;
}

int KySessionGroup::getItemCount() const
{
    return d->subGroups.size() + d->sessions.size();
}

void KySessionGroup::addSession(KySession* session, int index)
{
    if (!session)
        return;
    // An append replaces index with the real position, so the emitted row is right. With 2
    // sub-groups and 3 sessions, index -1 stores the session at 3 and reports row 5.
    if (index < 0 || index >= d->sessions.size()) {
        d->sessions.append(KyReference<KySession>(session));
        index = d->sessions.size() - 1;
    } else {
        d->sessions.insert(index, KyReference<KySession>(session));
    }
    emit sessionAdded(session, index + d->subGroups.size());
}

void KySessionGroup::removeSession(KySession* session)
{
    for (int i = 0; i < d->sessions.size(); ++i) {
        if (d->sessions.at(i) == session) {
            // The signal may reach code that releases its own references.
            const KyReference<KySession> keep = d->sessions.takeAt(i);
            emit sessionRemoved(session);
            return;
        }
    }
    emit sessionRemoved(session);
}

int KySessionGroup::addSubGroup(KySessionGroup* group, int index)
{
    if (!group)
        return -1;
    // The parent pointer is not set and no signal is sent, so a caller follows up with
    // setParentGroup.
    if (index < 0 || index >= d->subGroups.size()) {
        d->subGroups.append(KyReference<KySessionGroup>(group));
        return d->subGroups.size() - 1;
    }
    d->subGroups.insert(index, KyReference<KySessionGroup>(group));
    return index;
}

void KySessionGroup::removeSubGroup(KySessionGroup* group)
{
    for (int i = 0; i < d->subGroups.size(); ++i) {
        if (d->subGroups.at(i) == group) {
            d->subGroups.removeAt(i);
            return;
        }
    }
}

bool KySessionGroup::isSelfOrAncestor(const KySessionGroup* group) const
{
    // The walk starts at this group, so the group itself counts as a match, and it ends at a
    // top-level group, whose parent is null. It terminates because the parent chain has no cycle,
    // which the check in dropMimeData preserves.
    for (const KySessionGroup* g = this; g; g = g->getParentGroup()) {
        if (g == group)
            return true;
    }
    return false;
}

bool KySessionGroup::dropMimeData(KyProject* project, KyComponentMimeData* data, int row)
{
    Q_UNUSED(project)
    if (!data)
        return false;
    KyComponent* component = data->getComponent();

    if (auto* session = qobject_cast<KySession*>(component)) {
        // Holds the session between leaving the list and entering it again, when this group has no
        // reference to it. Other groups that list the session are not changed.
        const KyReference<KySession> keep(session);
        for (int i = 0; i < d->sessions.size(); ++i) {
            if (d->sessions.at(i) == session) {
                d->sessions.removeAt(i);
                emit sessionRemoved(session);
                break;
            }
        }
        // Worked out after the removal, so it applies to the shortened list. With 2 sub-groups and
        // sessions A, B, C, dropping A at row 3 gives position 1 in B, C and the order B, A, C. A
        // row among the sub-groups gives a negative position and appends.
        int sessionRow = row - d->subGroups.size();
        if (sessionRow < 0 || sessionRow >= d->sessions.size()) {
            d->sessions.append(keep);
            sessionRow = d->sessions.size() - 1;
        } else {
            d->sessions.insert(sessionRow, keep);
        }
        emit sessionAdded(session, sessionRow + d->subGroups.size());
        return true;
    }

    if (auto* group = qobject_cast<KySessionGroup*>(component)) {
        // A group dropped onto itself or below itself would leave the tree
        // (a cycle that no list reaches); the built-in groups are not part
        // of the user's tree at all. Both are refused before anything moves.
        if (!group->isDragEnabled() || isSelfOrAncestor(group))
            return false;
        // Leaving the parent's list may release the last counted reference to the group, so this
        // one keeps it alive until the new list holds it.
        const KyReference<KySessionGroup> keep(group);
        if (KySessionGroup* parent = group->getParentGroup())
            parent->removeSubGroup(group);
        // Checked after the group has left its old parent, which may be this very group; the list
        // is then one shorter and a former last row turns into an append.
        if (row < 0 || row >= d->subGroups.size()) {
            d->subGroups.append(keep);
            row = d->subGroups.size() - 1;
        } else {
            d->subGroups.insert(row, keep);
        }
        // Comes last, so that receivers of parentGroupChanged find the group already in its new
        // list.
        group->setParentGroup(this, row);
        return true;
    }

    return false;
}

void KySessionGroup::save(QDomDocument& document, QDomElement& element)
{
    element.setAttribute(QStringLiteral("object_id"), QString::number(getObjectID()));
    element.setAttribute(QStringLiteral("name"), d->name);
    element.setAttribute(QStringLiteral("comment_text"), d->commentText);
    element.setAttribute(QStringLiteral("display_index"), QString::number(d->displayIndex));
    // Sessions are written as ids, not as content, so a session that stands in several groups is
    // referenced from each of them.
    for (const KyReference<KySession>& session : qAsConst(d->sessions)) {
        QDomElement ref = document.createElement(QStringLiteral("SessionRef"));
        ref.setAttribute(QStringLiteral("session_id"), QString::number(session->getObjectID()));
        element.appendChild(ref);
    }
    for (const KyReference<KySessionGroup>& group : qAsConst(d->subGroups)) {
        QDomElement child = document.createElement(QStringLiteral("SessionGroup"));
        element.appendChild(child);
        group->save(document, child);
    }
}

void KySessionGroup::load(QDomElement& element)
{
    quint64 id = 0;
    setObjectID(readId(element, QStringLiteral("object_id"), &id) ? id : InvalidObjectID);
    // Has to run before display_index is read: in a new group the index is still -1, so setName
    // keeps a saved name that really ends in " #2". With the index already set to 2, that ending
    // would be cut off.
    setName(element.attribute(QStringLiteral("name")));
    d->commentText = element.attribute(QStringLiteral("comment_text"));
    bool ok = false;
    const int displayIndex = element.attribute(QStringLiteral("display_index"), QStringLiteral("-1")).toInt(&ok);
    d->displayIndex = ok ? displayIndex : -1;

    // All references first, whatever their order among the nested groups.
    for (QDomElement ref = element.firstChildElement(QStringLiteral("SessionRef")); !ref.isNull();
         ref = ref.nextSiblingElement(QStringLiteral("SessionRef"))) {
        if (!d->project || !readId(ref, QStringLiteral("session_id"), &id))
            continue;
        // An id the project does not know gives null and is skipped, as is a repeated reference to
        // the same session. No sessionAdded is sent for loaded sessions.
        const KyReference<KySession> session = d->project->getSessionByID(id);
        if (session && !d->sessions.contains(session))
            d->sessions.append(session);
    }

    for (QDomElement child = element.firstChildElement(QStringLiteral("SessionGroup")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("SessionGroup"))) {
        const KyReference<KySessionGroup> group(new KySessionGroup(d->project.data()));
        // The local reference owns the new group until a list takes it. The child loads its whole
        // subtree before it joins this group, so deeper groups are attached first.
        group->load(child);
        if (d->project) {
            d->project->addSessionGroup(group, this);
        } else {
            addSubGroup(group.data(), -1);
            group->setParentGroup(this, -1);
        }
    }
}
