// Test plug-in: an image pre-processor ("kytest-flip") that flips each
// frame's image upside down.
#include "kyimagepreprocessor.h"
#include "kyimagepreprocessordescriptor.h"
#include "kyvideoframedata.h"

#include <opencv2/core.hpp>

namespace {

class FlipPreProcessor : public KyImagePreProcessor
{
    Q_OBJECT
public:
    const QString getObjectText() override { return QStringLiteral("Flip image pre-processor"); }
    void processVideoFrame(KyReference<KyVideoFrameData> frame) override
    {
        cv::Mat flipped;
        cv::flip(frame->getMatImage(), flipped, 0);
        frame->setMatImage(flipped);
    }
};

} // namespace

class KyTestPreProcessorDescriptor : public KyImagePreProcessorDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.image.preprocessor.KyTestFlip")
public:
    KyTestPreProcessorDescriptor() : KyImagePreProcessorDescriptor(QStringLiteral("kytest-flip"), QStringLiteral("Flip")) {}
    KyImagePreProcessor* createImagePreProcessor(KyVideoSource*) override { return new FlipPreProcessor; }
};

#include "plugin_preprocessor.moc"
