// The image processor and pre-processor factories over test plug-ins in
// plugins/imgproc: each takes only its prefix, a plain descriptor under the
// processor prefix is never listed, lookups are exact, the created objects
// float and work. Main thread.
#include "kyimagepreprocessor.h"
#include "kyimagepreprocessordescriptor.h"
#include "kyimagepreprocessorfactory.h"
#include "kyimageprocessor.h"
#include "kyimageprocessordescriptor.h"
#include "kyimageprocessorfactory.h"
#include "kytestvideoframe.h"

#include <QtCore/QPluginLoader>
#include <QtTest/QtTest>

class TestKyImageProcessorFactory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KyImageProcessorFactory::instance()->loadPlugins();
        KyImagePreProcessorFactory::instance()->loadPlugins();
    }
    void eachFactoryTakesItsPrefix();
    void processorFromItsDescriptor();
    void preProcessorChangesTheFrame();
};

void TestKyImageProcessorFactory::eachFactoryTakesItsPrefix()
{
    QStringList processors, preProcessors;
    for (KyImageProcessorDescriptor* d : KyImageProcessorFactory::instance()->getImageProcessorList())
        processors << d->getName();
    for (KyImagePreProcessorDescriptor* d : KyImagePreProcessorFactory::instance()->getImageProcessorList())
        preProcessors << d->getName();
    QCOMPARE(processors, QStringList{QStringLiteral("kytest-processor")});
    QCOMPARE(preProcessors, QStringList{QStringLiteral("kytest-flip")});
    QVERIFY(!KyImageProcessorFactory::instance()->getDescriptor(QStringLiteral("kytest-plain")));
    QVERIFY(!KyImageProcessorFactory::instance()->getDescriptor(QStringLiteral("kytest-flip")));
    QVERIFY(!KyImageProcessorFactory::instance()->getDescriptor(QStringLiteral("Kytest-processor")));
    QVERIFY(!KyImagePreProcessorFactory::instance()->getDescriptor(QStringLiteral("kytest-processor")));
    // The plain descriptor's library was loaded all the same.
    QPluginLoader plain(QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/imgproc/libkytest_imgproc_plain.so"));
    QVERIFY(plain.isLoaded());
    // A second run adds nothing.
    KyImageProcessorFactory::instance()->loadPlugins();
    QCOMPARE(KyImageProcessorFactory::instance()->getImageProcessorList().size(), 1);
}

void TestKyImageProcessorFactory::processorFromItsDescriptor()
{
    KyImageProcessorDescriptor* d = KyImageProcessorFactory::instance()->getDescriptor(QStringLiteral("kytest-processor"));
    QVERIFY(d);
    QCOMPARE(d->getDescription(), QStringLiteral("Test processor"));
    KyImageProcessor* raw = d->createImageProcessor(nullptr);
    QVERIFY(raw->isFloating());
    KyReference<KyImageProcessor> processor(raw);
    QCOMPARE(processor->refCount(), 1);
    QSignalSpy spy(processor.data(), &KyImageProcessor::updateObjectList);
    processor->processVideoFrame(KyReference<KyVideoFrameData>(new KyTestVideoFrame(1, 0, cv::Mat(48, 64, CV_8UC3))));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("kytest-processor"));
    QCOMPARE(spy.at(0).at(1).value<QList<KyImageProcessor::Object>>().at(0).polygon.at(0), QPoint(64, 48));
}

void TestKyImageProcessorFactory::preProcessorChangesTheFrame()
{
    KyImagePreProcessorDescriptor* d = KyImagePreProcessorFactory::instance()->getDescriptor(QStringLiteral("kytest-flip"));
    QVERIFY(d);
    KyReference<KyImagePreProcessor> pre(d->createImagePreProcessor(nullptr));
    QCOMPARE(pre->refCount(), 1);
    QCOMPARE(pre->getObjectText(), QStringLiteral("Flip image pre-processor"));
    cv::Mat image(2, 1, CV_8UC1);
    image.at<uchar>(0, 0) = 1;
    image.at<uchar>(1, 0) = 2;
    KyReference<KyTestVideoFrame> frame(new KyTestVideoFrame(1, 0, image));
    pre->processVideoFrame(frame);
    QCOMPARE(int(frame->getMatImage().at<uchar>(0, 0)), 2);
    QCOMPARE(int(frame->getMatImage().at<uchar>(1, 0)), 1);
}

QTEST_MAIN(TestKyImageProcessorFactory)
#include "tst_kyimageprocessorfactory.moc"
