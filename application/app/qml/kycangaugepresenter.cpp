// The CAN gauge presenter and its descriptor. GUI thread.
#include "kycangaugepresenter.h"

#include "kycandbcsignalsource.h"
#include "kypresenterfactory.h"
#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kyslavesource.h"

#include <QtGui/QIcon>
#include <QtXml/QDomElement>

namespace {

// The descriptor's constructor and getDescriptor() both use this name, so the factory lookup finds
// the descriptor only while they agree.
const char GaugeTypeName[] = "can-gauge-presenter";
// The placeholder takes the page's base name: "RPM" gives qrc:/declarative-ui/gauges/RPM.qml.
const char GaugePage[] = "qrc:/declarative-ui/gauges/%1.qml";

QUrl page(const char* name)
{
    return QUrl(QString::fromLatin1(GaugePage).arg(QLatin1String(name)));
}

} // namespace

// --- Presenter ------------------------------------------------------------------------

KyCANGaugePresenter::KyCANGaugePresenter(KyProject* project, KyPresenter* parentPresenter, KySource* source)
    : KyQuickPresenter(project, KyReference<KySource>(source),
                       pageFor(DefaultGauge, source ? source->property("unit").toString() : QString()))
    , m_gaugeSignalKey(qobject_cast<KySlaveSource*>(source) ? static_cast<KySlaveSource*>(source)->getSignalKey()
                                                            : QString())
{
    setParentPresenter(parentPresenter);
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("gaugeType"),
                                         QStringLiteral("Gauge type"), 0, 100, 1));
}

KyCANGaugePresenter::~KyCANGaugePresenter() = default;

// The case numbers are the positions in getGaugeTypeList() and are also what save() writes.
// Renumbering them would change the dial of gauges in existing project files.
QUrl KyCANGaugePresenter::pageFor(int gaugeType, const QString& unit)
{
    switch (gaugeType) {
    case 0: {
        // The whole unit has to match: "RPM" becomes "rpm" and gets the RPM page, "mA" gets
        // mAmpere, but "rpm " with a trailing space ends at Bar.
        const QString u = unit.toLower();
        if (u == QLatin1String("rpm"))
            return page("RPM");
        if (u == QLatin1String("km/h") || u == QLatin1String("kph"))
            return page("Speed");
        if (u == QLatin1String("%") || u == QLatin1String("percent"))
            return page("Procent");
        if (u == QLatin1String("v") || u == QLatin1String("volts"))
            return page("Volt");
        if (u == QLatin1String("a"))
            return page("Ampere");
        if (u == QLatin1String("ma"))
            return page("mAmpere");
        // The unit says nothing about the range, so the default is the 0-60 dial. The 0-250 dial
        // is reached only through type 5.
        if (u == QLatin1String("deg. celsius"))
            return page("Celsius_0-60");
        if (u == QLatin1String("knots"))
            return page("Knots");
        return page("Bar");
    }
    case 1: return page("RPM");
    case 2: return page("Speed");
    case 3: return page("Procent");
    case 4: return page("Celsius_0-60");
    case 5: return page("Celsius_0-250");
    case 6: return page("Volt");
    case 7: return page("Ampere");
    case 8: return page("mAmpere");
    case 9: return page("Knots");
    // Type 10, negative numbers and anything larger share the bar, so an unknown number from a
    // project file still shows a page.
    default: return page("Bar");
    }
}

QUrl KyCANGaugePresenter::signalNotFoundPage()
{
    return page("SignalNotFound");
}

// The index of a text is its gauge type: "Celsius 0-250 dial" stands at index 5 and belongs to
// case 5 of pageFor(). New entries must be added in both places.
QStringList KyCANGaugePresenter::getGaugeTypeList() const
{
    return { QStringLiteral("Default"),           QStringLiteral("RPM dial"),
             QStringLiteral("Speed(km/h) dial"),  QStringLiteral("Percent dial"),
             QStringLiteral("Celsius 0-60 dial"), QStringLiteral("Celsius 0-250 dial"),
             QStringLiteral("Voltage dial"),      QStringLiteral("Ampere dial"),
             QStringLiteral("milli-Ampere dial"), QStringLiteral("Knots dial"),
             QStringLiteral("Universal bar") };
}

// Without a source, or with one that has no "unit" property, the result is empty and the default
// type falls through to the bar.
QString KyCANGaugePresenter::sourceUnit() const
{
    const KyReference<KySource> source = getSource();
    return source ? source->property("unit").toString() : QString();
}

void KyCANGaugePresenter::setGaugeType(int type)
{
    if (type == m_gaugeType)
        return;
    m_gaugeType = type;
    // Without a source only the number is kept, and the "signal not found" page stays up. setup()
    // applies the type once there is a source.
    if (getSource())
        setQMLSource(pageFor(m_gaugeType, sourceUnit()), true);
}

const QString KyCANGaugePresenter::getObjectText()
{
    const KyReference<KySource> source = getSource();
    if (source)
        return source->getDisplayText();
    // The object ID tells several such gauges apart: ID 7 gives "G7 - Unknown DBC signal".
    return QStringLiteral("G%1 - Unknown DBC signal").arg(getObjectID());
}

