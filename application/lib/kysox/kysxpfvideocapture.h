// One record-capable port of an SX proFRAME card as a camera of the video
// I/O layer: frame events of the port's record stream are decoded from the
// configured sensor format into BGR images. start, grab, retrieve and
// release on one thread; set(CAP_PROP_CANCEL) from any thread ends a grab
// within about 100 ms.
#ifndef KYSXPFVIDEOCAPTURE_H
#define KYSXPFVIDEOCAPTURE_H

#include "kysolectrixdevice.h"
#include "kysolectrixsettings.h"

#include <core/kyreference.h>
#include <videocapture.h>

#include <memory>

class KYSOX_EXPORT KySXPFVideoCapture : public kyvio::VideoCapture
{
public:
    KySXPFVideoCapture(KySolectrixDevice* device, KySolectrixSettings* settings);
    ~KySXPFVideoCapture() override;

    bool open(int index, int apiPreference = kyvio::CAP_ANY) override;
    using kyvio::VideoCapture::open;
    bool start() override;
    bool isOpened() const override;
    void release() override;
    bool grab() override;
    bool retrieve(cv::OutputArray image, int flag = 0) override;
    bool set(int propId, double value) override;
    double get(int propId) const override;

    // Decodes one frame buffer (header and payload) with width divisor 2.
    bool parseRAWFrame(char* frame);

    struct State;

private:
    std::shared_ptr<State> d;
};

// Claims the local capture index `index` of the video I/O layer for
// `device`: opening that index gives a capture of the port with
// `settings` (copied). False when another opener holds the index.
KYSOX_EXPORT bool kySxpfClaimLocalIndex(int index, KyReference<KySolectrixDevice> device,
    const KySolectrixSettings& settings);

#endif // KYSXPFVIDEOCAPTURE_H
