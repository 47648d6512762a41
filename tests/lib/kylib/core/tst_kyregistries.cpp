/*
 * Registers recording descriptors with the source, presenter, trigger and DBC component factories
 * and checks listing, lookup, dispatch and warnings. A descriptor enters its registry when it is
 * constructed and leaves it when it is destroyed, so the lifetime of local variables decides what
 * is registered at a given moment. Requests that reach a descriptor are appended to g_calls, which
 * init() empties before each test function. Helpers that take a registry number let the same
 * checks run against all four factories.
 */
#include <QtTest/QtTest>

#include "kydbccomponentdescriptor.h"
#include "kydbccomponentfactory.h"
#include "kypresenterdescriptor.h"
#include "kypresenterfactory.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytrigger.h"
#include "kytriggerdescriptor.h"
#include "kytriggerfactory.h"

#include <QtGui/QIcon>
#include <QtXml/QDomDocument>

#include <memory>

// The registries are process-wide and may hold descriptors of the library
// itself: every name used here ends in "_kt", and listings are filtered to
// those names.

namespace {

QStringList g_calls; // what the test descriptors were asked, in order

// Builds one log entry from the request, the descriptor's name and two addresses written as
// decimal numbers. The descriptors and the expected lists both use it, so entries agree only if
// the very same pointers arrived. An omitted pointer is logged as 0: call("create", "hidden_kt")
// gives "create hidden_kt 0 0".
QString call(const char* what, const QString& name, const void* a = nullptr, const void* b = nullptr)
{
    return QStringLiteral("%1 %2 %3 %4")
        .arg(QLatin1String(what), name)
        .arg(quintptr(a))
        .arg(quintptr(b));
}

class SourceDescriptor : public KySourceDescriptor
{
public:
    // With inMenu false the descriptor is still registered and can be found by name, but
    // getSourceList() leaves it out.
    SourceDescriptor(const QString& name, const QString& description, bool inMenu = true)
        : KySourceDescriptor(name, description)
    {
        if (!inMenu)
            disableInMenu();
    }
    QIcon getIcon() override { return QIcon(); }
    KyDataSource* create(KyProject* project, QWidget* parent) override
    {
        g_calls << call("create", getName(), project, parent);
        return nullptr;
    }
    KyDataSource* newInstance(KyProject* project) override
    {
        g_calls << call("newInstance", getName(), project);
        return nullptr;
    }
    KyDataSource* load(KyProject* project, QDomElement& element) override
    {
        // The marker shows that the caller's own element arrived. It is appended to the second
        // address, which is 0 here, so a marker of "m" makes the entry end in "0m"; an element
        // without the attribute adds nothing.
        g_calls << call("load", getName(), project) + element.attribute("marker");
        return nullptr;
    }
    void registerGlobalResources() override { g_calls << call("resources", getName()); }
};

// Implements only what is pure: create with a source keeps its default.
class PresenterDescriptor : public KyPresenterDescriptor
{
public:
    PresenterDescriptor(const QString& name, const QString& description, bool inMenu = true)
        : KyPresenterDescriptor(name, description)
    {
        if (!inMenu)
            disableInMenu();
    }
    QIcon getIcon() override { return QIcon(); }
    using KyPresenterDescriptor::create;
    // Overriding one create() hides the inherited overloads of that name in this class; the
    // using-declaration above keeps the one that takes a source visible.
    KyPresenter* create(KyProject* project, QWidget* parent) override
    {
        g_calls << call("create", getName(), project, parent);
        return nullptr;
    }
    KyPresenter* load(KyProject* project, QDomElement& element) override
    {
        g_calls << call("load", getName(), project) + element.attribute("marker");
        return nullptr;
    }
    void registerGlobalResources() override { g_calls << call("resources", getName()); }
};

// A trigger whose only behaviour is to count calls of setupSource(). The hook is protected while
// the counter is public, so a test can read the result without calling the hook itself.
class CountingTrigger : public KyTrigger
{
public:
    using KyTrigger::KyTrigger;
    const QString getObjectText() override { return QStringLiteral("counting"); }
    QIcon getIcon() override { return QIcon(); }
    void start() override {}
    void reset() override {}
    bool isTriggered() override { return false; }
    KyTriggerDescriptor* getTriggerDescriptor() override { return nullptr; }
    int setups = 0;

protected:
    // A virtual call made from the base class constructor would not get here, so setups counts
    // only calls made after that constructor has finished.
    void setupSource() override { ++setups; }
};

class TriggerDescriptor : public KyTriggerDescriptor
{
public:
    using KyTriggerDescriptor::KyTriggerDescriptor;
    bool makeTriggers = false;
    KyTrigger* create(KyProject* project, KySource* source) override
    {
        g_calls << call("create", getName(), project, source);
        return makeTriggers ? new CountingTrigger(project, source) : nullptr;
    }
    KyTrigger* load(KyProject* project, QDomElement& element) override
    {
        g_calls << call("load", getName(), project) + element.attribute("marker");
        return nullptr;
    }
    bool isSourceCompatible(KySource*) override { return true; }
};

class DatabaseDescriptor : public KyDBCComponentDescriptor
{
public:
    DatabaseDescriptor(const QString& name, const QString& description)
        : KyDBCComponentDescriptor(name, QStringLiteral("kt"), description)
    {
    }
    // Not recorded in g_calls, as the tests here ask this descriptor only for load().
    KyDBCComponent* createFromFile(KyProject*, const QString&, const QString&) override { return nullptr; }
    KyDBCComponent* load(KyProject* project, QDomElement& element) override
    {
        g_calls << call("load", getName(), project) + element.attribute("marker");
        return nullptr;
    }
};

// An unscoped enum, so its values can be the case labels for the plain int that the data rows
// carry.
enum Registry { Sources, Presenters, Triggers, Databases };

// Constructing the descriptor also registers it, or prints a warning if the name is taken. The
// caller owns the result, and resetting the pointer withdraws the entry. Deletion goes through
// KyPluginDescriptor, the common base class, and so depends on that class having a virtual
// destructor.
std::unique_ptr<KyPluginDescriptor> makeDescriptor(int registry, const QString& name, const QString& description)
{
    switch (registry) {
    case Sources: return std::make_unique<SourceDescriptor>(name, description);
    case Presenters: return std::make_unique<PresenterDescriptor>(name, description);
    case Triggers: return std::make_unique<TriggerDescriptor>(name, description);
    default: return std::make_unique<DatabaseDescriptor>(name, description);
    }
}

// Type name -> description as the registry lists it, test names only.
QMap<QString, QString> listing(int registry)
{
    // Three factories answer with a map, while the trigger factory gives a list of descriptors
    // from which the map is built here. A QMap is sorted by key, so the order of the trigger list
    // is lost; orderedNames() is there to check that one.
    QMap<QString, QString> all;
    switch (registry) {
    case Sources: all = KySourceFactory::instance()->getSourceList(); break;
    case Presenters: all = KyPresenterFactory::instance()->getPresenterList(); break;
    case Databases: all = KyDBCComponentFactory::instance()->getDBCTypeList(); break;
    case Triggers:
        // insert() replaces the value of an existing key, so if a duplicate were listed, the
        // description of the later one would be seen.
        for (const KyTriggerDescriptor* d : KyTriggerFactory::instance()->getTriggerList())
            all.insert(d->getName(), d->getDescription());
        break;
    }
    QMap<QString, QString> mine;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (it.key().endsWith(QLatin1String("_kt")))
            mine.insert(it.key(), it.value());
    }
    return mine;
}

