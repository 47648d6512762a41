/*
 * Registers the QML type under the URI the engine passes in and shuts the shared MATLAB engine
 * down when the plug-in object goes.
 */
#include "kyqmlmatlabextension.h"

#include "kymatlabengine.h"
#include "kyqmlmatlabengine.h"

#include <QtCore/QLoggingCategory>
#include <QtQml/qqml.h>

Q_LOGGING_CATEGORY(lcMatlabPlugin, "pelkora.matlab.plugin", QtInfoMsg)

KyQmlMatlabExtension::KyQmlMatlabExtension(QObject* parent) : QQmlExtensionPlugin(parent)
{
    qCDebug(lcMatlabPlugin) << "I";
}

KyQmlMatlabExtension::~KyQmlMatlabExtension()
{
    qCInfo(lcMatlabPlugin) << "MATLAB-qml-plugin: shuting download engine";
    // Needed here because KyQmlMatlabEngine's destructor leaves the shared session running.
    KyMatlabEngine::shutdown();
}

void KyQmlMatlabExtension::registerTypes(const char* uri)
{
    qCDebug(lcMatlabPlugin) << "URI" << uri;
    qmlRegisterType<KyQmlMatlabEngine>(uri, 1, 0, "MathEngine");
}
