#ifndef KYSOURCEDESCRIPTOR_H
#define KYSOURCEDESCRIPTOR_H

#include "kylib_global.h"
#include "kyplugindescriptor.h"

class KyDataSource;
class KyProject;
class QDomElement;
class QIcon;
class QWidget;

// Announces one source kind. Registers itself with KySourceFactory on
// construction (the first descriptor of a type name wins) and unregisters on
// destruction, so the kind is available exactly while the descriptor lives.
// Static objects of a library, or a plug-in's root object.
class KYLIB_EXPORT KySourceDescriptor : public KyPluginDescriptor
{
    Q_OBJECT
public:
    KySourceDescriptor(const QString& name, const QString& description);
    ~KySourceDescriptor() override;

    // False once disableInMenu() was called: the kind is left out of the menu
    // for adding sources but can still be created and loaded by name.
    bool isAvailableInMenu() const { return m_availableInMenu; }

    virtual QIcon getIcon() = 0;
    // New source with user interaction (typically a set-up dialog); null when the
    // user cancels. The returned source is floating: the caller adopts it.
    virtual KyDataSource* create(KyProject* project, QWidget* parent) = 0;
    // New source without interaction.
    virtual KyDataSource* newInstance(KyProject* project) = 0;
    // Source read from its element of the project file.
    virtual KyDataSource* load(KyProject* project, QDomElement& element) = 0;

protected:
    void disableInMenu() { m_availableInMenu = false; }

private:
    bool m_availableInMenu = true;
};

#endif // KYSOURCEDESCRIPTOR_H