// The registry's own order for the test names (the trigger list is a plain
// list; the other registries answer with maps).
QStringList orderedNames(int registry)
{
    QStringList names;
    switch (registry) {
    case Triggers:
        // Collected in a list rather than a map: a name that was listed twice would appear twice
        // and fail the comparison with the expected names.
        for (const KyTriggerDescriptor* d : KyTriggerFactory::instance()->getTriggerList())
            names << d->getName();
        break;
    default: names = listing(registry).keys(); break;
    }
    // Names from listing() are filtered already, but the trigger names may still include the
    // library's own. filter() keeps the order of what it lets through.
    return names.filter(QRegularExpression("_kt$"));
}

// The complete warning for a duplicate name. ignoreMessage() compares the whole text, so the
// wording has to agree to the letter, including "DBC type" where the others use the plain kind of
// descriptor.
QString duplicateLine(int registry, const QString& name)
{
    switch (registry) {
    case Sources: return "***KySourceFactory::registerSource: Source " + name + " is already registered";
    case Presenters: return "***KyPresenterFactory::registerPresenter: Presenter " + name + " is already registered";
    case Triggers: return "***KyTriggerFactory::registerTrigger: Trigger " + name + " is already registered";
    default: return "***KyDBCComponentFactory::registerDBCComponent: DBC type " + name + " is already registered";
    }
}

