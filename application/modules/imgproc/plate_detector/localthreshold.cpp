// Sliding-window binarisation of plate images; any thread.
#include "localthreshold.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

float localStatistics(const cv::Mat& gray, cv::Mat& mean, cv::Mat& deviation, int winx, int winy)
{
    const int rows = gray.rows, cols = gray.cols;
    if (mean.size() != gray.size() || mean.type() != CV_32F)
        mean = cv::Mat::zeros(gray.size(), CV_32F);
    if (deviation.size() != gray.size() || deviation.type() != CV_32F)
        deviation = cv::Mat::zeros(gray.size(), CV_32F);
    if (winx <= 0 || winy <= 0 || winx > cols || winy > rows)
        return 0.0f;
    const int wx = winx / 2, wy = winy / 2;
    const float n = float(winx * winy);
    float smax = 0.0f;

    // 32-bit window sums are enough (255^2 x 22 x 22 < 2^31); S^2 is not,
    // so it is formed in double precision.
    auto stats = [n](std::int32_t s, std::int32_t q, float* m, float* sd) {
        *m = float(s) / n;
        float var = (float(q) - float(double(s) * double(s) / double(n))) / n;
        if (!(var > 0.0f))
            var = 0.0f;
        *sd = float(std::sqrt(double(var)));
    };

    // Column sums over the window's rows, moved down one row per centre row;
    // the window sums then slide column by column from them.
    std::vector<std::int32_t> colS(size_t(cols), 0), colQ(size_t(cols), 0);
    for (int r = 0; r < winy; ++r) {
        const uchar* p = gray.ptr<uchar>(r);
        for (int c = 0; c < cols; ++c) {
            colS[size_t(c)] += p[c];
            colQ[size_t(c)] += std::int32_t(p[c]) * p[c];
        }
    }
    for (int y = wy; y <= rows - wy - 1 && y - wy + winy <= rows; ++y) {
        const int top = y - wy;
        if (top > 0) {
            const uchar* out = gray.ptr<uchar>(top - 1);
            const uchar* in = gray.ptr<uchar>(top + winy - 1);
            for (int c = 0; c < cols; ++c) {
                colS[size_t(c)] += std::int32_t(in[c]) - std::int32_t(out[c]);
                colQ[size_t(c)] += std::int32_t(in[c]) * in[c] - std::int32_t(out[c]) * out[c];
            }
        }
        std::int32_t s = 0, q = 0;
        for (int c = 0; c < winx; ++c) {
            s += colS[size_t(c)];
            q += colQ[size_t(c)];
        }
        float* mrow = mean.ptr<float>(y);
        float* drow = deviation.ptr<float>(y);
        float m, sd;
        stats(s, q, &m, &sd);
        mrow[wx] = m;
        drow[wx] = sd;
        smax = std::max(smax, sd);
        for (int i = 1; i <= cols - winx; ++i) {
            const int out = i - 1, in = i + winx - 1;
            s += colS[size_t(in)] - colS[size_t(out)];
            q += colQ[size_t(in)] - colQ[size_t(out)];
            stats(s, q, &m, &sd);
            mrow[i + wx] = m;
            drow[i + wx] = sd;
            smax = std::max(smax, sd);
        }
    }
    return smax;
}

void localThreshold(const cv::Mat& gray, cv::Mat& output, int method, int winx, int winy, float k)
{
    const int rows = gray.rows, cols = gray.cols;
    output.create(gray.size(), CV_8UC1);
    cv::Mat mean = cv::Mat::zeros(gray.size(), CV_32F);
    cv::Mat dev = cv::Mat::zeros(gray.size(), CV_32F);
    const float smax = localStatistics(gray, mean, dev, winx, winy);
    cv::Mat th = cv::Mat::zeros(gray.size(), CV_32F);
    if (winx > 0 && winy > 0 && winx <= cols && winy <= rows) {
        double iminD = 0.0;
        cv::minMaxLoc(gray, &iminD);
        const double imin = iminD;
        const int wx = winx / 2, wy = winy / 2;
        const int firstRow = wy, lastRow = rows - wy - 1;
        for (int y = firstRow; y <= lastRow; ++y) {
            float t = 0.0f;
            for (int i = 0; i <= cols - winx; ++i) {
                const float m = mean.at<float>(y, i + wx);
                const float s = dev.at<float>(y, i + wx);
                switch (method) {
                case Niblack:
                    t = s * k + m;
                    break;
                case Sauvola:
                    t = ((s * 0.0078125f - 1.0f) * k + 1.0f) * m;
                    break;
                default: { // WolfJolion; smax 0 makes t NaN on a flat image
                    const float a = (s / smax - 1.0f) * k;
                    t = float(double(a) * (double(m) - imin) + double(m));
                    break;
                }
                }
                th.at<float>(y, i + wx) = t;
                if (i == 0)
                    for (int u = 0; u <= wx; ++u)
                        th.at<float>(y, u) = t;
                if (y == firstRow)
                    for (int u = 0; u < wy; ++u) {
                        th.at<float>(u, i + wx) = t;
                        if (i == 0)
                            for (int v = 0; v <= wx; ++v)
                                th.at<float>(u, v) = t;
                    }
                if (y == lastRow)
                    for (int u = y + 1; u < rows; ++u) {
                        th.at<float>(u, i + wx) = t;
                        if (i == 0)
                            for (int v = 0; v <= wx; ++v)
                                th.at<float>(u, v) = t;
                    }
            }
            for (int c = cols - wx - 1; c < cols; ++c) {
                th.at<float>(y, c) = t;
                if (y == firstRow)
                    for (int u = 0; u < wy; ++u)
                        th.at<float>(u, c) = t;
                if (y == lastRow)
                    for (int u = y + 1; u < rows; ++u)
                        th.at<float>(u, c) = t;
            }
        }
    }
    for (int y = 0; y < rows; ++y) {
        const uchar* g = gray.ptr<uchar>(y);
        const float* t = th.ptr<float>(y);
        uchar* o = output.ptr<uchar>(y);
        for (int x = 0; x < cols; ++x)
            o[x] = float(g[x]) >= t[x] ? 255 : 0;
    }
}

std::vector<cv::Mat> produceThresholdImages(const cv::Mat& plateImage)
{
    struct Row { int method, win; float k; };
    static const Row rows[3] = {{WolfJolion, 18, 0.05f}, {WolfJolion, 22, 0.4f}, {Sauvola, 12, 0.18f}};
    std::vector<cv::Mat> out;
    out.reserve(3);
    for (const Row& r : rows) {
        cv::Mat img(plateImage.size(), CV_8UC1);
        localThreshold(plateImage, img, r.method, r.win, r.win, r.k);
        cv::bitwise_not(img, img);
        out.push_back(img);
    }
    return out;
}
