// One load or save of the settings, run by the store test as an unprivileged user, since root
// may write anywhere. Exit code 0: done; 2: the store raised StoreError, whose message goes to
// stderr; 64: unknown operation.

#include "platform/store/registry_store.h"
#include "platform/store/store_error.h"
#include "settings/comm_settings.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    const char *operation = argc > 1 ? argv[1] : "";
    RegistryStore store;
    TCommSettings settings;
    try {
        if (std::strcmp(operation, "load") == 0)
            Load_baud(store, settings);
        else if (std::strcmp(operation, "save") == 0)
            Save_baud(store, settings);
        else
            return 64;
    } catch (const StoreError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    return 0;
}
