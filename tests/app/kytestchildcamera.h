#ifndef KYTESTCHILDCAMERA_H
#define KYTESTCHILDCAMERA_H

// The fake local camera ky_pelkora_child plugs when KY_CHILD_FAKE_CAMERA is
// set (ffmpeg testsrc2 through the local-device seam, KyTestFFmpegCamera),
// and its GigE Vision discovery on loopback addresses only. A test that
// builds a project on that camera plugs the same one, so that the entry its
// video source stores is the one the child lists.

#include "kytestffmpegcamera.h"

#include <QtCore/QSize>
#include <QtCore/QString>

namespace KyTestChildCamera {

constexpr int Index = 46;
constexpr int Width = 160;
constexpr int Height = 120;
constexpr int Fps = 25;
inline QString name() { return QStringLiteral("Crash Cam"); }
inline QString id() { return QStringLiteral("usb-test-crash"); }
inline QString entry() { return KyTestFFmpegCamera::entry(name(), id()); }
// Discovery sends from and to these addresses, nowhere else.
inline QString gigeLocalAddress() { return QStringLiteral("127.0.104.1"); }
inline QString gigeTargetAddress() { return QStringLiteral("127.0.104.2"); }

inline bool plug(KyTestFFmpegCamera& cameras)
{
    return cameras.plug(Index, name(), id(), {QSize(Width, Height)}, Fps);
}

} // namespace KyTestChildCamera

#endif // KYTESTCHILDCAMERA_H
