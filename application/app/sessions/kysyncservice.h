#ifndef KYSYNCSERVICE_H
#define KYSYNCSERVICE_H

// Offers the sync dialog to the session tree: sets runSyncDialog of
// KySessionServices (keeping the other services), so the tree shows
// "Synchronize with Android device ...". The dialog imports through the
// importSession service registered when it opens. GUI thread only.
void kyRegisterSyncDialog();

#endif // KYSYNCSERVICE_H
