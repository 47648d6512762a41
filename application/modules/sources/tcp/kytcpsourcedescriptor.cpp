// The TCP socket source plug-in's descriptor and its dialog. GUI thread.
#include "kytcpsourcedescriptor.h"

#include "kydialog.h"
#include "kyethernetsource.h"
#include "kyproject.h"
#include "kysourcepluginframe.h"
#include "kytcpsocketsource.h"
#include "ui_newtcpsource.h"

#include <QtGui/QIcon>
#include <QtGui/QIntValidator>

KyTCPSourceDescriptor::KyTCPSourceDescriptor()
    : KySourceDescriptor(QStringLiteral("tcp-socket"), QStringLiteral("TCP socket"))
{
}

QIcon KyTCPSourceDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/tcp.png"));
}

KyDataSource* KyTCPSourceDescriptor::create(KyProject* project, QWidget* parent)
{
    KyDialog dialog(parent);
    Ui::NewTCPSource form;
    form.setupUi(&dialog);
    form.portEdit->setValidator(new QIntValidator(0, 65535, &dialog));
    form.tcpPacketSizeEdit->setValidator(new QIntValidator(1, 65535, &dialog));
    form.tcpPacketSizeEdit->setText(QStringLiteral("256"));
    const QList<KyEthernetSource*> ethernetSources = KySocketSource::projectEthernetSources(project);
    for (KyEthernetSource* ethernet : ethernetSources)
        form.socketModeComboBox->addItem(ethernet->getObjectText());
    if (!KySourcePluginFrame::runModal(&dialog))
        return nullptr;

    auto* source = new KyTCPSocketSource(project);
    source->setSocketPort(form.portEdit->text().toInt());
    source->setPacketSize(form.tcpPacketSizeEdit->text().toInt());
    const QString address = form.networkAddressEdit->text().trimmed();
    const int index = form.socketModeComboBox->currentIndex();
    if (index == 1) {
        source->setSocketMode(1);
        source->setListenAddress(address);
    } else if (index >= 2 && index - 2 < ethernetSources.size()) {
        source->setSocketMode(2);
        source->setEthernetSource(ethernetSources.at(index - 2));
        source->setSpyToAddress(address);
    } else {
        source->setSocketMode(0);
        source->setClientAddress(address);
    }
    return source;
}

KyDataSource* KyTCPSourceDescriptor::newInstance(KyProject* project)
{
    return new KyTCPSocketSource(project);
}

KyDataSource* KyTCPSourceDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* source = new KyTCPSocketSource(project);
    source->load(project, element);
    return source;
}
