/*
 * Holds one program-wide host pointer, not owned; asking for it before installation throws.
 */
#include "link_host.h"

#include <stdexcept>

namespace {
LinkHost *installedHost = nullptr;
}

void SetLinkHost(LinkHost *host) {
    installedHost = host;
}

LinkHost &Host() {
    if (!installedHost)
        throw std::logic_error("no window serves the serial link");
    return *installedHost;
}
