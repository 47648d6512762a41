#ifndef KYTESTFRAMECOMPARE_H
#define KYTESTFRAMECOMPARE_H

// What the video presenter's view tests share: test frames of a picture,
// pictures of BGR frames and the Python frame comparer
// (compare_frames.py) with its arguments.

#include "kyreference.h"
#include "kytestpaths.h"
#include "kytestvideoframe.h"

#include <QtCore/QProcess>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <opencv2/core.hpp>

namespace KyTestFrameCompare {

inline KyReference<KyVideoFrameData> frameOf(const cv::Mat& image, qint64 number, quint32 fourcc = 0)
{
    return KyReference<KyVideoFrameData>(new KyTestVideoFrame(number, 1000 + number * 40000, image, fourcc));
}

inline QImage bgrImage(const cv::Mat& bgr)
{
    return QImage(bgr.data, bgr.cols, bgr.rows, int(bgr.step), QImage::Format_BGR888).copy();
}

// The comparer's verdict and figure.
inline bool compare(const QStringList& args, QString* output)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{kyTestSourceDir() + QStringLiteral("/modules/presenters/videostream/compare_frames.py")}
                     + args);
    python.waitForFinished(60000);
    *output = QString::fromLocal8Bit(python.readAllStandardOutput() + python.readAllStandardError()).trimmed();
    return python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

inline QString rectArg(const QRect& r)
{
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace KyTestFrameCompare

#endif // KYTESTFRAMECOMPARE_H
