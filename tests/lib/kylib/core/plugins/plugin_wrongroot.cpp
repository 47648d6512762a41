#include <QtCore/QObject>
#include <QtCore/QtPlugin>

// Valid plug-in whose root object is not a descriptor.
class KyTestWrongRootPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.kytest.Root")
};

#include "plugin_wrongroot.moc"
