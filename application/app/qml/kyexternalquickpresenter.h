#ifndef KYEXTERNALQUICKPRESENTER_H
#define KYEXTERNALQUICKPRESENTER_H

// The presenter kind "quick-presenter" ("QML Quick 2.x presenter"): shows a
// QML file the user wrote, with or without a source. The QML code sees the
// context properties "project" (the project's QML proxy), "main_source" (the
// QML proxy of the presenter's source, only with a source), "source" (the
// QML proxies of all data sources of the project, a JavaScript array) and the
// source's own QML properties, and may use the types of the module
// "com.drevant.Pelkora" 1.0 that the descriptor registers. The file's path
// is kept in the project file relative to the project directory. GUI thread.

#include "kyquickpresenter.h"
#include "kysinglesourcepresenterdescriptor.h"

#include <QtCore/QStringList>
#include <QtScript/QScriptValue>

class QAction;

class KyExternalQuickPresenter : public KyQuickPresenter
{
    Q_OBJECT
    Q_PROPERTY(int componentMode READ getComponentModeValue WRITE setComponentModeValue)
    Q_PROPERTY(QStringList componentModeList READ getComponentModeList)
    Q_PROPERTY(QString qmlSource READ getQMLSourceFile WRITE setQMLSourceFile)
public:
    // source and parent may be null.
    KyExternalQuickPresenter(KyProject* project, KySource* source, const QUrl& qmlSource, KyPresenter* parent);

    int getComponentModeValue() const { return int(getComponentMode()); }
    void setComponentModeValue(int mode);
    QStringList getComponentModeList() const;
    // The QML URL as a local file path.
    QString getQMLSourceFile() const;
    // Loads the file at once.
    void setQMLSourceFile(const QString& path);

    // Scripts: the root context's property; does nothing before the view exists.
    Q_INVOKABLE void setContextProperty(const QString& property_name, const QVariant& value);
    // Scripts: the root context's property as a script value; invalid before
    // the view exists.
    Q_INVOKABLE QScriptValue contextProperty(const QString& property_name);
    // Scripts: the first descendant of the root object with that object name
    // (depth first), Qt keeps it; the null value when there is none.
    Q_INVOKABLE QScriptValue findObject(const QString& object_name);

    // --- KyComponent / KyPresenter ------------------------------------------
    const QString getObjectText() override;
    QIcon getIcon() override;
    QList<QAction*> actions(QWidget* parent) override;
    KyPresenterDescriptor* getDescriptor() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(QDomElement& element) override;

    // Exposed for the program's tests and scripts.
    using KyQuickBasePresenter::rootContext;
    using KyQuickBasePresenter::rootObject;

public slots:
    void refresh() override {}
    void onReloadAction();

protected:
    ~KyExternalQuickPresenter() override;

    void setup() override;
    void sourceListChanged() override;
    void registerContextProperties(QQmlContext* context) override;

private:
    QAction* m_reloadAction; // Qt child
};

// Registers the QML types of "com.drevant.Pelkora" 1.0 and offers the QML
// file picker when the user creates the presenter. A static object of the
// main program (kybuiltincomponents.cpp); instance() gives it.
class KyExternalQuickPresenterDescriptor : public KySingleSourcePresenterDescriptor
{
    Q_OBJECT
public:
    static const char* const ModuleURI; // "com.drevant.Pelkora"

    KyExternalQuickPresenterDescriptor();
    ~KyExternalQuickPresenterDescriptor() override;

    static KyExternalQuickPresenterDescriptor* instance();

    // SourceEventListener and ProjectStateEventListener, in that order.
    void registerGlobalResources() override;
    QIcon getIcon() override;
    // A KySelectQMLSourceWidget.
    QWidget* createPresenterPropertyWidget(KyProject* project) override;
    // The picker's file, when it names an existing file.
    void parsePresenterPropertyWidget(KyPresenter* presenter, QWidget* widget) override;
    // With a parent presenter: only sources that refer to it.
    bool isSourceCompatible(KySource* source, KyPresenter* presenter) override;
    KyPresenter* createPresenter(KyProject* project, KySource* source) override;
};

#endif // KYEXTERNALQUICKPRESENTER_H
