#ifndef KYDUMMYRAWCAPTURE_H
#define KYDUMMYRAWCAPTURE_H

// The video capture of a raw log: frames come from the ".yrdata" file, so
// grabbing always succeeds and the only property is the log's frame index.

#include "kyvidcapture_global.h"
#include "videocapture.h"

class KyVideoYCaptureLog;

class KYVIDCAPTURE_EXPORT KyDummyRAWCapture : public kyvio::VideoCapture
{
public:
    explicit KyDummyRAWCapture(KyVideoYCaptureLog* log) : m_log(log) {}
    bool isOpened() const override { return true; }
    bool start() override { return true; }
    bool grab() override { return true; }
    void release() override {}
    bool set(int, double) override { return false; }
    double get(int propId) const override;

private:
    KyVideoYCaptureLog* m_log; // not owned: the log owns this capture
};

#endif // KYDUMMYRAWCAPTURE_H
