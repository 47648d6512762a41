/*
 * Describes the fixed trace to the presenter framework: its name and icon, which sources it
 * accepts, and how a presenter is made and given the database chosen in the property widget. One
 * descriptor registers itself as the shared instance.
 */
#include "kyfixedpresenterdescriptor.h"

#include "kycandbcsetupwidget.h"
#include "kyfixedpresenter.h"
#include "kysource.h"

namespace {
// Set by the first descriptor constructed and cleared when that one is destroyed; further ones
// leave it alone.
KyFixedPresenterDescriptor* the_instance = nullptr;
}

KyFixedPresenterDescriptor::KyFixedPresenterDescriptor()
    : KySingleSourcePresenterDescriptor(QStringLiteral("can-fixed-presenter"), QStringLiteral("Fixed Trace"))
{
    if (!the_instance)
        the_instance = this;
}

KyFixedPresenterDescriptor::~KyFixedPresenterDescriptor()
{
    if (the_instance == this)
        the_instance = nullptr;
}

KyFixedPresenterDescriptor* KyFixedPresenterDescriptor::instance()
{
    // The result is not assigned here because the constructor stores itself in the_instance.
    if (!the_instance)
        new KyFixedPresenterDescriptor; // lives for the rest of the process
    return the_instance;
}

QIcon KyFixedPresenterDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/can-fixed.png"));
}

QWidget* KyFixedPresenterDescriptor::createPresenterPropertyWidget(KyProject* project)
{
    return new KyCANDBCSetupWidget(project);
}

void KyFixedPresenterDescriptor::parsePresenterPropertyWidget(KyPresenter* presenter, QWidget* widget)
{
    auto* fixed = qobject_cast<KyFixedPresenter*>(presenter);
    auto* setup = qobject_cast<KyCANDBCSetupWidget*>(widget);
    if (!fixed || !setup)
        return;
    const KyReference<KyDBCComponent> component = setup->getDBCComponent();
    // Without a chosen component the presenter keeps the database it has.
    if (component)
        fixed->attachDBCComponent(component.data());
}

bool KyFixedPresenterDescriptor::isSourceCompatible(KySource* source, KyPresenter*)
{
    if (!source)
        return false;
    static const char* const kinds[] = {"KyCANSource",       "KyCANFDSource",      "KyLINSource",
                                        "KyJ1939Source",     "KyISO15765Source",   "KyFlexRaySource",
                                        "KyUDPSocketSource", "KyTCPSocketSource",  "KyMQTTSource"};
    // inherits() compares class names up the whole inheritance chain, so subclasses of a listed
    // kind match too, and their headers are not needed here.
    for (const char* kind : kinds) {
        if (source->inherits(kind))
            return true;
    }
    return false;
}

KyPresenter* KyFixedPresenterDescriptor::createPresenter(KyProject* project, KySource* source)
{
    return new KyFixedPresenter(project, KyReference<KySource>(source));
}
