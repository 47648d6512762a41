#ifndef KYCANGAUGEPRESENTER_H
#define KYCANGAUGEPRESENTER_H

#include "kyquickpresenter.h"
#include "kysinglesourcepresenterdescriptor.h"

#include <QtCore/QStringList>
#include <QtCore/QUrl>

// A gauge: the current value of one database signal (a KyCANDBCSignalSource
// made for the gauge's parent presenter, normally the fixed trace) shown on
// one of the program's built-in QML pages, a round dial or a bar. The page
// follows the gauge type; the default type picks it from the signal's unit.
// The pages read the context properties "value", "maximum", "offset" and
// "unit" that the signal source publishes. GUI thread.
class KyCANGaugePresenter : public KyQuickPresenter
{
    Q_OBJECT
    Q_PROPERTY(int gaugeType READ getGaugeType WRITE setGaugeType)
    Q_PROPERTY(QStringList gaugeTypeList READ getGaugeTypeList)
public:
    enum GaugeType {
        DefaultGauge = 0, // the page follows the unit
        UniversalBar = 10 // also every number outside 0 .. 10
    };

    // source: the signal source (may be null; the project file's loader
    // fills it then); parentPresenter: the presenter the source was made for.
    KyCANGaugePresenter(KyProject* project, KyPresenter* parentPresenter, KySource* source);

    // The page of a gauge type; for the default type the unit, lower-cased
    // and compared without trimming, chooses it.
    static QUrl pageFor(int gaugeType, const QString& unit);
    static QUrl signalNotFoundPage();

    int getGaugeType() const { return m_gaugeType; }
    // Changes the page at once when the gauge has a source.
    void setGaugeType(int type);
    QStringList getGaugeTypeList() const;
    // The key of the signal shown ("[sender,receiver]Message.Signal").
    QString getGaugeSignalKey() const { return m_gaugeSignalKey; }

    // --- KyComponent / KyPresenter --------------------------------------
    // The signal's name, or "G<id> - Unknown DBC signal" without source.
    const QString getObjectText() override;
    QIcon getIcon() override;
    KyPresenterDescriptor* getDescriptor() override;
    // The common attributes, "gauge_type", "dbc_signal".
    void save(QDomDocument& document, QDomElement& element) override;
    // An element with only "dbc_signal" gains "signal_key" (read by the
    // common loader to find the signal source again).
    void load(QDomElement& element) override;

public slots:
    void refresh() override {}

protected:
    ~KyCANGaugePresenter() override;

    // With a source: the page for the type and unit, the data path, a
    // refresh of the parent presenter. Without: "signal not found".
    void setup() override;
    // The signal's source left the project: the gauge goes too.
    void sourceRemoved() override;

private:
    QString sourceUnit() const;

    int m_gaugeType = DefaultGauge;
    QString m_gaugeSignalKey;
};

// "can-gauge-presenter", "CAN Gauge": not in the menu for adding presenters.
// A static object of the main program. GUI thread.
class KyCANGaugeDescriptor : public KySingleSourcePresenterDescriptor
{
    Q_OBJECT
public:
    KyCANGaugeDescriptor();
    ~KyCANGaugeDescriptor() override;

    QIcon getIcon() override;
    // The presenters' own check: a database signal source made for the
    // presenter's parent presenter, which shows the signal's parent source.
    bool isSourceCompatible(KySource* source, KyPresenter* presenter) override;
    // A gauge on a signal source asked for through the factory (the fixed
    // trace's "New gauge"): its parent presenter is the one the signal
    // source was made for. Null for any other source.
    using KySingleSourcePresenterDescriptor::create;
    KyPresenter* create(KyProject* project, KySource* source) override;
    // A gauge without source (the project file's loader fills it).
    KyPresenter* createPresenter(KyProject* project, KySource* source) override;
};

#endif // KYCANGAUGEPRESENTER_H
