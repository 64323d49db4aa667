#include "startup.h"
#include "tester_application.h"

int main(int argc, char *argv[]) {
    InitialiseModules();
    TesterApplication application(argc, argv);
    application.setApplicationDisplayName(QString::fromLatin1(ApplicationTitle));
    return RunTester();
}
