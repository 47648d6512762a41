// The XCP source plug-in's descriptor. GUI thread.
#include "kyxcpsourcedescriptor.h"

#include "kydialogrunner.h"
#include "kynewxcpsourcedialog.h"
#include "kyproject.h"
#include "kysourcepluginframe.h"
#include "kyxcpsource.h"

#include <QtCore/QFileInfo>
#include <QtGui/QIcon>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

namespace {

// The source's messages reach the project log. The project makes the same
// connection when the source is added; unique connections are only matched
// within one form, so this one is made in the project's form.
KyXCPSource* forwardLog(KyProject* project, KyXCPSource* source)
{
    QObject::connect(source, &KyComponent::newLogMessage, project, &KyComponent::newLogMessage,
                     Qt::UniqueConnection);
    return source;
}

} // namespace

KyXCPSourceDescriptor::KyXCPSourceDescriptor()
    : KySourceDescriptor(QStringLiteral("xcp-tp"), QStringLiteral("XCP Transport Protocol"))
{
}

QIcon KyXCPSourceDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/car.png"));
}

KyDataSource* KyXCPSourceDescriptor::create(KyProject* project, QWidget* parent)
{
    KyNewXCPSourceDialog dialog(project, parent);
    // Master sources by kind (CAN, CAN FD, TCP, UDP), each kind in project
    // order; list entry i is candidate i.
    static const char* const masterClasses[] = {"KyCANSource", "KyCANFDSource", "KyTCPSocketSource",
                                                "KyUDPSocketSource"};
    QList<KySource*> candidates;
    const auto sources = project->getDataSourceList();
    for (const char* className : masterClasses) {
        for (const KyReference<KySource>& source : sources) {
            if (source && source->inherits(className)) {
                candidates.append(source.data());
                dialog.masterSourceList()->addItem(source->getObjectText());
            }
        }
    }
    if (candidates.isEmpty()) {
        KySourcePluginFrame::reportNoDevices(parent, QStringLiteral("No compatible XCP sources in project"));
        return nullptr;
    }
    // Modal through the dialog's own event loop.
    if (KyDialogRunner::exec(&dialog) != QDialog::Accepted)
        return nullptr;

    const QString path = dialog.a2lFileEdit()->text();
    const QFileInfo file(path);
    const int index = dialog.masterSourceList()->currentIndex();
    if (!file.exists() || !file.isFile() || index < 0 || index >= candidates.size()) {
        KySourcePluginFrame::reportNoDevices(parent, QStringLiteral("A valid A2L file must be selected"));
        return nullptr;
    }
    // Forward before loading, so the messages of reading the A2L file are seen.
    KyXCPSource* source = forwardLog(project, new KyXCPSource(project, candidates.at(index)));
    source->setA2LFile(path);
    // A description that did not read (cut short, empty, broken) would give
    // a source that measures nothing.
    if (!source->isA2LLoaded()) {
        const QString why = source->getA2LLoadError();
        source->unref();
        KySourcePluginFrame::reportNoDevices(parent, why.left(1).toUpper() + why.mid(1));
        return nullptr;
    }
    return source;
}

KyDataSource* KyXCPSourceDescriptor::newInstance(KyProject* project)
{
    return forwardLog(project, new KyXCPSource(project, nullptr));
}

KyDataSource* KyXCPSourceDescriptor::load(KyProject* project, QDomElement& element)
{
    KyXCPSource* source = forwardLog(project, new KyXCPSource(project, nullptr));
    source->load(project, element);
    return source;
}
