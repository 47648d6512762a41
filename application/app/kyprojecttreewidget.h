#ifndef KYPROJECTTREEWIDGET_H
#define KYPROJECTTREEWIDGET_H

#include <QtWidgets/QTreeWidget>

class KyComponent;
class KyObject;
class KyProject;

// The project explorer: the project's components as a tree. This first form
// lists nothing yet; it carries the signals the main window connects.
class KyProjectTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit KyProjectTreeWidget(QWidget* parent = nullptr);
    ~KyProjectTreeWidget() override;

    // The project shown (null: none). Not owned; the window keeps it alive.
    void setProject(KyProject* project);
    KyProject* getProject() const { return m_project; }

signals:
    void objectSelected(KyObject* object);
    void componentDoubleClicked(KyComponent* component);

private:
    KyProject* m_project = nullptr;
};

#endif // KYPROJECTTREEWIDGET_H
