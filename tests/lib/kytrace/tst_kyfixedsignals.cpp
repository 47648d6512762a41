/*
 * Takes one signal of a demo database through what a fixed presenter offers for it: a text in
 * another presenter, an entry in the saved XML, a slave source, a trigger, a gauge and the menus.
 * The display class keeps the texts in a map, so the tests compare strings by key and need no
 * picture. Each test first attaches the database, because the signal is looked up through the
 * presenter's model. Project and source come from the fixture and are set up and dropped around
 * each test.
 */
#include <QtTest/QtTest>

#include "kycandbc.h"
#include "kycandbcsignalsource.h"
#include "kydbcsignal.h"
#include "kydbcsignallistitem.h"
#include "kyfixedpresenter.h"
#include "kyfixedwidget.h"
#include "kypresenterfactory.h"
#include "kyfixedtracetesthelpers.h"
#include "kyproject.h"
#include "kysaefixedlist.h"
#include "kytestdialogprovider.h"
#include "kytestdialogrunner.h"
#include "kytestpresenter.h"
#include "kytestprojectfixture.h"
#include "kytrigger.h"
#include "kyvaluedisplayinterface.h"

#include <QtCore/QMap>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTreeWidget>
#include <QtXml/QDomDocument>

// A presenter that shows texts over its picture, as the video presenter.
class DisplayPresenter : public KyTestPresenter, public KyValueDisplayInterface
{
    Q_OBJECT
    Q_INTERFACES(KyValueDisplayInterface)
public:
    using KyTestPresenter::KyTestPresenter;
    // A repeated key overwrites its text, so the size of the map is the number of entries shown,
    // however often they are updated.
    void setDisplayValue(const QString& key, const QString& text) override { texts[key] = text; }
    void removeDisplayValue(const QString& key) override { texts.remove(key); }
    // What the user's "clear all" does.
    void clearAll()
    {
        texts.clear();
        // Sent after the map is emptied. A trace that listens has to drop its entries for this id,
        // or its next update would write the texts again.
        emit displayValuesCleared(getObjectID());
    }
    QMap<QString, QString> texts;

signals:
    // The id is the number under which a trace keeps its entries for this display in
    // getValueDisplays().
    void displayValuesCleared(quint64 presenter_id);
};

// The fixed trace's signals taken further: texts shown over a value display
// presenter (live values, databases without the signal, the project file)
// and the slave sources and triggers made from a signal.
class TestKyFixedSignals : public KyTestProjectFixture
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test slot, so no presenter is carried
    // from one test to the next.
    void init() { initProject(); }
    void cleanup() { cleanupProject(); }

    void valueDisplayShowsTheLiveValue();
    void databaseWithoutTheSignal();
    void signalViewSavedAndLoaded();
    void loadedEntriesFollowTheDisplaysClear();
    void slaveSourcesAndTrigger();
    void menuEntriesFollowTheRegisteredKinds();
    void exploreDBCBlocksAndOffersItsMenu();

private:
    KyReference<KyFixedPresenter> newFixed()
    {
        // Starts without a database; the tests attach one themselves, as the order of attaching
        // and loading matters to some of them.
        KyReference<KyFixedPresenter> presenter(new KyFixedPresenter(m_project.data(), KyReference<KySource>(m_source.data())));
        m_project->addPresenter(presenter.data());
        return presenter;
    }
    KyReference<DisplayPresenter> newDisplay()
    {
        KyReference<DisplayPresenter> display(new DisplayPresenter(m_project.data(), m_source.data()));
        m_project->addPresenter(display.data());
        return display;
    }
    static KyReference<KyDBCSignal> speed(KyFixedPresenter* presenter)
    {
        // Call it only while a database is attached, since getDBC() is used without a check. 256
        // is the id of the message that holds the signal.
        return presenter->getModel()->getDBC()->getSignalMatching(256, QStringLiteral("EngineSpeed"));
    }
    static QDomElement saved(KyFixedPresenter* presenter, QDomDocument& document)
    {
        // Each call fills a new element that is not put into the document, so results of earlier
        // calls with the same document do not mix with it.
        QDomElement element = document.createElement(QStringLiteral("Presenter"));
        presenter->save(document, element);
        return element;
    }
    // A member, so the database outlives the local references of a test; each test sets it anew
    // before use.
    KyReference<KyDBCComponent> m_dbc;
};

