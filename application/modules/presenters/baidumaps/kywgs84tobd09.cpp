// WGS-84 to GCJ-02 to BD-09.
#include "kywgs84tobd09.h"

#include <cmath>

namespace {

constexpr double Pi = 3.141592653589793;
// Krasovsky 1940: semi-major axis (m) and first eccentricity squared.
constexpr double A = 6378245.0;
constexpr double EE = 0.006693421622965943;
// Written out as a number, so it has to be recomputed whenever A or EE changes.
constexpr double AOneMinusEE = 6335552.717000426; // A * (1 - EE)
constexpr double K = Pi * 3000.0 / 180.0;

// x and y are degrees east of 105 and north of 35; the result is in metres. At x = y = 0 every
// sine term vanishes and -100 remains.
double latitudeOffset(double x, double y)
{
    double d = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::fabs(x));
    d += (20.0 * std::sin(6.0 * x * Pi) + 20.0 * std::sin(2.0 * x * Pi)) * 2.0 / 3.0;
    d += (20.0 * std::sin(y * Pi) + 40.0 * std::sin(y / 3.0 * Pi)) * 2.0 / 3.0;
    d += (160.0 * std::sin(y / 12.0 * Pi) + 320.0 * std::sin(y * Pi / 30.0)) * 2.0 / 3.0;
    return d;
}

// Same arguments and unit as latitudeOffset, but the result points east; at x = y = 0 it is 300.
double longitudeOffset(double x, double y)
{
    double d = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::fabs(x));
    d += (20.0 * std::sin(6.0 * x * Pi) + 20.0 * std::sin(2.0 * x * Pi)) * 2.0 / 3.0;
    d += (20.0 * std::sin(x * Pi) + 40.0 * std::sin(x / 3.0 * Pi)) * 2.0 / 3.0;
    d += (150.0 * std::sin(x / 12.0 * Pi) + 300.0 * std::sin(x / 30.0 * Pi)) * 2.0 / 3.0;
    return d;
}

} // namespace

void wgs84_to_GCJ02_convertion(double& latitude, double& longitude)
{
    const double x = longitude - 105.0;
    const double y = latitude - 35.0;
    // Both offsets and r come from the position as given, so they are computed before either
    // reference is written.
    const double dLat = latitudeOffset(x, y);
    const double dLon = longitudeOffset(x, y);
    const double r = latitude / 180.0 * Pi;
    const double s = std::sin(r);
    const double m = 1.0 - EE * s * s;
    const double sqrtM = std::sqrt(m);
    // Divides the metres by the length of one degree along the meridian at this latitude. At 35
    // north, 105 east that is about 110942 m, so -100 m becomes about -0.0009 degrees.
    latitude += dLat * 180.0 / ((AOneMinusEE / (m * sqrtM)) * Pi);
    // A degree of longitude shrinks with the cosine of the latitude: about 91289 m at 35 north, so
    // 300 m becomes about 0.0033 degrees.
    longitude += dLon * 180.0 / (A / sqrtM * std::cos(r) * Pi);
}

void GCJ02_to_BD09_convertion(double& latitude, double& longitude)
{
    const double x = longitude;
    const double y = latitude;
    // Takes longitude and latitude as a plane vector, shifts its length and angle by small
    // periodic terms, then turns it back and adds fixed offsets in degrees.
    const double z = std::sqrt(x * x + y * y) + 0.00002 * std::sin(y * K);
    const double theta = std::atan2(y, x) + 0.000003 * std::cos(x * K);
    longitude = z * std::cos(theta) + 0.0065;
    latitude = z * std::sin(theta) + 0.006;
}

void wgs84_to_BD09_convertion(double& latitude, double& longitude)
{
    // The order is fixed: the second step expects GCJ-02 input, which the first leaves in the same
    // variables.
    wgs84_to_GCJ02_convertion(latitude, longitude);
    GCJ02_to_BD09_convertion(latitude, longitude);
}
