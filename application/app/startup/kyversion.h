#ifndef KYVERSION_H
#define KYVERSION_H

// Version texts of this release of the main program. Start-up hands them to
// KySystemUtil::setApplicationVersionInfo before anything else.
#define KY_APPLICATION_VERSION "6.0"
#define KY_APPLICATION_BUILD_NUMBER "28"

// The commit id of the build (40 hexadecimal digits), fixed at configure time.
extern const char kySourceRevision[];

#endif // KYVERSION_H