void TestKyFixedSignals::valueDisplayShowsTheLiveValue()
{
    m_dbc = kyDemoDBC();
    KyReference<KyFixedPresenter> presenter = newFixed();
    presenter->attachDBCComponent(m_dbc.data());
    KyReference<DisplayPresenter> display = newDisplay();
    KyReference<KyDBCSignal> signal = speed(presenter.data());
    QVERIFY(signal);
    // The trace's object id directly followed by message and signal name: id 5 would give
    // "5EngineData.EngineSpeed". With the id in front, two traces can show the same signal in one
    // display without overwriting each other.
    const QString key = QString::number(presenter->getObjectID()) + QStringLiteral("EngineData.EngineSpeed");

    presenter->addToValueDisplay(display.data(), signal.data());
    QVERIFY(presenter->isShownIn(display.data(), signal.data()));
    // The entry is visible at once, with dashes until a frame has brought a value.
    QCOMPARE(display->texts.value(key), QStringLiteral("EngineSpeed ---"));

    // 0x0FA0 * 0.25 = 1000 rpm.
    presenter->getModel()->addFrame(m_source, kyFrame(256, 1000, QByteArray::fromHex("a00f000000000000")));
    presenter->updateDisplayValues();
    // Only the start is compared, which leaves decimals and unit open.
    QVERIFY2(display->texts.value(key).startsWith(QStringLiteral("EngineSpeed 1000")),
             qPrintable(display->texts.value(key)));

    // Unchecking the only entry takes the text and the table's key away.
    presenter->removeFromValueDisplay(display.data(), signal.data());
    QVERIFY(display->texts.isEmpty());
    // The display's id has to go with its last signal; an id with an empty list would fail here.
    QVERIFY(presenter->getValueDisplays().isEmpty());
    QDomDocument document;
    QVERIFY(saved(presenter.data(), document).firstChildElement(QStringLiteral("SignalView")).isNull());
}

void TestKyFixedSignals::databaseWithoutTheSignal()
{
    m_dbc = kyDemoDBC();
    KyReference<KyFixedPresenter> presenter = newFixed();
    presenter->attachDBCComponent(m_dbc.data());
    KyReference<DisplayPresenter> display = newDisplay();
    presenter->addToValueDisplay(display.data(), speed(presenter.data()).data());
    QCOMPARE(display->texts.size(), 1);

    // No database: the text goes, the entry stays and is saved again.
    presenter->attachDBCComponent(nullptr);
    // The text is gone through the detaching alone, before any update. The update that follows
    // must not bring it back, although the entry still exists.
    QVERIFY(display->texts.isEmpty());
    presenter->updateDisplayValues();
    QVERIFY(display->texts.isEmpty());
    QDomDocument document;
    const QDomElement signal =
        saved(presenter.data(), document).firstChildElement(QStringLiteral("SignalView")).firstChildElement();
    // The entry can be written without a database because it is saved by name and display id, not
    // by the signal object.
    QCOMPARE(signal.attribute(QStringLiteral("name")), QStringLiteral("EngineData.EngineSpeed"));
    QCOMPARE(signal.attribute(QStringLiteral("presenter_id")), QString::number(display->getObjectID()));
}

