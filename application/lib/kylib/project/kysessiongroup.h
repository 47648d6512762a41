#ifndef KYSESSIONGROUP_H
#define KYSESSIONGROUP_H

#include "kylib_global.h"
#include "kycomponent.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QString>

class KyComponentMimeData;
class KyProject;
class KySession;
class KySessionGroupPrivate;
class QDomDocument;
class QDomElement;

// A named folder of the session tree: references to sessions and to
// sub-groups, both in display order. A group does not own its sessions; one
// session may stand in several groups. The user's groups form a tree below
// the project: each is either one of the project's top-level groups (no
// parent) or in exactly one parent's sub-group list, and none is its own
// ancestor.
//
// Rows inside a group count the sub-groups first (0 .. g-1), then the
// sessions (g .. g+s-1); drops and sessionAdded use these rows.
//
// Saved in the project file as
//     <SessionGroup object_id="14" name="Tests" comment_text="" display_index="2">
//       <SessionRef session_id="3"/> ...
//       <SessionGroup ...> ... </SessionGroup> ...
//     </SessionGroup>
//
// GUI thread only. Counted object: held by the project's top-level list or
// by its parent's sub-group list.
class KYLIB_EXPORT KySessionGroup : public KyComponent
{
    Q_OBJECT
    Q_PROPERTY(QString commentText READ getCommentText WRITE setCommentText)
public:
    // project: not owned; the group follows its componentRemoved().
    explicit KySessionGroup(KyProject* project);

    // The name, with " #<display index>" when several groups share it.
    const QString getObjectText() override;
    QIcon getIcon() override;

    QString getName() const;
    // Stores name; an ending " #<display index>" (as shown by the object
    // text) is dropped. Emits update(this).
    void setName(const QString& name);
    QString getCommentText() const;
    void setCommentText(const QString& text);
    // Number among the groups of the same name (from 1); -1 when the name
    // is unique. Emits update(this) when it changes.
    int getDisplayIndex() const;
    void setDisplayIndex(int index);

    // Null for a top-level group.
    KySessionGroup* getParentGroup() const;
    // Stores the parent and emits parentGroupChanged(old parent, group,
    // index) in every case; the project moves the group into or out of its
    // top-level list from that signal.
    void setParentGroup(KySessionGroup* group, int index);

    QList<KyReference<KySession>> getSessionList() const;
    QList<KyReference<KySessionGroup>> getSubGroupList() const;
    // Sub-groups plus sessions.
    int getItemCount() const;

    // Inserts at index among the sessions (appends when out of range) and
    // emits sessionAdded with the row (index + number of sub-groups).
    void addSession(KySession* session, int index);
    // Removes the first occurrence, if any; emits sessionRemoved either way.
    void removeSession(KySession* session);
    // Inserts at index among the sub-groups (appends when out of range) and
    // returns where it was put. The sub-group's parent is set separately.
    int addSubGroup(KySessionGroup* group, int index);
    // Removes the first occurrence, if any; the sub-group's parent pointer
    // is left as it is.
    void removeSubGroup(KySessionGroup* group);

    // A session dropped at row is copied into this group (moved within it);
    // a group is moved under this one. Refuses anything else, a built-in
    // group, and this group or one of its ancestors (the tree would become
    // a cycle).
    bool dropMimeData(KyProject* project, KyComponentMimeData* data, int row) override;

    void save(QDomDocument& document, QDomElement& element);
    // Reads attributes, session references (to sessions the project already
    // has) and nested groups, which join this group through the project.
    void load(QDomElement& element);

signals:
    void parentGroupChanged(KySessionGroup* from_parent_group, KySessionGroup* to_group, int index);
    void sessionAdded(KySession* session, int index);
    void sessionRemoved(KySession* session);

protected:
    ~KySessionGroup() override;

    KyProject* getProject() const;

private:
    // Whether group is this group or one of its ancestors.
    bool isSelfOrAncestor(const KySessionGroup* group) const;

    KySessionGroupPrivate* d; // owned
};

#endif // KYSESSIONGROUP_H
