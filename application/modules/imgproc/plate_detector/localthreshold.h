#ifndef LOCALTHRESHOLD_H
#define LOCALTHRESHOLD_H

// Sliding-window binarisation of plate images (Niblack, Sauvola with
// R = 128, Wolf-Jolion) from integer window sums and single-precision
// statistics. Pure functions; any thread.
//
// Built without fast-math on purpose: a flat image gives Wolf-Jolion a NaN
// threshold, which must compare false for every pixel.

#include <opencv2/core.hpp>

#include <vector>

enum LocalThresholdMethod { Niblack = 0, Sauvola = 1, WolfJolion = 2 };

// Three inverted black-and-white images of the plate image (dark strokes
// come out 255): Wolf-Jolion 18x18 k 0.05, Wolf-Jolion 22x22 k 0.4,
// Sauvola 12x12 k 0.18.
std::vector<cv::Mat> produceThresholdImages(const cv::Mat& plateImage);

// Writes 255 where the grey value reaches the local threshold, 0 elsewhere.
// gray: 8-bit single channel; output is (re)allocated to its size. An image
// smaller than the window has no computed threshold: every pixel gives 255.
void localThreshold(const cv::Mat& gray, cv::Mat& output, int method, int winx, int winy, float k);

// Fills mean and deviation (CV_32F, gray's size, zero outside the window
// centres) and returns the largest deviation (0 when no window fits).
float localStatistics(const cv::Mat& gray, cv::Mat& mean, cv::Mat& deviation, int winx, int winy);

#endif // LOCALTHRESHOLD_H
