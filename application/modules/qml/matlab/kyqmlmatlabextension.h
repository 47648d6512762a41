#ifndef KYQMLMATLABEXTENSION_H
#define KYQMLMATLABEXTENSION_H

#include <QtQml/QQmlExtensionPlugin>

// The QML module com.drevant.Matlab 1.0 (type MathEngine). Destroying the
// plug-in object, normally at program exit, ends the MATLAB session.
class KyQmlMatlabExtension : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QQmlExtensionInterface/1.0")
public:
    explicit KyQmlMatlabExtension(QObject* parent = nullptr);
    ~KyQmlMatlabExtension() override;

    void registerTypes(const char* uri) override;
};

#endif // KYQMLMATLABEXTENSION_H