void TestKyFixedSignals::signalViewSavedAndLoaded()
{
    m_dbc = kyDemoDBC();
    KyReference<KyFixedPresenter> presenter = newFixed();
    presenter->attachDBCComponent(m_dbc.data());
    QDomDocument document;
    QDomElement element = saved(presenter.data(), document);
    QDomElement view = document.createElement(QStringLiteral("SignalView"));
    // A null name or id leaves the attribute out altogether, which is a different case from an
    // attribute with a useless value.
    auto add = [&](const char* name, const char* id) {
        QDomElement s = document.createElement(QStringLiteral("Signal"));
        if (name)
            s.setAttribute(QStringLiteral("name"), QLatin1String(name));
        if (id)
            s.setAttribute(QStringLiteral("presenter_id"), QLatin1String(id));
        view.appendChild(s);
    };
    add("EngineData.EngineSpeed", "9999"); // no such presenter: kept
    // This entry without an id, the one with -1 and the one without a name are dropped by load().
    // The first and the last remain, both for 9999, hence one key with two entries below.
    add("EngineData.EngineSpeed", nullptr);
    add("EngineData.CoolantTemp", "-1");
    add(nullptr, "9999");
    add("EngineData.CoolantTemp", "9999");
    element.appendChild(view);

    presenter->load(element);
    QCOMPARE(presenter->getValueDisplays().keys(), QList<quint64>{9999});
    QCOMPARE(presenter->getValueDisplays().value(9999).size(), 2);
    // The name could be resolved to a signal because the database was attached before load().
    QVERIFY(presenter->getValueDisplays().value(9999).first().signal);
    // Building the view keeps an id without presenter.
    QScopedPointer<QObject> widget(presenter->createPresenterWidget());
    QCOMPARE(presenter->getValueDisplays().value(9999).size(), 2);
    // saved() builds a new element, so the five entries added by hand above are not counted again.
    const QDomElement again = saved(presenter.data(), document).firstChildElement(QStringLiteral("SignalView"));
    QCOMPARE(again.elementsByTagName(QStringLiteral("Signal")).size(), 2);
}

void TestKyFixedSignals::loadedEntriesFollowTheDisplaysClear()
{
    m_dbc = kyDemoDBC();
    KyReference<DisplayPresenter> display = newDisplay();
    KyReference<KyFixedPresenter> presenter = newFixed();
    presenter->attachDBCComponent(m_dbc.data());
    presenter->addToValueDisplay(display.data(), speed(presenter.data()).data());
    QDomDocument document;
    // The saved entry refers to the display by its id, so the second trace finds the same display
    // object in the project.
    QDomElement element = saved(presenter.data(), document);

    // A second trace read from the project file.
    KyReference<KyFixedPresenter> loaded = newFixed();
    loaded->attachDBCComponent(m_dbc.data());
    loaded->load(element);
    QScopedPointer<QObject> widget(loaded->createPresenterWidget());
    // Empties the map directly and not through clearAll(), so no signal is sent and both traces
    // keep their entries. Only the loaded one is then updated, so the single text that returns
    // must be its own.
    display->texts.clear();
    loaded->updateDisplayValues();
    QCOMPARE(display->texts.size(), 1);

    // The user clears the display: the texts stay away.
    display->clearAll();
    // Had only the texts been removed and not the entries, this update would write them again.
    loaded->updateDisplayValues();
    QVERIFY(display->texts.isEmpty());
    QVERIFY(loaded->getValueDisplays().isEmpty());
}

void TestKyFixedSignals::slaveSourcesAndTrigger()
{
    m_dbc = kyDemoDBC();
    KyReference<KyFixedPresenter> presenter = newFixed();
    presenter->attachDBCComponent(m_dbc.data());
    KyReference<DisplayPresenter> other = newDisplay();
    const QString key = speed(presenter.data())->getKeyName();

    // Only the trace itself makes its slave sources.
    QVERIFY(!presenter->createSlaveSource(other.data(), key));
    // The right presenter with an unknown key gives a null reference, so callers have to check the
    // result.
    QVERIFY(!presenter->createSlaveSource(presenter.data(), QStringLiteral("NoSuch.Signal")));
    KyReference<KySlaveSource> made = presenter->createSlaveSource(presenter.data(), key);
    // qobject_cast gives null for a null pointer as well as for another class, so this one check
    // covers both failures.
    QVERIFY(qobject_cast<KyCANDBCSignalSource*>(made.data()));

    // Called by name, as scripts do.
    QVERIFY(QMetaObject::invokeMethod(presenter.data(), "requestSlaveSource", Q_ARG(QString, "rpm"), Q_ARG(QString, key)));
    // The call by name runs directly, as caller and presenter share a thread, so the source exists
    // by now. The name "rpm" below shows that this is the source requested there and not a new
    // one.
    KyReference<KySlaveSource> slave = presenter->slaveSourceFor(speed(presenter.data()).data());
    QVERIFY(slave);
    QCOMPARE(slave->objectName(), QStringLiteral("rpm"));

    // "Create trigger": a script trigger on the slave source.
    const int triggers = m_project->getTriggerList().size();
    presenter->createScriptTrigger(speed(presenter.data()).data());
    QCOMPARE(m_project->getTriggerList().size(), triggers + 1);
    // A new trigger is appended, so the last one in the list is the one just made.
    KyTrigger* trigger = m_project->getTriggerList().last().data();
    QCOMPARE(trigger->property("body").toString(), QStringLiteral("return value > 30;"));
}

