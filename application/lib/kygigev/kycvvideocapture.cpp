#include "kycvvideocapture.h"

KyCVVideoCapture::KyCVVideoCapture(KyGigaEVisionCamera* camera) : m_camera(camera) {}

KyCVVideoCapture::~KyCVVideoCapture()
{
    if (m_camera)
        m_camera->stopCapture();
}

bool KyCVVideoCapture::start() { return m_camera->startCapture(); }
bool KyCVVideoCapture::isOpened() const { return true; }
void KyCVVideoCapture::release() { m_camera->stopCapture(); }
bool KyCVVideoCapture::grab() { return m_camera->grabFrame(); }

bool KyCVVideoCapture::retrieve(cv::OutputArray image, int)
{
    const cv::Mat frame = m_camera->retrieveFrame();
    image.assign(frame);
    return !frame.empty();
}

bool KyCVVideoCapture::set(int propId, double value)
{
    switch (propId) {
    case 3:
        qCDebug(kyGigEV) << "*** CAP_PROP_FRAME_WIDTH" << value;
        m_camera->setVideoWidth(int(value));
        break;
    case 4:
        qCDebug(kyGigEV) << "*** CAP_PROP_FRAME_HEIGHT" << value;
        m_camera->setVideoHeight(int(value));
        break;
    case 5:
        qCDebug(kyGigEV) << "*** CAP_PROP_FPS" << value;
        m_camera->setFPS(int(value));
        break;
    default:
        break;
    }
    return false;
}

double KyCVVideoCapture::get(int propId) const
{
    switch (propId) {
    case 3:
        return m_camera->getVideoWidth();
    case 4:
        return m_camera->getVideoHeight();
    case 5:
        return m_camera->getFPS();
    default:
        return 0;
    }
}
