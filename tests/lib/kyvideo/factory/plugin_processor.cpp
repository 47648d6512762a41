// Test plug-in: an image processor ("kytest-processor") that reports one
// outline per frame, the frame's size.
#include "kyimageprocessor.h"
#include "kyimageprocessordescriptor.h"
#include "kyvideoframedata.h"

namespace {

class SizeProcessor : public KyImageProcessor
{
    Q_OBJECT
public:
    const QString getObjectText() override { return QStringLiteral("kytest-processor"); }
    void processVideoFrame(KyReference<KyVideoFrameData> frame) override
    {
        Object o;
        o.polygon << QPoint(frame->getMatImage().cols, frame->getMatImage().rows);
        emit updateObjectList(getObjectText(), {o});
    }
};

} // namespace

class KyTestProcessorDescriptor : public KyImageProcessorDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.image.processor.KyTestProcessor")
public:
    KyTestProcessorDescriptor() : KyImageProcessorDescriptor(QStringLiteral("kytest-processor"), QStringLiteral("Test processor")) {}
    KyImageProcessor* createImageProcessor(KyProject*) override { return new SizeProcessor; }
    KyImageProcessor* createImageProcessor() override { return new SizeProcessor; }
};

#include "plugin_processor.moc"
