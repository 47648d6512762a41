#ifndef KYPRESENTERDESCRIPTOR_H
#define KYPRESENTERDESCRIPTOR_H

#include "kylib_global.h"
#include "kyplugindescriptor.h"

class KyPresenter;
class KyProject;
class KySource;
class QDomElement;
class QIcon;
class QWidget;

// Announces one presenter kind. Registers itself with KyPresenterFactory on
// construction (the first descriptor of a type name wins) and unregisters on
// destruction. Static objects of a library, or a plug-in's root object.
class KYLIB_EXPORT KyPresenterDescriptor : public KyPluginDescriptor
{
    Q_OBJECT
public:
    KyPresenterDescriptor(const QString& name, const QString& description);
    ~KyPresenterDescriptor() override;

    bool getAllowCreatePresenterWithoutSource() const { return m_allowCreatePresenterWithoutSource; }
    // False once disableInMenu() was called: left out of the menu for adding
    // presenters, still created and loaded by name.
    bool isAvailableInMenu() const { return m_availableInMenu; }

    virtual QIcon getIcon() = 0;
    // A new presenter showing the given source; null by default (the kind cannot
    // be created for a given source). Returned presenters are floating.
    virtual KyPresenter* create(KyProject* project, KySource* source);
    // A new presenter, letting the user choose its sources; null when cancelled.
    virtual KyPresenter* create(KyProject* project, QWidget* parent) = 0;
    // Presenter read from its element of the project file.
    virtual KyPresenter* load(KyProject* project, QDomElement& element) = 0;
    // Extra page for the creation dialog; null (no page) by default. The caller
    // owns the widget.
    virtual QWidget* createPresenterPropertyWidget(KyProject* project);
    // Applies that page to the new presenter; does nothing by default.
    virtual void parsePresenterPropertyWidget(KyPresenter* presenter, QWidget* widget);
    // Whether the presenter can show the source; true by default.
    virtual bool isSourceCompatible(KySource* source, KyPresenter* presenter);

protected:
    void setAllowCreatePresenterWithoutSource(bool allow) { m_allowCreatePresenterWithoutSource = allow; }
    void disableInMenu() { m_availableInMenu = false; }

private:
    bool m_allowCreatePresenterWithoutSource = false;
    bool m_availableInMenu = true;
};

#endif // KYPRESENTERDESCRIPTOR_H