void TestKyFixedSignals::menuEntriesFollowTheRegisteredKinds()
{
    m_dbc = kyDemoDBC();
    KyReference<KyFixedPresenter> presenter = newFixed();
    presenter->attachDBCComponent(m_dbc.data());
    KyReference<KyDBCSignal> signal = speed(presenter.data());
    QScopedPointer<QObject> view(presenter->createPresenterWidget());
    // Fetched after createPresenterWidget(), which builds the widget; it is used below without a
    // null check.
    KyFixedWidget* widget = presenter->getWidget();
    // Fills a new menu on each call, so the list reflects the kinds and presenters present at that
    // moment. Separators are left out, as they have no text to compare.
    auto entries = [&] {
        QMenu menu;
        widget->addSignalEntries(&menu, signal.data());
        QStringList texts;
        for (QAction* a : menu.actions()) {
            if (!a->isSeparator())
                texts << a->text();
        }
        return texts;
    };
    QCOMPARE(entries(), (QStringList{"Create trigger", "Create signal"}));

    // A gauge kind and a value display presenter bring their entries.
    KyTestPresenterDescriptor gauges(QStringLiteral("can-gauge-presenter"), QStringLiteral("Gauge"), false);
    KyReference<DisplayPresenter> display = newDisplay();
    // "New gauge" depends on the registered kind, "Show in" on a presenter in the project that can
    // display values. The descriptor stays alive to the end of the test, where createGauge() needs
    // the kind too.
    QCOMPARE(entries(), (QStringList{"New gauge", "Create trigger", "Create signal", "Show in"}));

    // Counted after the display was added, so the difference of one is the gauge alone.
    const int before = m_project->getPresenterList().size();
    presenter->createGauge(signal.data());
    QCOMPARE(m_project->getPresenterList().size(), before + 1);
    KyPresenter* gauge = m_project->getPresenterList().last().data();
    QVERIFY(qobject_cast<KyTestPresenter*>(gauge)); // made by the kind registered as the gauge
    // The link must hold in both directions: the gauge names the trace as its parent, and the
    // trace lists it as a child.
    QCOMPARE(gauge->getParentPresenter(), presenter.data());
    QCOMPARE(presenter->getChildList().size(), 1);
    // Its source is the signal's slave source.
    QVERIFY(qobject_cast<KyCANDBCSignalSource*>(qobject_cast<KySingleSourcePresenter*>(gauge)->getSource().data()));
}

