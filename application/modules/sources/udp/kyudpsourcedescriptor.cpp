// The UDP socket source plug-in's descriptor and its dialog. GUI thread.
#include "kyudpsourcedescriptor.h"

#include "kydialog.h"
#include "kyethernetsource.h"
#include "kyproject.h"
#include "kysourcepluginframe.h"
#include "kyudpsocketsource.h"
#include "ui_newudpsource.h"

#include <QtGui/QIcon>
#include <QtGui/QIntValidator>

KyUDPSourceDescriptor::KyUDPSourceDescriptor()
    : KySourceDescriptor(QStringLiteral("udp-socket"), QStringLiteral("UDP socket"))
{
}

QIcon KyUDPSourceDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/udp.png"));
}

KyDataSource* KyUDPSourceDescriptor::create(KyProject* project, QWidget* parent)
{
    KyDialog dialog(parent);
    Ui::NewUDPSource form;
    form.setupUi(&dialog);
    form.portEdit->setValidator(new QIntValidator(0, 65535, &dialog));
    const QList<KyEthernetSource*> ethernetSources = KySocketSource::projectEthernetSources(project);
    for (KyEthernetSource* ethernet : ethernetSources)
        form.socketModeComboBox->addItem(ethernet->getObjectText());
    if (!KySourcePluginFrame::runModal(&dialog))
        return nullptr;

    auto* source = new KyUDPSocketSource(project);
    const int port = form.portEdit->text().toInt();
    source->setSocketPort(port);
    const QString address = form.networkAddressEdit->text().trimmed();
    const int index = form.socketModeComboBox->currentIndex();
    if (index == 1) {
        source->setSocketMode(1);
        source->setListenAddress(address);
    } else if (index >= 2 && index - 2 < ethernetSources.size()) {
        // A spy has no port of its own: the port is the spied end's.
        source->setSocketMode(2);
        source->setEthernetSource(ethernetSources.at(index - 2));
        source->setSpyToAddress(port > 0 ? address + QLatin1Char(':') + QString::number(port) : address);
    } else {
        source->setSocketMode(0);
        source->setClientAddress(address);
    }
    return source;
}

KyDataSource* KyUDPSourceDescriptor::newInstance(KyProject* project)
{
    return new KyUDPSocketSource(project);
}

KyDataSource* KyUDPSourceDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* source = new KyUDPSocketSource(project);
    source->load(project, element);
    return source;
}