// One row for each registry. A further registry needs a row here and a case in makeDescriptor(),
// listing() and duplicateLine(); without it, the default branches of the first and last would
// treat it as a database.
void addRegistryRows()
{
    QTest::addColumn<int>("registry");
    QTest::newRow("sources") << int(Sources);
    QTest::newRow("presenters") << int(Presenters);
    QTest::newRow("triggers") << int(Triggers);
    QTest::newRow("databases") << int(Databases);
}

} // namespace

class TestKyRegistries : public QObject
{
    Q_OBJECT
private slots:
    void init() { g_calls.clear(); }

    void orderAndDuplicates_data() { addRegistryRows(); }
    void orderAndDuplicates()
    {
        QFETCH(int, registry);

        // Registered as beta, Beta, alpha but expected back as Beta, alpha, beta. 'B' is 66, 'a'
        // is 97 and 'b' is 98, so the order of registration plays no part.
        auto first = makeDescriptor(registry, "beta_kt", "first");
        auto upper = makeDescriptor(registry, "Beta_kt", "upper");
        auto alpha = makeDescriptor(registry, "alpha_kt", "alpha");
        // Has to come before the constructor that prints the warning. QtTest also fails the
        // function if an announced message never arrives, so this line checks that the duplicate
        // is reported.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(duplicateLine(registry, "beta_kt")));
        auto second = makeDescriptor(registry, "beta_kt", "second");

        // Case-sensitive UTF-16 order: upper case sorts before lower case.
        QCOMPARE(orderedNames(registry), (QStringList{"Beta_kt", "alpha_kt", "beta_kt"}));
        QCOMPARE(listing(registry).value("beta_kt"), QStringLiteral("first"));

        // The refused descriptor goes without taking the live entry along.
        second.reset();
        QCOMPARE(listing(registry).value("beta_kt"), QStringLiteral("first"));

        // Destroying the holder of a name frees it, and the next descriptor under that name is
        // accepted.
        first.reset();
        QVERIFY(!listing(registry).contains("beta_kt"));
        auto third = makeDescriptor(registry, "beta_kt", "third");
        QCOMPARE(listing(registry).value("beta_kt"), QStringLiteral("third"));

        // Reset by hand so that the empty registry can be checked inside the function; left to
        // themselves, these objects would go only after the last check.
        third.reset();
        upper.reset();
        alpha.reset();
        QVERIFY(listing(registry).isEmpty());
    }

