// The sound presenter plug-in as the main program reaches it: loaded by the
// presenter factory from plugins/presenter, its entry and metadata, sound
// sources only, a presenter made for a source and one read back from the
// project file with its settings. Main thread.
#include <QtTest/QtTest>

#include "kypresenter.h"
#include "kypresenterdescriptor.h"
#include "kypresenterfactory.h"
#include "kyproject.h"
#include "kysoundsource.h"
#include "kytestpacketsource.h"
#include "kytestproject.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPluginLoader>
#include <QtCore/QTemporaryDir>
#include <QtXml/QDomDocument>

// Checks the plug-in through the factory and generic QObject calls, so it needs no header of the
// plug-in itself. QtTest runs the private slots in the order they stand: initTestCase() loads the
// plug-ins and sets the descriptor and project that the tests share, and cleanupTestCase() lets go
// of the project. The tests make their own sources and leave the shared members as they are.
class TestKySoundPresenterPlugin : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    KyReference<KyTestProject> m_project;
    KyPresenterDescriptor* m_descriptor = nullptr;

private slots:
    void initTestCase()
    {
        KyPresenterFactory::instance()->loadPlugins();
        m_descriptor = KyPresenterFactory::instance()->getDescriptor(QStringLiteral("sound-presenter"));
        // A failure here makes QtTest skip the tests, so they can use m_descriptor without a null
        // check.
        QVERIFY2(m_descriptor, "sound_presenter not in plugins/presenter");
        m_project = new KyTestProject(QStringLiteral("P"), m_dir.path());
    }
    void cleanupTestCase() { m_project.reset(); }

    void pluginEntry()
    {
        QPluginLoader loader(QCoreApplication::applicationDirPath()
                             + QStringLiteral("/plugins/presenter/libsound_presenter.so"));
        QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral("com.drevant.presenter.SoundVisualizer"));
        QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("KySoundPresenterDescriptor"));
        // Qt keeps one root object per library, whichever loader asks for it. Equal pointers
        // therefore show that the factory's descriptor came from this very file.
        QCOMPARE(loader.instance(), static_cast<QObject*>(m_descriptor));
        QCOMPARE(KyPresenterFactory::instance()->getPresenterList().value(QStringLiteral("sound-presenter")),
                 QStringLiteral("Sound visualizer"));
        QVERIFY(m_descriptor->isAvailableInMenu());
        QVERIFY(!m_descriptor->getAllowCreatePresenterWithoutSource());
    }

    void soundSourcesOnly()
    {
        KyReference<KySoundSource> sound(new KySoundSource(m_project.data()));
        KyReference<KyTestPacketSource> other(new KyTestPacketSource(m_project.data()));
        QVERIFY(m_descriptor->isSourceCompatible(sound.data(), nullptr));
        QVERIFY(!m_descriptor->isSourceCompatible(other.data(), nullptr));
        // The factory has to refuse the source as well, with a null result, not just the
        // descriptor when asked.
        QVERIFY(!KyPresenterFactory::instance()->create(m_project.data(), QStringLiteral("sound-presenter"),
                                                        other.data()));
    }

    // Made for a source, saved, and read back by the factory from its
    // element: type, object text, settings.
    void createSaveLoad()
    {
        KyReference<KySoundSource> sound(new KySoundSource(m_project.data()));
        KyReference<KyPresenter> presenter(
            KyPresenterFactory::instance()->create(m_project.data(), QStringLiteral("sound-presenter"), sound.data()));
        QVERIFY(presenter);
        QCOMPARE(presenter->metaObject()->className(), "KySoundPresenter");
        QCOMPARE(presenter->getDescriptor(), m_descriptor);
        QCOMPARE(presenter->getObjectText(), QStringLiteral("Sound visualizer - ") + sound->getDisplayText());
        // setProperty() returns true only for a declared property that accepts the value. An
        // unknown name would become a dynamic property and return false.
        QVERIFY(presenter->setProperty("highFrequencyLimit", 7.5f));
        QVERIFY(presenter->setProperty("numBars", 30));
        std::unique_ptr<QObject> widget(presenter->createPresenterWidget());
        QCOMPARE(widget->metaObject()->className(), "KyWaveFormWidget");

        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("Presenter"));
        presenter->save(document, element);
        // Set after save(), so this value stands whatever save() wrote. It is the same id that
        // getDescriptor() takes.
        element.setAttribute(QStringLiteral("type"), QStringLiteral("sound-presenter"));
        KyReference<KyPresenter> loaded(KyPresenterFactory::instance()->load(m_project.data(), element));
        QVERIFY(loaded);
        QCOMPARE(loaded->property("highFrequencyLimit").toFloat(), 7.5f);
        QCOMPARE(loaded->property("numBars").toInt(), 30);
        // load() was given no source, so the text is the bare title without the " - " part.
        QCOMPARE(loaded->getObjectText(), QStringLiteral("Sound visualizer"));
    }
};

QTEST_MAIN(TestKySoundPresenterPlugin)
#include "tst_kysoundpresenterplugin.moc"