void TestKyFixedSignals::exploreDBCBlocksAndOffersItsMenu()
{
    m_dbc = kyDemoDBC();
    KyReference<KyFixedPresenter> presenter = newFixed();
    presenter->attachDBCComponent(m_dbc.data());
    KyReference<KyDBCSignal> engineSpeed = speed(presenter.data());
    QScopedPointer<QObject> view(presenter->createPresenterWidget());
    KyFixedWidget* widget = presenter->getWidget();

    // The view's "Explore DBC" opens the signal list over the attached
    // database; its "Blocked" column is the presenter's table.
    KyTestDialogRunner runner;
    // The answer has to be queued before the action is triggered, since it is given while the
    // dialog is open. A missing tree or a hidden column rejects the dialog, and the check for the
    // blocked signal then fails.
    runner.answers << [](QDialog* dialog) {
        auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("dbcSignalTreeWidget"));
        if (!tree || tree->isColumnHidden(KyDBCSignalListItem::BlockedColumn))
            return int(QDialog::Rejected);
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            // Tree items are no QObjects, so qobject_cast is not available; the cast relies on
            // each top level row being a KyDBCSignalListItem.
            auto* row = static_cast<KyDBCSignalListItem*>(tree->topLevelItem(i));
            if (row->getCombinedName() == QLatin1String("EngineData.EngineSpeed"))
                row->setCheckState(KyDBCSignalListItem::BlockedColumn, Qt::Checked);
        }
        return int(QDialog::Accepted);
    };
    QAction* explore = nullptr;
    // Stays null if no action has this text, which the check after the loop reports.
    for (QAction* action : widget->actions())
        explore = action->text() == QLatin1String("Explore DBC") ? action : explore;
    QVERIFY(explore);
    explore->trigger();
    QCOMPARE(runner.objectNames, QStringList{"DBCSignalListDialog"});
    // Ticking the box in the dialog and accepting it must reach the presenter's own table.
    QVERIFY(presenter->isSignalBlocked(256, engineSpeed.data()));

    // The list's menu acts on every chosen signal under its message's id.
    QVERIFY(!widget->createSignalListMenu({QStringLiteral("EngineData.NoSuchSignal")}));
    // Builds a new menu for the names and triggers the entry with exactly this text. The scoped
    // pointer deletes the menu afterwards. A failed check leaves only this lambda, so the test
    // runs on but still counts as failed.
    auto trigger = [&](const QStringList& names, const QString& text) {
        QScopedPointer<QMenu> menu(widget->createSignalListMenu(names));
        QVERIFY(menu);
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions())
            chosen = action->text() == text ? action : chosen;
        QVERIFY2(chosen, qPrintable(text));
        chosen->trigger();
    };
    KyReference<KyDBCSignal> doors = presenter->getModel()->getDBC()->getSignalMatching(QStringLiteral("BodyStatus.DoorsOpen"));
    QVERIFY(doors);
    // An unknown name next to a known one is passed over and does not stop the action. The doubled
    // "&&" is how Qt writes a plain "&" in a menu text, and text() returns it doubled.
    trigger({QStringLiteral("BodyStatus.DoorsOpen"), QStringLiteral("EngineData.Gone")}, QStringLiteral("Block && Hide"));
    QVERIFY(presenter->isSignalBlocked(768, doors.data()));
    // The signals belong to different messages, 256 and 768, so each must be released under its
    // own id.
    trigger({QStringLiteral("EngineData.EngineSpeed"), QStringLiteral("BodyStatus.DoorsOpen")}, QStringLiteral("Pass && Show"));
    QVERIFY(!presenter->isSignalBlocked(256, engineSpeed.data()));
    QVERIFY(!presenter->isSignalBlocked(768, doors.data()));

    // More than 20 signals: creating entries refuse with a message,
    // blocking goes on.
    KyTestDialogProvider dialogs;
    // One more than the 20 allowed. The same name is repeated, so it is the length of the list
    // that counts, not the number of different signals.
    const QStringList many = QVector<QString>(21, QStringLiteral("EngineData.EngineSpeed")).toList();
    const int slaves = m_project->getSlaveSourceList().size();
    trigger(many, QStringLiteral("Create signal"));
    QCOMPARE(m_project->getSlaveSourceList().size(), slaves);
    // One message for the whole selection, not one for each signal.
    QCOMPARE(dialogs.requests.size(), 1);
    QVERIFY(dialogs.requests.first().text.startsWith(QStringLiteral("You have selected 21 signals")));
    trigger(many, QStringLiteral("Block && Hide"));
    // The signal was passed above, so it is this action on 21 names that blocked it again.
    QVERIFY(presenter->isSignalBlocked(256, engineSpeed.data()));
    // The same entry with a single name works and adds exactly one slave source, so the refusal
    // came from the number of names alone.
    trigger({QStringLiteral("EngineData.EngineSpeed")}, QStringLiteral("Create signal"));
    QCOMPARE(m_project->getSlaveSourceList().size(), slaves + 1);
}

// The moc include below is needed because the Q_OBJECT classes are declared in this source file
// and not in a header.
QTEST_MAIN(TestKyFixedSignals)
#include "tst_kyfixedsignals.moc"