    // The number in each row is the case label in unknownAndUntypedElements(), so rows and cases
    // have to be changed together.
    void unknownAndUntypedElements_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("line");
        const QString missing = ": missing attribute 'type' in DOM element";
        QTest::newRow("source create") << 0 << "***KySourceFactory::create: Source nope_kt is not registered";
        QTest::newRow("source newInstance") << 1 << "***KySourceFactory::newInstance: Source nope_kt is not registered";
        QTest::newRow("source load") << 2 << "***KySourceFactory::load: Source nope_kt is not registered";
        QTest::newRow("source load untyped") << 3 << "***KySourceFactory::load" + missing;
        QTest::newRow("presenter create") << 4 << "***KyPresenterFactory::create: Presenter nope_kt is not registered";
        QTest::newRow("presenter create for source")
            << 5 << "***KyPresenterFactory::create: Presenter nope_kt is not registered";
        QTest::newRow("presenter load") << 6 << "***KyPresenterFactory::load: Presenter nope_kt is not registered";
        QTest::newRow("presenter load untyped") << 7 << "***KyPresenterFactory::load" + missing;
        // No blank after "Trigger" in this one line.
        QTest::newRow("trigger create") << 8 << "***KyTriggerFactory::create: Triggernope_kt is not registered";
        QTest::newRow("trigger load") << 9 << "***KyTriggerFactory::load: Trigger nope_kt is not registered";
        QTest::newRow("trigger load untyped") << 10 << "***KyTriggerFactory::load" + missing;
        QTest::newRow("database load") << 11 << "***KyDBCComponentFactory::load: DBC type nope_kt is not registered";
        QTest::newRow("database load untyped") << 12 << "***KyDBCComponentFactory::load" + missing;
    }

    void unknownAndUntypedElements()
    {
        QFETCH(int, operation);
        QFETCH(QString, line);

        QDomDocument document;
        QDomElement typed = document.createElement("Component");
        typed.setAttribute("type", "nope_kt");
        QDomElement untyped = document.createElement("Component");
        // The pointer types choose the overload. KyPresenterFactory::create() accepts either a
        // widget or a source in the last place, and a bare nullptr would fit both.
        QWidget* widget = nullptr;
        KySource* src = nullptr;

        QTest::ignoreMessage(QtWarningMsg, qPrintable(line));
        // Starts as an address that is not null, so the final comparison holds only if a factory
        // was really called and answered null. A row whose number has no case would fail.
        const void* result = &line;
        switch (operation) {
        case 0: result = KySourceFactory::instance()->create(nullptr, "nope_kt", widget); break;
        case 1: result = KySourceFactory::instance()->newInstance("nope_kt", nullptr); break;
        case 2: result = KySourceFactory::instance()->load(nullptr, typed); break;
        case 3: result = KySourceFactory::instance()->load(nullptr, untyped); break;
        case 4: result = KyPresenterFactory::instance()->create(nullptr, "nope_kt", widget); break;
        case 5: result = KyPresenterFactory::instance()->create(nullptr, "nope_kt", src); break;
        case 6: result = KyPresenterFactory::instance()->load(nullptr, typed); break;
        case 7: result = KyPresenterFactory::instance()->load(nullptr, untyped); break;
        case 8: result = KyTriggerFactory::instance()->create(nullptr, src, "nope_kt"); break;
        case 9: result = KyTriggerFactory::instance()->load(nullptr, typed); break;
        case 10: result = KyTriggerFactory::instance()->load(nullptr, untyped); break;
        case 11: result = KyDBCComponentFactory::instance()->load(nullptr, typed); break;
        case 12: result = KyDBCComponentFactory::instance()->load(nullptr, untyped); break;
        }
        QCOMPARE(result, nullptr);
    }

    void callsReachTheDescriptor()
    {
        SourceDescriptor source("src_kt", "Source");
        PresenterDescriptor presenter("pres_kt", "Presenter");
        TriggerDescriptor trigger("trig_kt", "Trigger");
        DatabaseDescriptor database("db_kt", "Database");

        auto* project = reinterpret_cast<KyProject*>(&source); // identity only, never dereferenced
        // Project, widget and source are the addresses of three different live objects, so
        // arguments that were passed on in the wrong order would change the recorded entries.
        auto* widget = reinterpret_cast<QWidget*>(&presenter);
        auto* src = reinterpret_cast<KySource*>(&trigger);
        QDomDocument document;
        QDomElement element = document.createElement("Component");
        element.setAttribute("marker", "m");

        // load() finds the descriptor through the element's type attribute, so the one element
        // gets a new type before each factory's turn. The marker stays the same throughout.
        element.setAttribute("type", "src_kt");
        KySourceFactory::instance()->create(project, "src_kt", widget);
        KySourceFactory::instance()->newInstance("src_kt", project);
        KySourceFactory::instance()->load(project, element);
        element.setAttribute("type", "pres_kt");
        KyPresenterFactory::instance()->create(project, "pres_kt", widget);
        KyPresenterFactory::instance()->load(project, element);
        element.setAttribute("type", "trig_kt");
        KyTriggerFactory::instance()->create(project, src, "trig_kt");
        KyTriggerFactory::instance()->load(project, element);
        element.setAttribute("type", "db_kt");
        KyDBCComponentFactory::instance()->load(project, element);

        // Comparing whole lists also checks order and length: a call that was missing, repeated or
        // sent to another descriptor would fail here.
        QCOMPARE(g_calls, (QStringList{
            call("create", "src_kt", project, widget),
            call("newInstance", "src_kt", project),
            call("load", "src_kt", project) + "m",
            call("create", "pres_kt", project, widget),
            call("load", "pres_kt", project) + "m",
            call("create", "trig_kt", project, src),
            call("load", "trig_kt", project) + "m",
            call("load", "db_kt", project) + "m",
        }));

        // A presenter kind without create-for-a-source cannot be made for one,
        // and that is no registry failure (no line).
        QCOMPARE(KyPresenterFactory::instance()->create(project, "pres_kt", src), nullptr);
        // Still the 8 entries from above, so the request for a source was not turned into a call
        // of the recorded create() for a widget.
        QCOMPARE(g_calls.size(), 8);
    }

    void createdTriggerIsSetUpOnce()
    {
        TriggerDescriptor descriptor("trig_kt", "Trigger");
        descriptor.makeTriggers = true;
        // Declared after the descriptor and therefore destroyed before it: the trigger is released
        // while its descriptor is still registered.
        KyReference<KyTrigger> trigger(KyTriggerFactory::instance()->create(nullptr, nullptr, "trig_kt"));
        QVERIFY(trigger);
        // The cast holds because the descriptor above creates nothing but CountingTrigger objects.
        // That create() does not call setupSource() itself, so the one call comes from the code
        // around it.
        QCOMPARE(static_cast<CountingTrigger*>(trigger.data())->setups, 1);
    }

    void menuFlagHidesFromMenuListsOnly()
    {
        SourceDescriptor shownSource("shown_kt", "Shown");
        SourceDescriptor hiddenSource("hidden_kt", "Hidden", false);
        // The same names as for the sources above: a name has to be unique only within its own
        // registry.
        PresenterDescriptor shownPresenter("shown_kt", "Shown");
        PresenterDescriptor hiddenPresenter("hidden_kt", "Hidden", false);

        QCOMPARE(listing(Sources), (QMap<QString, QString>{{"shown_kt", "Shown"}}));
        QCOMPARE(listing(Presenters), (QMap<QString, QString>{{"shown_kt", "Shown"}}));

        KySourceFactory* sources = KySourceFactory::instance();
        // Compared by address, so the lookup must return this very object and not just one with
        // the same name.
        QCOMPARE(sources->getDescriptorByName("hidden_kt"), &hiddenSource);
        QVERIFY(sources->hasSourceType("hidden_kt"));
        // Names are matched by case, so Hidden_kt is another type, and an unknown one.
        QVERIFY(!sources->hasSourceType("Hidden_kt"));
        QCOMPARE(KyPresenterFactory::instance()->getDescriptor("hidden_kt"), &hiddenPresenter);
        sources->newInstance("hidden_kt", nullptr);
        KyPresenterFactory::instance()->create(nullptr, "hidden_kt", static_cast<QWidget*>(nullptr));
        QCOMPARE(g_calls, (QStringList{call("newInstance", "hidden_kt"), call("create", "hidden_kt")}));
    }

    void globalResourcesInNameOrder()
    {
        // Registered as b before a and d before c, while the log is expected as a, b, c, d.
        // Sources come ahead of presenters only because their factory is called first.
        SourceDescriptor b("b_kt", "B");
        SourceDescriptor a("a_kt", "A", false); // menu flag does not matter here
        PresenterDescriptor d("d_kt", "D");
        PresenterDescriptor c("c_kt", "C");

        KySourceFactory::instance()->registerGlobalResources();
        KyPresenterFactory::instance()->registerGlobalResources();
        QCOMPARE(g_calls.filter("_kt"),
                 (QStringList{call("resources", "a_kt"), call("resources", "b_kt"), call("resources", "c_kt"),
                              call("resources", "d_kt")}));
    }
};

// Sets up an application object with GUI support, since QIcon belongs to Qt's GUI module; the
// guiless variant used by the other tests offers only a QCoreApplication.
QTEST_MAIN(TestKyRegistries)
#include "tst_kyregistries.moc"
