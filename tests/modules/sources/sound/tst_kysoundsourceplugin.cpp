// The sound source plug-in: its entry and descriptor in the source factory,
// a "Sound device" made from the add-source menu's type name without a
// dialog, and a saved source read back through the factory. Main thread.
#include "kysoundsource.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytestdialogrunner.h"
#include "kytestproject.h"
#include "kytestpulseaudio.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtXml/QDomDocument>

#include <memory>

class TestKySoundSourcePlugin : public QObject
{
    Q_OBJECT

    std::unique_ptr<KyTestPulseAudio> m_pulse;
    QTemporaryDir m_dir;
    KyReference<KyTestProject> m_project;
    KySourceDescriptor* m_descriptor = nullptr;

private slots:
    void initTestCase()
    {
        m_pulse.reset(new KyTestPulseAudio);
        QVERIFY2(m_pulse->isReady(), qPrintable(m_pulse->errorString()));
        KySourceFactory::instance()->loadPlugins();
        m_descriptor = KySourceFactory::instance()->getDescriptorByName(QStringLiteral("sound-device"));
        QVERIFY2(m_descriptor, "sound_source not in plugins/source");
        m_project = new KyTestProject(QStringLiteral("P"), m_dir.path());
    }
    void cleanupTestCase() { m_project.reset(); }

    void pluginEntry()
    {
        const QString path =
            QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/source/libsound_source.so");
        QPluginLoader loader(path);
        QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral("com.drevant.source.Sound"));
        QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("KySoundSourceDescriptor"));
        QCOMPARE(loader.instance(), static_cast<QObject*>(m_descriptor));
        QCOMPARE(KySourceFactory::instance()->getSourceList().value(QStringLiteral("sound-device")),
                 QStringLiteral("Sound device"));
    }

    // The menu's "Sound device" makes a source at once, with the first
    // devices, and no dialog comes up.
    void addFromMenu()
    {
        KyTestDialogRunner runner;
        const KyReference<KyDataSource> made(
            KySourceFactory::instance()->create(m_project.data(), QStringLiteral("sound-device"), nullptr));
        auto* source = qobject_cast<KySoundSource*>(made.data());
        QVERIFY(source);
        QVERIFY(runner.titles.isEmpty());
        QCOMPARE(source->getDescriptor(), m_descriptor);
        QCOMPARE(source->getType(), QStringLiteral("sound-device"));
        QCOMPARE(source->getInputDevice(), 0);
        QCOMPARE(source->getObjectText(), source->getInputDeviceList().value(0) + QStringLiteral(" (Index 0)"));

        const KyReference<KyDataSource> fresh(
            KySourceFactory::instance()->newInstance(QStringLiteral("sound-device"), m_project.data()));
        QVERIFY(qobject_cast<KySoundSource*>(fresh.data()));
    }

    void reloadThroughTheFactory()
    {
        const KyReference<KyDataSource> made(
            KySourceFactory::instance()->newInstance(QStringLiteral("sound-device"), m_project.data()));
        auto* source = qobject_cast<KySoundSource*>(made.data());
        QVERIFY(source);
        const int pipe = source->getInputDeviceList().indexOf(KyTestPulseAudio::pipeSource());
        QVERIFY(pipe > 0);
        source->setInputDevice(pipe);
        source->setCaptureLevel(80);
        source->setCommentText(QStringLiteral("cabin"));
        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("SoundSource"));
        source->save(doc, element);

        const KyReference<KyDataSource> loaded(KySourceFactory::instance()->load(m_project.data(), element));
        auto* again = qobject_cast<KySoundSource*>(loaded.data());
        QVERIFY(again);
        QCOMPARE(again->getInputDevice(), pipe);
        QCOMPARE(again->getObjectText(), QStringLiteral("pipe (Index %1)").arg(pipe));
        QCOMPARE(again->getCaptureLevel(), 80.0);
        QCOMPARE(again->getCommentText(), QStringLiteral("cabin"));
    }
};

QTEST_MAIN(TestKySoundSourcePlugin)
#include "tst_kysoundsourceplugin.moc"