QIcon KyCANGaugePresenter::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/gauge.png"));
}

KyPresenterDescriptor* KyCANGaugePresenter::getDescriptor()
{
    return KyPresenterFactory::instance()->getDescriptor(QLatin1String(GaugeTypeName));
}

// Runs in two situations: when the signal source is known, and from load() when it was not found.
// The second path returns before the base class setup.
void KyCANGaugePresenter::setup()
{
    if (!getSource()) {
        logMessage(QStringLiteral("%1 signal not found").arg(m_gaugeSignalKey));
        setQMLSource(signalNotFoundPage(), true);
        return;
    }
    // The page is chosen again because the constructor may have run without a source, and so
    // without a unit.
    setQMLSource(pageFor(m_gaugeType, sourceUnit()), false);
    KyQuickPresenter::setup();
    emit update(this);
    if (KyPresenter* parent = getParentPresenter())
        parent->refresh();
}

void KyCANGaugePresenter::sourceRemoved()
{
    KyQuickPresenter::sourceRemoved();
    // Comes last, since a receiver may drop the gauge; no member should be used after it.
    emit deleteComponent(this);
}

void KyCANGaugePresenter::save(QDomDocument& document, QDomElement& element)
{
    KyQuickPresenter::save(document, element);
    element.setAttribute(QStringLiteral("gauge_type"), m_gaugeType);
    element.setAttribute(QStringLiteral("dbc_signal"), m_gaugeSignalKey);
}

// The key has to be settled before the base class loads, because the base looks for the source by
// "signal_key".
void KyCANGaugePresenter::load(QDomElement& element)
{
    m_gaugeSignalKey = element.attribute(QStringLiteral("signal_key"));
    if (m_gaugeSignalKey.isEmpty()) {
        // Older project files name the signal only as "dbc_signal".
        m_gaugeSignalKey = element.attribute(QStringLiteral("dbc_signal"));
        // This changes the caller's element, not a copy, which is how the key reaches the base
        // class loader below.
        element.setAttribute(QStringLiteral("signal_key"), m_gaugeSignalKey);
    }
    KyQuickPresenter::load(element);

    bool ok = false;
    const int type = element.attribute(QStringLiteral("gauge_type")).toInt(&ok);
    // A missing or non-numeric attribute leaves ok false and the current type in place. "5"
    // switches to the Celsius 0-250 page. A number such as 42 is kept as it is, shows the bar and
    // is saved as 42 again.
    if (ok && type != m_gaugeType) {
        m_gaugeType = type;
        if (getSource())
            setQMLSource(pageFor(m_gaugeType, sourceUnit()), true);
    }
    // The common loader sets the gauge up only when it found the signal;
    // without it the log and the view say so.
    if (!getSource())
        setup();
}

// --- Descriptor -----------------------------------------------------------------------

KyCANGaugeDescriptor::KyCANGaugeDescriptor()
    : KySingleSourcePresenterDescriptor(QLatin1String(GaugeTypeName), QStringLiteral("CAN Gauge"))
{
    disableInMenu();
}

KyCANGaugeDescriptor::~KyCANGaugeDescriptor() = default;

QIcon KyCANGaugeDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/gauge.png"));
}

namespace {

// The signal source was made for parent, which shows the signal's parent source.
bool madeFor(KyCANDBCSignalSource* signal, KyPresenter* parent)
{
    // A matching ID alone is not enough: the presenter must also still refer to the source that
    // the signal is taken from.
    if (!signal || !parent || signal->getRelatedPresenterID() != parent->getObjectID())
        return false;
    return parent->hasReferenceToSource(signal->getParentSource());
}

} // namespace

// The check is made against the gauge's parent, not the gauge itself. Sources of another type
// become null in the cast and are refused by madeFor().
bool KyCANGaugeDescriptor::isSourceCompatible(KySource* source, KyPresenter* presenter)
{
    return presenter && madeFor(qobject_cast<KyCANDBCSignalSource*>(source), presenter->getParentPresenter());
}

KyPresenter* KyCANGaugeDescriptor::create(KyProject* project, KySource* source)
{
    auto* signal = qobject_cast<KyCANDBCSignalSource*>(source);
    if (!project || !signal)
        return nullptr;
    // The lookup may find nothing; madeFor() refuses a null parent, so no gauge is made without
    // one. The reference is held until the gauge has been constructed.
    const KyReference<KyPresenter> parent = project->getPresenterMatching(signal->getRelatedPresenterID());
    if (!madeFor(signal, parent.data()))
        return nullptr;
    return new KyCANGaugePresenter(project, parent.data(), signal);
}

// The source argument is ignored on purpose of loading: load() restores the key and the type
// later.
KyPresenter* KyCANGaugeDescriptor::createPresenter(KyProject* project, KySource*)
{
    return new KyCANGaugePresenter(project, nullptr, nullptr);
}
