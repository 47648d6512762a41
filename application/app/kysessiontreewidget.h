#ifndef KYSESSIONTREEWIDGET_H
#define KYSESSIONTREEWIDGET_H

#include <QtWidgets/QTreeWidget>

class KyObject;
class KyProject;
class KySession;

// The session tree: session groups, sessions and their log files. This first
// form lists nothing yet; it carries the signals the main window connects.
class KySessionTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit KySessionTreeWidget(QWidget* parent = nullptr);
    ~KySessionTreeWidget() override;

    // The project shown (null: none). Not owned.
    void setProject(KyProject* project);
    KyProject* getProject() const { return m_project; }

public slots:
    // Refreshes the session's item.
    void updateSession(KySession* session);
    // Makes the object's item current; nothing when it has none.
    void selectItem(KyObject* object);

signals:
    void objectSelected(KyObject* object);
    // The user asked to open the project in that directory.
    void openNewProject(QString project_path);

private:
    KyProject* m_project = nullptr;
};

#endif // KYSESSIONTREEWIDGET_H
