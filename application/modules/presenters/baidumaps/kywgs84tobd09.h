#ifndef KYWGS84TOBD09_H
#define KYWGS84TOBD09_H

// WGS-84 positions to the BD-09 system of Baidu maps, in two steps: WGS-84 to
// GCJ-02 (the offset of the Krasovsky ellipsoid), then GCJ-02 to BD-09.
// Degrees, latitude negative south, longitude negative west. Applied to any
// position, inside China or not. No shared state: any thread.

// Replaces latitude and longitude by their GCJ-02 values.
void wgs84_to_GCJ02_convertion(double& latitude, double& longitude);
// Replaces GCJ-02 latitude and longitude by their BD-09 values.
void GCJ02_to_BD09_convertion(double& latitude, double& longitude);
// Both steps: the position Baidu maps show where a WGS-84 receiver is.
void wgs84_to_BD09_convertion(double& latitude, double& longitude);

#endif // KYWGS84TOBD09_H
