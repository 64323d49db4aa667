/*
 * Opens a pseudo-terminal master and stores the slave's path only once access is granted and
 * unlocked, which IsOpen() relies on.
 */
#include "pty_pair.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

PtyPair::PtyPair(bool blocking)
    : master_(posix_openpt(O_RDWR | O_NOCTTY | (blocking ? 0 : O_NONBLOCK))) {
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
        path_ = QString::fromLocal8Bit(ptsname(master_));
}

PtyPair::~PtyPair() {
    if (master_ >= 0)
        ::close(master_);
}
