#ifndef KYCVVIDEOCAPTURE_H
#define KYCVVIDEOCAPTURE_H

#include "kygigev_global.h"

#include "kygigaevisioncamera.h"
#include "kyreference.h"
#include "videocapture.h"

// A GigE Vision camera as a capture object of the video I/O layer.
class KYGIGEV_EXPORT KyCVVideoCapture : public kyvio::VideoCapture
{
public:
    explicit KyCVVideoCapture(KyGigaEVisionCamera* camera);
    ~KyCVVideoCapture() override;

    bool start() override;
    bool isOpened() const override;
    void release() override;
    bool grab() override;
    bool retrieve(cv::OutputArray image, int flag = 0) override;
    // 3 width, 4 height, 5 frame rate; always false.
    bool set(int propId, double value) override;
    double get(int propId) const override;

private:
    KyReference<KyGigaEVisionCamera> m_camera;
};

#endif // KYCVVIDEOCAPTURE_H
