// The CAN statistics presenter and its descriptor. GUI thread.
#include "kycanstatisticspresenter.h"

#include "kycansourcebase.h"
#include "kypresenterfactory.h"
#include "kyproject.h"

#include <QtGui/QIcon>
#include <QtQml/QQmlContext>

namespace {
// Used both to register the descriptor and to look it up, so the two places cannot drift apart.
const char StatisticsTypeName[] = "can-statistics-presenter";
}

const char* const KyCANStatisticsPresenter::PageUrl = "qrc:/declarative-ui/can/CANStatistics.qml";

KyCANStatisticsPresenter::KyCANStatisticsPresenter(KyProject* project, KySource* source)
    : KyQuickPresenter(project, KyReference<KySource>(source), QUrl(QLatin1String(PageUrl)))
{
    // The data presenter base took a listener queue of the source's frames;
    // this page shows none, so it goes back at once.
    KyQuickPresenter::reset();
    connectToSource();
}

KyCANStatisticsPresenter::~KyCANStatisticsPresenter() = default;

// Called from the constructor and again from setup(). The unique connections make the repeat
// harmless, and after reset() it restores them.
void KyCANStatisticsPresenter::connectToSource()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    // Signature-based: the statistics signal belongs to the CAN sources and
    // the presenter may sit on any source the project file names.
    connect(source.data(),
            SIGNAL(updateCANStatistics(qlonglong,qlonglong,qlonglong,int,int,int)), this,
            SLOT(onUpdateCANStatistics(qlonglong,qlonglong,qlonglong,int,int,int)), Qt::UniqueConnection);
    // displayTextChanged is declared by KySource itself, so this connection can be checked by the
    // compiler, unlike the one above. A source without the statistics signal only causes a Qt
    // warning there, and the counters never arrive.
    connect(source.data(), &KySource::displayTextChanged, this, &KyCANStatisticsPresenter::onDisplayTextChanged,
            Qt::UniqueConnection);
    // The signal reports later changes only, so the present text is written here once.
    setDisplayText();
}

// Does nothing while there is no QML context; registerContextProperties() writes the same property
// when a context is set up.
void KyCANStatisticsPresenter::setDisplayText()
{
    const KyReference<KySource> source = getSource();
    QQmlContext* context = rootContext();
    if (source && context)
        context->setContextProperty(QStringLiteral("can_display_text"), source->getObjectText());
}

const QString KyCANStatisticsPresenter::getObjectText()
{
    const KyReference<KySource> source = getSource();
    // The parentheses are needed: + binds tighter than ?:, so without them a known source would
    // lose the suffix. A source shown as "CAN 1" gives "CAN 1 statistics".
    return (source ? source->getDisplayText() : QStringLiteral("<unknown>")) + QStringLiteral(" statistics");
}

QIcon KyCANStatisticsPresenter::getIcon()
{
    const KyReference<KySource> source = getSource();
    return source ? source->getIcon() : QIcon(QStringLiteral(":/icons/session/car.png"));
}

KyPresenterDescriptor* KyCANStatisticsPresenter::getDescriptor()
{
    return KyPresenterFactory::instance()->getDescriptor(QLatin1String(StatisticsTypeName));
}

// The parameter order must match the signal's: overruns come before errors, and the first three
// are 64-bit. Two swapped values of the same type would still connect and show up under the wrong
// label.
void KyCANStatisticsPresenter::onUpdateCANStatistics(qlonglong rx_count, qlonglong tx_count, qlonglong overrun_count,
                                                     int error_count, int busload, int messages_per_second)
{
    QQmlContext* context = rootContext();
    // An update without a context is dropped. The next one makes up for it, because each call
    // writes all six values and they are not increments.
    if (!context)
        return;
    context->setContextProperty(QStringLiteral("can_rx_count"), rx_count);
    context->setContextProperty(QStringLiteral("can_tx_count"), tx_count);
    context->setContextProperty(QStringLiteral("can_error_count"), error_count);
    context->setContextProperty(QStringLiteral("can_overrun_count"), overrun_count);
    context->setContextProperty(QStringLiteral("can_busload"), busload);
    context->setContextProperty(QStringLiteral("can_messages_per_second"), messages_per_second);
}

void KyCANStatisticsPresenter::onDisplayTextChanged()
{
    setDisplayText();
}

// The base class setup is not called, as this page needs no frame queue; the two signal
// connections are the whole data path.
void KyCANStatisticsPresenter::setup()
{
    connectToSource();
}

// The wildcard removes each connection from the source to this presenter, including the display
// text. Updates stop until setup() connects again. The queue needs no handling here, since the
// constructor has already given it back.
void KyCANStatisticsPresenter::reset()
{
    const KyReference<KySource> source = getSource();
    if (source)
        disconnect(source.data(), nullptr, this, nullptr);
}

KyPresenter::BacktraceResult KyCANStatisticsPresenter::handleBacktraceData(KySource* source, int depth, KyData* data)
{
    // Names KyPresenter directly and so passes over whatever the classes in between do with
    // backtrace data.
    return KyPresenter::handleBacktraceData(source, depth, data);
}

void KyCANStatisticsPresenter::registerContextProperties(QQmlContext* context)
{
    KyQuickPresenter::registerContextProperties(context);
    const KyReference<KySource> source = getSource();
    // Writes to the context passed in instead of rootContext(), so the text is present in
    // whichever context is being prepared.
    if (source && context)
        context->setContextProperty(QStringLiteral("can_display_text"), source->getObjectText());
}

// --- Descriptor -----------------------------------------------------------------------

KyCANStatisticsDescriptor::KyCANStatisticsDescriptor()
    : KySingleSourcePresenterDescriptor(QLatin1String(StatisticsTypeName), QStringLiteral("CAN Statistics"))
{
    disableInMenu();
}

KyCANStatisticsDescriptor::~KyCANStatisticsDescriptor() = default;

QIcon KyCANStatisticsDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/car.png"));
}

bool KyCANStatisticsDescriptor::isSourceCompatible(KySource* source, KyPresenter*)
{
    // qobject_cast also returns null for a null source, which is therefore not compatible.
    return qobject_cast<KyCANSourceBase*>(source) != nullptr;
}

// The constructor has already connected the source, so the presenter can receive signals before
// the backtrace update starts. Without a source or a project, that update is skipped and the
// presenter is still returned. Compatibility is not tested here; that is the task of
// isSourceCompatible().
KyPresenter* KyCANStatisticsDescriptor::createPresenter(KyProject* project, KySource* source)
{
    auto* presenter = new KyCANStatisticsPresenter(project, source);
    if (source && project)
        project->startBacktraceUpdate();
    return presenter;
}
